# What `cmake --install` puts where, and the two Debian packages that scripts/package makes of
# it with CPack: digin-cli (digin-cli, digin-sim, the udev rule, completion, man pages, user
# docs; no Qt) and digin-programmer (the window), which depends on digin-cli of its version.
# The libraries they need come from dpkg-shlibdeps, not from a hand-written list.
include(GNUInstallDirs)

# Who answers for the packages, and where the project lives: set both to the team's real ones
# when packages leave the bench.
set(DIGIN_PACKAGE_MAINTAINER "The digin-programmer developers <digin-programmer@example.org>"
    CACHE STRING "The Debian packages' maintainer, also the copyright file's Upstream-Contact")
set(DIGIN_HOMEPAGE "https://www.selvaron.example/digin-programmer/"
    CACHE STRING "The project's web page (the packages' Homepage, the AppStream metainfo)")
# The versions of the header-only libraries compiled in, which the copyright file names.
find_package(CLI11 REQUIRED)
find_package(nlohmann_json REQUIRED)
set(copyright ${CMAKE_CURRENT_BINARY_DIR}/copyright)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${copyright} @ONLY)

set(cli_doc ${CMAKE_INSTALL_DATADIR}/doc/digin-cli)
set(gui_doc ${CMAKE_INSTALL_DATADIR}/doc/digin-programmer)

# udev reads the rules of packages from /usr/lib/udev/rules.d; 60 sorts before uaccess is
# applied. The tool's advice names the rule there (DIGIN_PACKAGE_UDEV_RULE).
install(FILES ${PROJECT_SOURCE_DIR}/docs/60-digin.rules DESTINATION lib/udev/rules.d
        COMPONENT cli)
# The user documents that the programs' messages name (DIGIN_PACKAGE_DOC_DIR).
install(FILES ${PROJECT_SOURCE_DIR}/docs/digin-cli.md ${PROJECT_SOURCE_DIR}/docs/udev.md
              ${PROJECT_SOURCE_DIR}/docs/simulator.md ${PROJECT_SOURCE_DIR}/docs/device-socket.md
              ${PROJECT_SOURCE_DIR}/docs/firmware-database.md
        DESTINATION ${cli_doc} COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/docs/window.md DESTINATION ${gui_doc} COMPONENT gui)
install(FILES ${PROJECT_SOURCE_DIR}/docs/screenshots/window-attached.png
        DESTINATION ${gui_doc}/screenshots COMPONENT gui)

# Completion of digin-cli's verbs, options, processors and modes, where each shell looks.
set(completion ${PROJECT_SOURCE_DIR}/packaging/completion)
install(FILES ${completion}/digin-cli.bash RENAME digin-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT cli)
install(FILES ${completion}/_digin-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
        COMPONENT cli)
install(FILES ${completion}/digin-cli.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT cli)

# Debian wants the changelog and the man pages compressed, without a time stamp: one target
# makes them all, so that no two targets write the same file.
find_program(GZIP gzip REQUIRED)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
set(compressed ${changelog})
set(compress_commands COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog >
                      ${changelog})
set(man_sources ${PROJECT_SOURCE_DIR}/packaging/changelog)
foreach(page digin-cli digin-sim digin-programmer)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
  set(man_${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz)
  list(APPEND compressed ${man_${page}})
  list(APPEND man_sources ${source})
  list(APPEND compress_commands COMMAND ${GZIP} -9nc ${source} > ${man_${page}})
endforeach()
add_custom_command(
  OUTPUT ${compressed}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
  ${compress_commands}
  DEPENDS ${man_sources}
  COMMENT "Compressing the man pages and the changelog"
  VERBATIM)
add_custom_target(digin-man-pages ALL DEPENDS ${compressed})

install(FILES ${man_digin-cli} ${man_digin-sim} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT cli)
install(FILES ${man_digin-programmer} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT gui)
foreach(component cli gui)
  install(FILES ${copyright} ${changelog} DESTINATION ${${component}_doc} COMPONENT ${component})
endforeach()

# The window's entry in menus and software centres (the module's modalias offers it).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/digin-programmer.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT gui)
install(FILES ${PROJECT_SOURCE_DIR}/src/app/gui/digin-programmer.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT gui)
set(metainfo ${CMAKE_CURRENT_BINARY_DIR}/org.example.digin_programmer.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/packaging/digin-programmer.metainfo.xml.in ${metainfo} @ONLY)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT gui)

# lintian's false positives, each with why (packaging/lintian/).
foreach(package cli programmer)
  set(component ${package})
  if(package STREQUAL "programmer")
    set(component gui)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian/digin-${package}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli gui)
set(CPACK_PACKAGE_NAME digin-programmer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${DIGIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${DIGIN_HOMEPAGE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The staged programs lose .comment and the files get the commit's time before packing.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageStaging.cmake)

set(version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_CLI_PACKAGE_NAME digin-cli)
set(CPACK_DEBIAN_CLI_FILE_NAME DEB-DEFAULT)
# libcurl only recommends the certificates: without them every HTTPS request fails.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "firmware updater for the DIGIN module of an audio DAC (command line)\n"
    "Updates the firmware of the DIGIN module over USB HID (its controller,\n"
    "DSP and XMOS processor, and the PWM DAC board behind it) from a local\n"
    "firmware database mirrored on an HTTPS update server.\n"
    ".\n"
    "This package holds digin-cli, for scripts and production benches, and\n"
    "digin-sim, a simulated module for trying the tools without hardware,\n"
    "with the udev rule that gives the desktop user and the group plugdev\n"
    "access to the module.")
string(REPLACE ";" "" CPACK_DEBIAN_CLI_DESCRIPTION "${CPACK_DEBIAN_CLI_DESCRIPTION}")

set(CPACK_DEBIAN_GUI_PACKAGE_NAME digin-programmer)
set(CPACK_DEBIAN_GUI_FILE_NAME DEB-DEFAULT)
# Beside the libraries dpkg-shlibdeps finds: the font the window's fixed layout is made for
# (a narrow sans serif with Arial's widths; without it the wider fallback font shrinks text),
# and xdg-open for the maker's web page and the folders the window opens.
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS
    "digin-cli (= ${version}), ca-certificates, xdg-utils, fonts-liberation2")
set(CPACK_DEBIAN_GUI_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_GUI_DESCRIPTION
    "firmware updater for the DIGIN module of an audio DAC (window)\n"
    "Updates the firmware of the DIGIN module over USB HID (its controller,\n"
    "DSP and XMOS processor, and the PWM DAC board behind it) from a local\n"
    "firmware database mirrored on an HTTPS update server.\n"
    ".\n"
    "This package holds digin-programmer, the window that shows the module's\n"
    "versions and the database's, and updates the module with one button.")
string(REPLACE ";" "" CPACK_DEBIAN_GUI_DESCRIPTION "${CPACK_DEBIAN_GUI_DESCRIPTION}")
include(CPack)
