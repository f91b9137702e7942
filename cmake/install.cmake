# The installed tree, the manual page and the Debian package.
#
#   PREFIX/bin/zqhost
#   PREFIX/lib/zquser/        zquser32.so, ZQUSER16.so, libzqmachine.so (private)
#   PREFIX/share/zqhost/      targets/sample.toml (and its files), examples/*.zq
#   PREFIX/share/man/man1/    zqhost.1.gz
#   PREFIX/share/doc/zquser/  README.md, copyright (LICENSE), doc/*.md (the guides, in a folder
#                             of the README's as in the source tree, so that its links hold)
#   PREFIX/share/lintian/overrides/zquser
#
# Every run path is relative ($ORIGIN), so an installed tree can be moved as a whole; zqhost
# finds the plug-ins and the sample target's files from its own binary (host/loader/install.cpp).
include(GNUInstallDirs)

set(ZQ_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/zquser)
set(ZQ_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/zqhost)
set(ZQ_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/zquser)
foreach(dir CMAKE_INSTALL_BINDIR ZQ_INSTALL_PLUGINDIR ZQ_INSTALL_DATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix for a movable tree: ${${dir}}")
  endif()
endforeach()
file(RELATIVE_PATH zq_plugins_from_bin /${CMAKE_INSTALL_BINDIR} /${ZQ_INSTALL_PLUGINDIR})
file(RELATIVE_PATH zq_data_from_bin /${CMAKE_INSTALL_BINDIR} /${ZQ_INSTALL_DATADIR})

target_compile_definitions(zqhostloader PRIVATE
  ZQ_INSTALL_PLUGIN_DIR="${zq_plugins_from_bin}"
  ZQ_INSTALL_DATA_DIR="${zq_data_from_bin}"
  ZQ_SOURCE_TARGETS="${CMAKE_SOURCE_DIR}/targets")
set_target_properties(zqhost PROPERTIES INSTALL_RPATH "$ORIGIN/${zq_plugins_from_bin}")

install(TARGETS zqhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zqmachine zquser32 ZQUSER16 LIBRARY DESTINATION ${ZQ_INSTALL_PLUGINDIR})
install(FILES targets/sample.toml DESTINATION ${ZQ_INSTALL_DATADIR}/targets)
if(EXISTS ${CMAKE_SOURCE_DIR}/targets/sample)
  install(DIRECTORY targets/sample DESTINATION ${ZQ_INSTALL_DATADIR}/targets)
endif()
install(DIRECTORY examples/ DESTINATION ${ZQ_INSTALL_DATADIR}/examples FILES_MATCHING PATTERN "*.zq")
install(FILES README.md DESTINATION ${ZQ_INSTALL_DOCDIR})
file(GLOB zq_guides CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/doc/*.md)
install(FILES ${zq_guides} DESTINATION ${ZQ_INSTALL_DOCDIR}/doc)

# The licence as Debian's machine-readable copyright file, made from LICENSE so that the two
# cannot disagree: its copyright line, and the text after it as the Expat licence's (Debian's
# name for this MIT licence).
file(READ LICENSE zq_license)
string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]+)\n\n" zq_copyright_line "${zq_license}")
if(NOT zq_copyright_line)
  message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line")
endif()
set(zq_copyright_holder "${CMAKE_MATCH_1}")
string(FIND "${zq_license}" "${zq_copyright_line}" zq_at)
string(LENGTH "${zq_copyright_line}" zq_length)
math(EXPR zq_at "${zq_at} + ${zq_length}")
string(SUBSTRING "${zq_license}" ${zq_at} -1 zq_license_text)
string(REGEX REPLACE "\n+$" "" zq_license_text "${zq_license_text}")
# DEP-5: each line of the text indented by one blank, an empty line as " .".
string(REPLACE "\n\n" "\n.\n" zq_license_text "${zq_license_text}")
string(REPLACE "\n" "\n " zq_license_text "${zq_license_text}")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/share/doc/zquser/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: zquser

Files: *
Copyright: ${zq_copyright_holder}
License: Expat
 ${zq_license_text}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
install(FILES ${CMAKE_BINARY_DIR}/share/doc/zquser/copyright DESTINATION ${ZQ_INSTALL_DOCDIR})

# The manual page, zqhost(1): doc/zqhost.1 with the version filled in, compressed as Debian
# ships manual pages.
find_program(ZQ_GZIP gzip REQUIRED)
set(ZQ_MANPAGE ${CMAKE_BINARY_DIR}/share/man/man1/zqhost.1)
configure_file(doc/zqhost.1 ${ZQ_MANPAGE} @ONLY)
add_custom_command(
  OUTPUT ${ZQ_MANPAGE}.gz
  COMMAND ${ZQ_GZIP} -9nkf ${ZQ_MANPAGE}
  DEPENDS ${ZQ_MANPAGE}
  COMMENT "Compressing the manual page zqhost(1)"
  VERBATIM)
add_custom_target(manpage ALL DEPENDS ${ZQ_MANPAGE}.gz)
install(FILES ${ZQ_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The lintian tags the package is known to raise, each with the reason it stands.
install(FILES cmake/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME zquser)

# The Debian package: `make package` builds zquser_VERSION_ARCH.deb in the build tree. Its
# dependencies come from what the installed binaries link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zquser)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian's rules: a summary under 80 characters, description lines of at most 80.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "protected-mode inspection plug-in for a debugger, with its stand-in host")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "zquser is a plug-in for a text-mode, full-screen debugger, in a 32-bit and a
16-bit build. It shows the protected-mode selectors of the debuggee, their
descriptors and a hex dump of their memory. The package also holds zqhost, the
stand-in debugger that runs either build on a simulated PC, interactively in a
terminal or from a script.")
set(ZQ_PACKAGE_MAINTAINER "zquser developers" CACHE STRING "the package's Maintainer field")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZQ_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libelf loads zlib, which zqhost does not link itself: named too, so that the package depends
# on every library its binaries load.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "zlib1g")
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)
include(CPack)
