# Packages with CPack: `cpack -G DEB` and `cpack -G TGZ` from a release build
# for /usr (the `package` workflows configure one, for this machine or a
# cross target), and `cpack --config CPackSourceConfig.cmake` for the source.
# Two .debs per architecture, as Debian ships a library: libgorv, what
# hosts need to run (the shared library), and libgorv-dev, what it takes to
# build them (header, static library, CMake and pkg-config files, man
# pages). The binary archive holds both.
set(CPACK_PACKAGE_NAME ${GORV_PACKAGE_NAME})
set(CPACK_COMPONENTS_ALL gorv_runtime gorv_development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_VENDOR "libgorv developers")
set(GORV_PACKAGE_CONTACT "libgorv developers <libgorv@example.org>" CACHE STRING
    "Maintainer of the packages: name <address>")
set(CPACK_PACKAGE_CONTACT "${GORV_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "libgorv is a small library with a plain C interface: coloured trace-line
headers, a one-call system-log writer, a printf-style shell command runner, a
socket receive that rides out EAGAIN, a whole-file XOR checksum and a session
identifier generator. It needs nothing but the C library at run time.")
# CPack puts the summary before each, as the synopsis line; a line of a
# single "." parts two paragraphs, as in debian/control.
set(CPACK_DEBIAN_GORV_RUNTIME_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}
.
This package holds the shared library, which programs linked against
libgorv need to run.")
set(CPACK_DEBIAN_GORV_DEVELOPMENT_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}
.
This package holds what it takes to build programs against libgorv: the
header, the static library, the CMake and pkg-config files and the man
pages.")
set(CPACK_PACKAGE_FILE_NAME "${GORV_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)

# The source tarball: one libgorv-<version>/ folder holding the tree, as
# cmake/deb/GorvCPackOptions.cmake.in picks it when cpack runs.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${GORV_PACKAGE_NAME}-${PROJECT_VERSION}")
find_package(Git QUIET)

# --- Debian ---------------------------------------------------------------
set(CPACK_DEBIAN_GORV_RUNTIME_PACKAGE_NAME ${GORV_PACKAGE_NAME})
set(CPACK_DEBIAN_GORV_DEVELOPMENT_PACKAGE_NAME ${GORV_PACKAGE_NAME}-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_GORV_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_GORV_DEVELOPMENT_PACKAGE_SECTION libdevel)
# Both come from one source package, as dpkg writes it: its name only where
# it differs from the package's.
set(CPACK_DEBIAN_GORV_DEVELOPMENT_PACKAGE_SOURCE ${GORV_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The same files for every architecture outside the multiarch library
# folder, so packages of several architectures install side by side: the
# repacking below marks them "Multi-Arch: same".
find_program(GORV_DPKG_ARCHITECTURE dpkg-architecture)
if(CMAKE_CROSSCOMPILING)
  # The target's architecture, not the build machine's; its multiarch
  # folder comes from CMAKE_LIBRARY_ARCHITECTURE through GNUInstallDirs.
  if(NOT GORV_DPKG_ARCHITECTURE OR NOT CMAKE_LIBRARY_ARCHITECTURE)
    message(STATUS "gorv: no dpkg-architecture or target multiarch triplet: no cross .deb")
  else()
    execute_process(COMMAND ${GORV_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE}
                            -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  # dpkg-shlibdeps reads the build machine's C library; the C library
  # dependency is read off the target library's symbol versions instead
  # (cmake/deb/GorvCPackOptions.cmake.in).
  set(CPACK_DEBIAN_GORV_RUNTIME_PACKAGE_SHLIBDEPS OFF)
else()
  # The C library dependency, read off the built library by dpkg-shlibdeps.
  set(CPACK_DEBIAN_GORV_RUNTIME_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_DEBIAN_GORV_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)

# Revision 1 of the upstream release: changelog.gz is CHANGELOG.md, and the
# packaging's own changelog in Debian's format says where it came from. It
# is dated by the release's entry in CHANGELOG.md, so every build and every
# architecture gives the same bytes.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The development files are for exactly this build of the library.
set(CPACK_DEBIAN_GORV_DEVELOPMENT_PACKAGE_DEPENDS
    "${GORV_PACKAGE_NAME} (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
file(STRINGS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" _gorv_release_line
     REGEX "^## ${PROJECT_VERSION} \\([0-9]+-[0-9]+-[0-9]+\\)")
string(REGEX MATCH "[0-9]+-[0-9]+-[0-9]+" _gorv_release_date "${_gorv_release_line}")
if(NOT _gorv_release_date)
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## ${PROJECT_VERSION} (YYYY-MM-DD)\"")
endif()
execute_process(COMMAND env LC_ALL=C date -u -d "${_gorv_release_date}" "+%a, %d %b %Y %H:%M:%S +0000"
                OUTPUT_VARIABLE _gorv_deb_date OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _gorv_failed)
if(_gorv_failed)
  message(FATAL_ERROR "date could not read the release date ${_gorv_release_date}: ${_gorv_failed}")
endif()
file(WRITE "${PROJECT_BINARY_DIR}/deb/changelog.Debian"
"${GORV_PACKAGE_NAME} (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Packaged from release ${PROJECT_VERSION}; its changes are in changelog.gz.

 -- ${GORV_PACKAGE_CONTACT}  ${_gorv_deb_date}
")
add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz"
  COMMAND ${GORV_GZIP} -9n -c "${PROJECT_BINARY_DIR}/deb/changelog.Debian"
          > "${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz"
  DEPENDS "${PROJECT_BINARY_DIR}/deb/changelog.Debian" VERBATIM)
add_custom_target(gorv-deb-changelog ALL DEPENDS "${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz")
# In the .debs only (cpack installs them component by component): a plain
# install, and the binary archive, carry no Debian revision or maintainer.
install(FILES "${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz"
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${GORV_PACKAGE_NAME} COMPONENT gorv_runtime
        EXCLUDE_FROM_ALL)
install(FILES "${PROJECT_BINARY_DIR}/deb/changelog.Debian.gz"
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${GORV_PACKAGE_NAME}-dev
        COMPONENT gorv_development EXCLUDE_FROM_ALL)

# Control files: ldconfig through the C library's trigger, and a symbols
# file, so that dpkg-shlibdeps gives a program linked against libgorv.so a
# dependency on this package (an unversioned soname has no shlibs entry).
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/triggers "${PROJECT_BINARY_DIR}/deb/triggers" COPYONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/symbols "${PROJECT_BINARY_DIR}/deb/symbols" COPYONLY)
set(CPACK_DEBIAN_GORV_RUNTIME_PACKAGE_CONTROL_EXTRA "${PROJECT_BINARY_DIR}/deb/triggers"
                                                    "${PROJECT_BINARY_DIR}/deb/symbols")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack adds postinst and postrm scripts that call ldconfig themselves (the
# trigger makes them redundant) and cannot write Multi-Arch: the built .deb
# is repacked.
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/deb/repack.cmake")
# Modes and stripping of what is staged, for every package (see there).
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/deb/stage.cmake")
set(CPACK_GORV_STRIP "${CMAKE_STRIP}")

# Checked when cpack runs, for the generator it runs: a .deb is for /usr.
set(GORV_CPACK_PREFIX "${CMAKE_INSTALL_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/GorvCPackOptions.cmake.in
               "${PROJECT_BINARY_DIR}/deb/GorvCPackOptions.cmake.in" @ONLY)
file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/deb/GorvCPackOptions.cmake"
     INPUT "${PROJECT_BINARY_DIR}/deb/GorvCPackOptions.cmake.in")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_BINARY_DIR}/deb/GorvCPackOptions.cmake")

include(CPack)
