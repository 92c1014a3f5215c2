# data/ is laid out as the program folder; copy it next to the executables so that the build tree
# runs like an installation.
add_custom_target(program_data ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/data ${BREVANT_PROGRAM_DIR}
  COMMENT "Copying installation data into ${BREVANT_PROGRAM_DIR}")

# Installed: <prefix>/lib/brevant-driver/ holds the programs and their data; <prefix>/bin links to
# the programs; the udev rule opens the keyboard's hidraw nodes to the logged-in user.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${BREVANT_INSTALL_DIR})
# The udev rule names every keyboard of the catalogue; it is made from data/device.xml.
set(BREVANT_UDEV_RULE ${CMAKE_BINARY_DIR}/packaging/70-brevant-keyboard.rules)
add_custom_command(OUTPUT ${BREVANT_UDEV_RULE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${CMAKE_COMMAND} -DCATALOGUE=${CMAKE_SOURCE_DIR}/data/device.xml
          -DOUTPUT=${BREVANT_UDEV_RULE} -P ${CMAKE_SOURCE_DIR}/cmake/UdevRule.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/data/device.xml ${CMAKE_SOURCE_DIR}/cmake/UdevRule.cmake
          ${CMAKE_SOURCE_DIR}/cmake/CatalogueDevices.cmake
  COMMENT "Writing the udev rule from the device catalogue")
add_custom_target(udev_rule ALL DEPENDS ${BREVANT_UDEV_RULE})
install(FILES ${BREVANT_UDEV_RULE} DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/brevant-driver.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/brevant-driver.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The AppStream metadata, which software centres show: its release and the keyboards it is for
# come from the project's version and the device catalogue.
set(BREVANT_APPSTREAM_ID io.github.brevant_driver.brevant_driver)
set(BREVANT_METAINFO ${CMAKE_BINARY_DIR}/packaging/${BREVANT_APPSTREAM_ID}.metainfo.xml)
set(metainfo_template ${CMAKE_SOURCE_DIR}/packaging/${BREVANT_APPSTREAM_ID}.metainfo.xml.in)
add_custom_command(OUTPUT ${BREVANT_METAINFO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${metainfo_template}
          -DCATALOGUE=${CMAKE_SOURCE_DIR}/data/device.xml -DVERSION=${PROJECT_VERSION}
          -DDATE=${BREVANT_RELEASE_DATE} -DOUTPUT=${BREVANT_METAINFO}
          -P ${CMAKE_SOURCE_DIR}/cmake/Metainfo.cmake
  DEPENDS ${metainfo_template} ${CMAKE_SOURCE_DIR}/data/device.xml
          ${CMAKE_SOURCE_DIR}/cmake/Metainfo.cmake ${CMAKE_SOURCE_DIR}/cmake/CatalogueDevices.cmake
  COMMENT "Writing the AppStream metadata")
add_custom_target(metainfo ALL DEPENDS ${BREVANT_METAINFO})
install(FILES ${BREVANT_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The links are relative, so they hold wherever the tree is installed or unpacked.
foreach(program IN ITEMS brevant-driver brevantctl)
  install(CODE "
    set(bin \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(RELATIVE_PATH target \"\${bin}\"
         \"\${CMAKE_INSTALL_PREFIX}/${BREVANT_INSTALL_DIR}/${program}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${bin}\")
    file(CREATE_LINK \"\${target}\" \"\$ENV{DESTDIR}\${bin}/${program}\" SYMBOLIC)")
endforeach()

# The manual pages, compressed as Debian installs them; a page whose title line names another
# version than the project's stops the build.
foreach(page IN ITEMS brevant-driver brevantctl)
  set(man_source ${CMAKE_SOURCE_DIR}/docs/man/${page}.1)
  set(man_gz ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${man_gz}
    COMMAND ${CMAKE_COMMAND} -DPAGE=${man_source} -DVERSION=${PROJECT_VERSION}
            -P ${CMAKE_SOURCE_DIR}/cmake/ManPageVersion.cmake
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${man_source} > ${man_gz}
    DEPENDS ${man_source} ${CMAKE_SOURCE_DIR}/cmake/ManPageVersion.cmake
    COMMENT "Compressing the manual page ${page}.1")
  list(APPEND BREVANT_MAN_PAGES ${man_gz})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${BREVANT_MAN_PAGES})
install(FILES ${BREVANT_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's documentation: the copyright file, and the changelog compressed as Debian installs
# it; a changelog whose newest entry is not this version and release date stops the build.
set(BREVANT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/brevant-driver)
set(changelog_source ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${changelog_source} -DVERSION=${PROJECT_VERSION}
          -DDATE=${BREVANT_RELEASE_DATE} -P ${CMAKE_SOURCE_DIR}/cmake/DebianChangelog.cmake
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND gzip -9 -n -c ${changelog_source} > ${changelog_gz}
  DEPENDS ${changelog_source} ${CMAKE_SOURCE_DIR}/cmake/DebianChangelog.cmake
  COMMENT "Compressing the Debian changelog")
add_custom_target(debian_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${BREVANT_DOC_DIR})
