# The Debian package: cmake --build build --target package writes build/brevant-driver_<version>_<arch>.deb.
# Programs and their data go to <prefix>/lib/brevant-driver/, links to them to <prefix>/bin/, the
# desktop entry, icon, manual pages and udev rule to their usual places; the dependencies are
# computed from the programs' libraries (dpkg-shlibdeps).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "brevant-driver")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Brevant")
set(CPACK_PACKAGE_CONTACT "Brevant Driver developers <driver@brevant.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Configure Brevant RGB gaming keyboards: keys, macros, lighting, music lighting")
# The extended description as the control file shows it: lines of at most 79 characters, each
# indented by one space there.
set(CPACK_PACKAGE_DESCRIPTION
    "Brevant Driver remaps the keys of Brevant RGB gaming keyboards per profile
on a base and an Fn layer, records macros that live in the keyboard, sets
the lighting effects, paints and animates per-key colours, lights the
keyboard from the music playing and sets game mode and the other keyboard
options. Profiles, lights and macros are exported to and imported from XML
files.

brevantctl does the same from the command line. A udev rule gives the
logged-in user access to the keyboards.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/brevant-driver/brevant-driver")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without the debugging symbols of a RelWithDebInfo build.
set(CPACK_STRIP_FILES ON)
# Fonts for the Chinese interface texts, and Qt's own texts (the file dialogs') in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${CMAKE_SOURCE_DIR}/packaging/debian/postinst;${CMAKE_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Only the programs and their data: the tests and benchmarks are not installed.
include(CPack)
