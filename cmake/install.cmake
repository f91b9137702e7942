# The installed tree, the manual page and the Debian package.
#
#   PREFIX/bin/zqhost
#   PREFIX/lib/zquser/        zquser32.so, ZQUSER16.so, libzqmachine.so (private)
#   PREFIX/share/zqhost/      targets/sample.toml (and its files), examples/*.zq
#   PREFIX/share/man/man1/    zqhost.1.gz
#   PREFIX/share/doc/zquser/  README.md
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

# The Debian package: `make package` builds zquser_VERSION_ARCH.deb in the build tree. Its
# dependencies come from what the installed binaries link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zquser)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "protected-mode inspection plug-in for a text-mode debugger, with its stand-in host")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "zquser is a plug-in for a text-mode, full-screen debugger, in a 32-bit and a 16-bit
build. It shows the protected-mode selectors of the debuggee, their descriptors and a hex
dump of their memory. The package also holds zqhost, the stand-in debugger that runs either
build on a simulated PC, interactively in a terminal or from a script.")
set(ZQ_PACKAGE_MAINTAINER "zquser developers" CACHE STRING "the package's Maintainer field")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZQ_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)
include(CPack)
