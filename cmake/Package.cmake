# What `cmake --install` puts where, beyond the programs' own install rules, and the Debian
# package that scripts/package makes of it with CPack. The dependencies come from
# dpkg-shlibdeps, not from a hand-written list.
include(GNUInstallDirs)

set(doc ${CMAKE_INSTALL_DATADIR}/doc/digin-programmer)
# udev reads its rules from the system's rules folder; 60 sorts before uaccess is applied.
install(FILES ${PROJECT_SOURCE_DIR}/docs/60-digin.rules DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${doc})
# The rule once more beside its document, for a system whose rules live elsewhere: the
# tool's advice names both.
install(FILES ${PROJECT_SOURCE_DIR}/docs/60-digin.rules ${PROJECT_SOURCE_DIR}/docs/udev.md
        DESTINATION ${doc})

# Debian wants the changelog and the man page compressed, without a time stamp.
find_program(GZIP gzip REQUIRED)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(digin-changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME digin-programmer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Who answers for the package: set it to the team's real address when packages leave the bench.
set(DIGIN_PACKAGE_MAINTAINER "The digin-programmer developers <digin-programmer@example.org>"
    CACHE STRING "The Debian package's maintainer")
set(CPACK_PACKAGE_CONTACT "${DIGIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the DIGIN module of an audio DAC")
# The long description; CPack puts the summary above it as the synopsis.
set(CPACK_PACKAGE_DESCRIPTION
    "Updates the firmware of the DIGIN module over USB HID (its controller,\nDSP and XMOS processor, and the PWM DAC board behind it) from a local\nfirmware database mirrored on an HTTPS update server: a window\n(digin-programmer), a command-line tool for scripts and production\nbenches (digin-cli), and a simulated module for trying them without\nhardware (digin-sim).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries dpkg-shlibdeps finds: the font the window's fixed layout is made for
# (a narrow sans serif with Arial's widths); without it the wider fallback font shrinks text.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
