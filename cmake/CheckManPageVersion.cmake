# Test: the manual pages name the project's version, and the check refuses a page that names
# another one (an older release, or a longer version that starts with this one).
# Run with -DSOURCE_DIR, -DWORK_DIR and -DVERSION.
set(check ${SOURCE_DIR}/cmake/ManPageVersion.cmake)
foreach(page IN ITEMS brevant-driver brevantctl)
  execute_process(COMMAND ${CMAKE_COMMAND} -DPAGE=${SOURCE_DIR}/docs/man/${page}.1
                          -DVERSION=${VERSION} -P ${check}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "docs/man/${page}.1 does not name version ${VERSION}")
  endif()
endforeach()

file(READ ${SOURCE_DIR}/docs/man/brevantctl.1 page)
foreach(other IN ITEMS "0.9" "${VERSION}0" "${VERSION}.1")
  string(REGEX REPLACE "\"Brevant Driver [^\"]*\"" "\"Brevant Driver ${other}\"" planted "${page}")
  file(WRITE ${WORK_DIR}/planted.1 "${planted}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DPAGE=${WORK_DIR}/planted.1 -DVERSION=${VERSION}
                          -P ${check}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    message(FATAL_ERROR "a page naming version ${other} passed the check for ${VERSION}")
  endif()
endforeach()
