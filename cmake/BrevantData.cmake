# data/ is laid out as the program folder; copy it next to the executables so that the build tree
# runs like an installation.
add_custom_target(program_data ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/data ${BREVANT_PROGRAM_DIR}
  COMMENT "Copying installation data into ${BREVANT_PROGRAM_DIR}")

# Installed: <prefix>/lib/brevant-driver/ holds the programs and their data; <prefix>/bin links to
# the programs; the udev rule opens the keyboard's hidraw nodes to the logged-in user.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${BREVANT_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/70-brevant-keyboard.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/brevant-driver.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/brevant-driver.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(program IN ITEMS brevant-driver brevantctl)
  install(CODE "
    set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bin}\")
    file(CREATE_LINK \"\${CMAKE_INSTALL_PREFIX}/${BREVANT_INSTALL_DIR}/${program}\"
         \"\${bin}/${program}\" SYMBOLIC)")
endforeach()
