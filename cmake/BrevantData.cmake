# data/ is laid out as the program folder; copy it next to the executables so
# that the build tree runs like an installation.
add_custom_target(program_data ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/data ${BREVANT_PROGRAM_DIR}
  COMMENT "Copying installation data into ${BREVANT_PROGRAM_DIR}")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${BREVANT_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/70-brevant-keyboard.rules
        DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d OPTIONAL)
install(CODE "execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory \$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR})
  execute_process(COMMAND ${CMAKE_COMMAND} -E create_symlink ${CMAKE_INSTALL_PREFIX}/${BREVANT_INSTALL_DIR}/brevant-driver \$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/brevant-driver)")
