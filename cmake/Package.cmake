# What `cmake --install` puts where, beyond the programs' own install rules, and the Debian
# package that scripts/package makes of it with CPack. The dependencies come from
# dpkg-shlibdeps, not from a hand-written list.
include(GNUInstallDirs)

set(doc ${CMAKE_INSTALL_DATADIR}/doc/digin-programmer)
# udev reads its rules from the system's rules folder; 60 sorts before uaccess is applied.
install(FILES ${PROJECT_SOURCE_DIR}/docs/60-digin.rules DESTINATION lib/udev/rules.d)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${doc})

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
set(CPACK_PACKAGE_CONTACT "The digin-programmer developers <digin-programmer@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for the DIGIN module of an audio DAC")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "firmware updater for the DIGIN module of an audio DAC\n Updates the firmware of the DIGIN module over USB HID (its controller, DSP\n and XMOS processor, and the PWM DAC board behind it) from a local firmware\n database mirrored on an HTTPS update server: a window (digin-programmer), a\n command-line tool for scripts and production benches (digin-cli), and a\n simulated module for trying them without hardware (digin-sim).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
