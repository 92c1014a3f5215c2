# Test: the udev rule made from a catalogue of two keyboards (one written over two lines, one in
# a comment) names exactly the two, in lower case. Run with -DSOURCE_DIR and -DWORK_DIR.
set(rule "${WORK_DIR}/udev-test.rules")
execute_process(COMMAND ${CMAKE_COMMAND}
                        -DCATALOGUE=${SOURCE_DIR}/tests/fixtures/files/catalogue_two_keyboards.xml
                        -DOUTPUT=${rule} -P ${SOURCE_DIR}/cmake/UdevRule.cmake
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the rule was not written")
endif()
file(STRINGS "${rule}" lines REGEX "^SUBSYSTEM")
set(expected
    "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"3eb5\", ATTRS{idProduct}==\"0930\", TAG+=\"uaccess\""
    "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"3eb5\", ATTRS{idProduct}==\"0a1f\", TAG+=\"uaccess\"")
if(NOT lines STREQUAL expected)
  message(FATAL_ERROR "unexpected rule lines:\n${lines}")
endif()
# A catalogue without a keyboard is an error, not an empty rule.
file(WRITE "${WORK_DIR}/empty-catalogue.xml" "<device.config><Singledevice.info/></device.config>")
execute_process(COMMAND ${CMAKE_COMMAND} -DCATALOGUE=${WORK_DIR}/empty-catalogue.xml
                        -DOUTPUT=${WORK_DIR}/empty.rules -P ${SOURCE_DIR}/cmake/UdevRule.cmake
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "an empty catalogue gave a rule")
endif()
