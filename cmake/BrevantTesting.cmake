find_package(GTest REQUIRED)

# Scratch home for the tests: nothing a test writes lands in the real home.
set(BREVANT_TEST_HOME "${CMAKE_BINARY_DIR}/test-home")
file(MAKE_DIRECTORY "${BREVANT_TEST_HOME}/runtime" "${BREVANT_TEST_HOME}/config"
     "${BREVANT_TEST_HOME}/Documents")
file(CHMOD "${BREVANT_TEST_HOME}/runtime" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# brevant_add_test(name SOURCES a.cpp b.cpp [LIBS extra...] [LABELS l...])
# One test executable per area; ctest runs it with the test environment.
function(brevant_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE brevant_test_support brevant_core GTest::gtest_main GTest::gmock ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${BREVANT_TEST_HOME};XDG_RUNTIME_DIR=${BREVANT_TEST_HOME}/runtime;XDG_CONFIG_HOME=${BREVANT_TEST_HOME}/config;XDG_DOCUMENTS_DIR=${BREVANT_TEST_HOME}/Documents;BREVANT_PROGRAM_FOLDER=${BREVANT_PROGRAM_DIR}"
    TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
