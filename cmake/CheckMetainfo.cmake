# Test: the AppStream metadata made from a catalogue of two keyboards (one written over two lines,
# one in a comment) provides for exactly the two, as USB modaliases in upper case; its release is
# the version and date given, its id is the file's name, and no placeholder is left.
# Run with -DSOURCE_DIR, -DWORK_DIR and -DID.
set(metainfo "${WORK_DIR}/metainfo-test.xml")
file(REMOVE "${metainfo}")
execute_process(COMMAND ${CMAKE_COMMAND}
                        -DTEMPLATE=${SOURCE_DIR}/packaging/${ID}.metainfo.xml.in
                        -DCATALOGUE=${SOURCE_DIR}/tests/fixtures/files/catalogue_two_keyboards.xml
                        -DVERSION=2.3.4 -DDATE=2027-01-05 -DOUTPUT=${metainfo}
                        -P ${SOURCE_DIR}/cmake/Metainfo.cmake
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the metadata was not written")
endif()
file(STRINGS "${metainfo}" lines REGEX "<modalias>")
set(expected "    <modalias>usb:v3EB5p0930d*</modalias>" "    <modalias>usb:v3EB5p0A1Fd*</modalias>")
if(NOT lines STREQUAL expected)
  message(FATAL_ERROR "unexpected modalias lines:\n${lines}")
endif()
file(STRINGS "${metainfo}" releases REGEX "<release ")
if(NOT releases STREQUAL "    <release version=\"2.3.4\" date=\"2027-01-05\"/>")
  message(FATAL_ERROR "unexpected releases:\n${releases}")
endif()
file(STRINGS "${metainfo}" ids REGEX "<id>")
if(NOT ids STREQUAL "  <id>${ID}</id>")
  message(FATAL_ERROR "the file of ${ID} names another id:\n${ids}")
endif()
file(STRINGS "${metainfo}" placeholders REGEX "@[A-Z_]+@")
if(placeholders)
  message(FATAL_ERROR "placeholders left:\n${placeholders}")
endif()
