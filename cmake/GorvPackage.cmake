# Packages with CPack: `cpack -G DEB` and `cpack -G TGZ` from a release build
# (the `package` workflow configures one for /usr). One package: the soname
# has no version, so a runtime package and a -dev package could not be
# installed side by side for two versions anyway.
set(CPACK_PACKAGE_NAME ${GORV_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "libgorv developers")
set(GORV_PACKAGE_CONTACT "libgorv developers <libgorv@example.org>" CACHE STRING
    "Maintainer of the packages: name <address>")
set(CPACK_PACKAGE_CONTACT "${GORV_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "libgorv is a small shared library with a plain C interface: coloured trace-line
headers, a one-call system-log writer, a printf-style shell command runner, a
socket receive that rides out EAGAIN, a whole-file XOR checksum and a session
identifier generator. It needs nothing but the C library at run time.
This package holds the library, its header, the CMake and pkg-config files and
the man pages.")
set(CPACK_PACKAGE_FILE_NAME "${GORV_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build/" "/\\\\.git/")

set(CPACK_DEBIAN_PACKAGE_NAME ${GORV_PACKAGE_NAME})
# Revision 1 of the upstream release: changelog.gz is CHANGELOG.md, and the
# packaging's own changelog in Debian's format says where it came from.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
string(TIMESTAMP _gorv_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)  # honours SOURCE_DATE_EPOCH
file(WRITE "${PROJECT_BINARY_DIR}/deb/changelog.Debian"
"${GORV_PACKAGE_NAME} (${PROJECT_VERSION}-1) unstable; urgency=medium

  * Packaged from release ${PROJECT_VERSION}; its changes are in changelog.gz.

 -- ${GORV_PACKAGE_CONTACT}  ${_gorv_deb_date}
")
add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz"
  COMMAND ${GORV_GZIP} -9n -c "${PROJECT_BINARY_DIR}/deb/changelog.Debian"
          > "${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz"
  DEPENDS "${PROJECT_BINARY_DIR}/deb/changelog.Debian" VERBATIM)
add_custom_target(gorv-deb-changelog ALL DEPENDS "${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz")
install(FILES "${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz"
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${GORV_PACKAGE_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C library dependency, read off the built library by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ldconfig runs through the C library's trigger, not a maintainer script.
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/triggers "${PROJECT_BINARY_DIR}/deb/triggers" COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/deb/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack adds postinst and postrm scripts that call ldconfig themselves; the
# trigger makes them redundant, so the built .deb is repacked without them.
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/deb/drop-ldconfig-scripts.cmake")

include(CPack)
