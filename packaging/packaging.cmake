# What `cmake --install` puts where, and the packages CPack makes of it:
# a tar.gz and a .deb on Linux, a zip on Windows.

# A well-formed contact that names no real person or mailbox: those who
# publish a package set their own.
set(TARVOK_PACKAGE_MAINTAINER "tarvok_ca78k0r maintainers <maintainers@example.invalid>"
    CACHE STRING "Maintainer field of the .deb (Name <address>)")

# Debian package names allow no underscore.
set(deb_package_name tarvok-ca78k0r)
set(package_summary "Link map to variable list converter for 78K0R firmware")
set(package_description
    "Reads the link map that the CA78K0R linker writes for a 78K0R firmware image
and writes every C-level public symbol in the 64 KB window 0xF0000-0xFFFFF as
one line of a comma-separated variable list: the address inside the window,
the name and a size code taken from the distance to the next symbol. An
optional exclusion file names symbols to leave out.")

if(WIN32)
  # A folder made for Windows users: the .exe, texts with CR LF line ends,
  # and an example to try it on.
  set(windows_texts ${CMAKE_CURRENT_BINARY_DIR}/windows_texts)
  configure_file(packaging/windows/README.txt.in ${windows_texts}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE ${windows_texts}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  # The changelog as it is, with the byte order mark that README.txt has too,
  # so that Notepad takes it for UTF-8.
  file(READ CHANGELOG.md changelog_text)
  string(REPLACE "\n" "\r\n" changelog_text "${changelog_text}")
  string(ASCII 239 187 191 utf8_bom)
  file(WRITE ${windows_texts}/CHANGELOG.txt "${utf8_bom}${changelog_text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS CHANGELOG.md)
  install(TARGETS tarvok_ca78k0r RUNTIME DESTINATION .)
  install(FILES ${windows_texts}/README.txt ${windows_texts}/LICENSE.txt
                ${windows_texts}/CHANGELOG.txt DESTINATION .)
  install(FILES examples/sample.map examples/sample.exclude examples/sample.lst
          DESTINATION examples)
  set(CPACK_GENERATOR ZIP)
else()
  include(GNUInstallDirs)
  set(doc_destination ${CMAKE_INSTALL_DATADIR}/doc/${deb_package_name})
  install(TARGETS tarvok_ca78k0r RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compiler's and the C library's version notes are of no use to the
  # program.
  if(CMAKE_OBJCOPY)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarvok_ca78k0r\"
      COMMAND_ERROR_IS_FATAL ANY)")
  endif()
  # The README with the examples and the developer notes it refers to, in
  # the same places; the license goes under the name Debian gives it, and
  # the README's reference with it.
  set(installed_doc ${CMAKE_CURRENT_BINARY_DIR}/installed_doc)
  file(READ README.md installed_readme)
  string(REPLACE "[LICENSE](LICENSE)" "[copyright](copyright)" installed_readme
                 "${installed_readme}")
  file(WRITE ${installed_doc}/README.md "${installed_readme}")
  include(packaging/debian/changelog.cmake)
  debian_changelog(${installed_doc}/changelog ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md
                   ${deb_package_name} ${PROJECT_VERSION} "${TARVOK_PACKAGE_MAINTAINER}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md CHANGELOG.md)
  install(FILES ${installed_doc}/README.md CHANGELOG.md DESTINATION ${doc_destination})
  install(FILES docs/DEVELOPING.md DESTINATION ${doc_destination}/docs)
  install(FILES examples/sample.map examples/sample.exclude examples/sample.lst
          DESTINATION ${doc_destination}/examples)
  install(FILES LICENSE DESTINATION ${doc_destination} RENAME copyright)
  # The program is linked statically on purpose, which lintian would report.
  if(TARVOK_STATIC AND NOT TARVOK_SANITIZE)
    install(FILES packaging/debian/lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${deb_package_name})
  endif()

  # Debian keeps manual pages and its changelog gzipped, without a name or
  # time stamp in the gzip header so that the package is the same on every
  # build.
  set(man_page ${CMAKE_CURRENT_SOURCE_DIR}/doc/tarvok_ca78k0r.1)
  find_program(GZIP_PROGRAM gzip)
  if(GZIP_PROGRAM)
    set(man_page_gz ${CMAKE_CURRENT_BINARY_DIR}/tarvok_ca78k0r.1.gz)
    set(changelog_gz ${installed_doc}/changelog.gz)
    add_custom_command(OUTPUT ${man_page_gz}
      COMMAND ${GZIP_PROGRAM} -9 -n -c ${man_page} > ${man_page_gz}
      DEPENDS ${man_page} VERBATIM)
    add_custom_command(OUTPUT ${changelog_gz}
      COMMAND ${GZIP_PROGRAM} -9 -n -c ${installed_doc}/changelog > ${changelog_gz}
      DEPENDS ${installed_doc}/changelog VERBATIM)
    add_custom_target(gzipped_docs ALL DEPENDS ${man_page_gz} ${changelog_gz})
    install(FILES ${man_page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${changelog_gz} DESTINATION ${doc_destination})
  else()
    install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${installed_doc}/changelog DESTINATION ${doc_destination})
  endif()

  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME ${deb_package_name})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVOK_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # dpkg-shlibdeps finds what the binary needs: nothing, when it is static.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the tarvok_ca78k0r authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${package_summary}")
set(CPACK_PACKAGE_DESCRIPTION "${package_description}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
include(CPack)
