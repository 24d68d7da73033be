# Where `cmake --install` puts the programs and their files, and the packages CPack
# makes from the same rules: on Linux two .debs, quorvel-cli and quorvel-loader
# (`cmake --build build --target package`), for Windows the release zip with its
# SHA-256 checksum (scripts/make-windows-release.sh).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_NAME quorvel-loader)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reprograms the Quorvel telescope hand control")
set(CPACK_PACKAGE_CONTACT "Quorvel Firmware Loader developers <loader@quorvel.com>")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(packaging ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  # The zip holds the two programs and a text on how to use them, at its top.
  install(TARGETS QuorvelLoader quorvel-cli RUNTIME DESTINATION .)
  configure_file(${packaging}/windows/README.txt.in ${PROJECT_BINARY_DIR}/release/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/release/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME QuorvelLoader-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/release)
elseif(TARGET quorvel-cli AND NOT QUORVEL_STATIC_CLI)
  # Two packages from one install: quorvel-cli (the command-line tool and its manual
  # page, nothing of Qt, for a Pi without a screen) and quorvel-loader (the window and
  # its desktop files). The window runs on its own: it does not need the tool.
  set(generated ${PROJECT_BINARY_DIR}/packaging)
  set(CPACK_COMPONENTS_ALL cli)
  install(TARGETS quorvel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cli)

  # Manual pages and the changelog, compressed as Debian keeps them (no time stamp
  # in the gzip header, so that two builds give the same bytes). The manual pages are
  # kept readable in the tree (man -l), their version written in them: a test holds
  # it to the project's.
  set(pages quorvel-cli.1)
  if(TARGET quorvel-loader)
    list(APPEND pages quorvel-loader.1)
  endif()
  set(compressed)
  foreach(page ${pages} changelog)
    if(EXISTS ${packaging}/linux/${page}.in)
      configure_file(${packaging}/linux/${page}.in ${generated}/${page} @ONLY)
    else()
      configure_file(${packaging}/linux/${page} ${generated}/${page} COPYONLY)
    endif()
    add_custom_command(OUTPUT ${generated}/${page}.gz
                       COMMAND gzip -9nf -k ${generated}/${page}
                       DEPENDS ${generated}/${page} VERBATIM)
    list(APPEND compressed ${generated}/${page}.gz)
  endforeach()
  add_custom_target(quorvel-compressed-docs ALL DEPENDS ${compressed})
  install(FILES ${generated}/quorvel-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)

  # Each package's /usr/share/doc/PACKAGE: the user's guide, the copyright and the
  # changelog; the tool's also the page on its JSON output.
  function(quorvel_package_docs component package)
    install(FILES ${PROJECT_SOURCE_DIR}/README.md ${generated}/changelog.gz ${packaging}/linux/copyright ${ARGN}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endfunction()
  quorvel_package_docs(cli quorvel-cli ${PROJECT_SOURCE_DIR}/docs/cli-json.md)

  if(TARGET quorvel-loader)
    list(APPEND CPACK_COMPONENTS_ALL loader)
    install(TARGETS quorvel-loader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT loader)
    install(FILES ${generated}/quorvel-loader.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT loader)
    quorvel_package_docs(loader quorvel-loader)

    # The desktop's menu entry, its icon in the sizes desktops ask for, the
    # description software centres show, and the file type of firmware images, so
    # that a file manager offers the window for a .QVF file ("Open with").
    install(FILES ${packaging}/linux/com.quorvel.Loader.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
            COMPONENT loader)
    install(FILES ${packaging}/linux/com.quorvel.Loader.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
            RENAME com.quorvel.Loader.xml COMPONENT loader)
    foreach(size 16 24 32 48 64 128 256)
      install(FILES ${PROJECT_SOURCE_DIR}/assets/hicolor/${size}x${size}.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME quorvel-loader.png
              COMPONENT loader)
    endforeach()
    install(FILES ${PROJECT_SOURCE_DIR}/assets/quorvel.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME quorvel-loader.svg COMPONENT loader)
    configure_file(${packaging}/linux/com.quorvel.Loader.metainfo.xml.in
                   ${generated}/com.quorvel.Loader.metainfo.xml @ONLY)
    install(FILES ${generated}/com.quorvel.Loader.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
            COMPONENT loader)
  endif()

  # quorvel-cli_VERSION_ARCH.deb and quorvel-loader_VERSION_ARCH.deb. The libraries
  # come from the binaries (dpkg-shlibdeps, per package: the tool's name no Qt); what
  # the window loads rather than links comes from the package list.
  execute_process(COMMAND bash -c "source scripts/packages.sh && IFS=, && echo \"\${RUNTIME_PACKAGES[*]}\""
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE runtime_packages
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "," ", " runtime_packages "${runtime_packages}")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # A cross build (arm64, armhf) is packaged for its target: cpack would otherwise
  # name this machine's architecture. dpkg-shlibdeps then reads the target's binaries
  # with the target's objdump and looks their libraries up among the target's
  # multiarch packages: it takes the architecture from DEB_HOST_ARCH, set in cpack's
  # environment by the project config file cpack reads before it packs.
  if(QUORVEL_CROSS_DEB_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUORVEL_CROSS_DEB_ARCH})
    file(WRITE ${generated}/CPackCross.cmake "set(ENV{DEB_HOST_ARCH} ${QUORVEL_CROSS_DEB_ARCH})\n")
    set(CPACK_PROJECT_CONFIG_FILE ${generated}/CPackCross.cmake)
  endif()
  set(CPACK_DEBIAN_CLI_PACKAGE_NAME quorvel-cli)
  set(CPACK_DEBIAN_LOADER_PACKAGE_NAME quorvel-loader)
  set(CPACK_DEBIAN_LOADER_PACKAGE_DEPENDS "${runtime_packages}")
  # On a desktop the tool is wanted beside the window, but the window works alone.
  set(CPACK_DEBIAN_LOADER_PACKAGE_RECOMMENDS "quorvel-cli (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Each package's synopsis is the first line of its own description: without this
  # cpack would put the one summary above both.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(about "The loader finds the Quorvel hand control on a serial port or a USB-to-serial
adapter, reads its hardware, firmware and database versions, checks that a
firmware image fits the hardware, and programs it. A failed update can always
be retried.")
  set(CPACK_DEBIAN_CLI_DESCRIPTION "reprograms the Quorvel telescope hand control from the command line
${about}
.
This package holds quorvel-cli, the command-line tool, for scripts and for
computers without a screen such as a Raspberry Pi. It needs no graphical
libraries.")
  set(CPACK_DEBIAN_LOADER_DESCRIPTION "reprograms the Quorvel telescope hand control (the window)
${about}
.
This package holds quorvel-loader, the window, with its menu entry and the
file type of firmware images (.QVF), so that a file manager opens them in it.
The command-line tool is the package quorvel-cli.")
  set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
endif()

include(CPack)
