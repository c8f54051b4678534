# Installation: the shared and the static library, header, CMake package,
# pkg-config file, man pages. The CMake package is relocatable; gorv.pc is
# written at install time with the prefix of that install, so `cmake
# --install --prefix DIR` and DESTDIR staging both give the right one, and
# a binary archive gets one that finds its prefix from where it lies.
include(CMakePackageConfigHelpers)

# Folders the install creates are 0755 (under a strict umask too: see
# GorvInstallDirs.cmake below); files are 0644 and programs 0755 by
# install()'s own defaults, gorv.pc included. What is packaged gets 0755
# folders whatever the umask (cmake/deb/stage.cmake).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(GORV_PACKAGE_NAME libgorv)
set(GORV_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/gorv" CACHE STRING
    "Install directory of the CMake package files, relative to the prefix")

# Folders the install creates are 0755 under any umask (see the script);
# the note of what is new comes first in each component, the modes last.
set(_gorv_install_dirs "${CMAKE_INSTALL_LIBDIR}/pkgconfig;${GORV_CMAKE_DIR};${CMAKE_INSTALL_INCLUDEDIR}"
    "${CMAKE_INSTALL_MANDIR}/man3;${CMAKE_INSTALL_DATAROOTDIR}/doc/${GORV_PACKAGE_NAME}")
foreach(_gorv_component gorv_runtime gorv_development)
  install(CODE "set(GORV_DIRS_STEP before)
set(GORV_DIRS \"${_gorv_install_dirs}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/GorvInstallDirs.cmake\")" COMPONENT ${_gorv_component})
endforeach()

# Two components, as Debian splits a library: gorv_runtime (the shared
# library and its changelogs) and gorv_development (everything to build
# against it).
install(TARGETS gorv gorv_static EXPORT gorvTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT gorv_runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT gorv_development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/gorv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT gorv_development)
install(EXPORT gorvTargets NAMESPACE gorv:: DESTINATION ${GORV_CMAKE_DIR}
        COMPONENT gorv_development)

configure_package_config_file(cmake/gorvConfig.cmake.in
  "${PROJECT_BINARY_DIR}/gorvConfig.cmake"
  INSTALL_DESTINATION ${GORV_CMAKE_DIR})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/gorvConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/gorvConfig.cmake"
              "${PROJECT_BINARY_DIR}/gorvConfigVersion.cmake"
        DESTINATION ${GORV_CMAKE_DIR} COMPONENT gorv_development)

# gorv.pc with a literal prefix, as distributions write it: pkg-config then
# recognises the system directories and leaves them off the command line.
# The prefix is that of the install, known only when installing, so the
# file is written then (cmake/GorvWritePc.cmake) from the rest, written now.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "gorv.pc needs CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
configure_file(cmake/gorv.pc.in "${PROJECT_BINARY_DIR}/gorv.pc.body" @ONLY)
install(CODE "set(GORV_PC_BODY \"${PROJECT_BINARY_DIR}/gorv.pc.body\")
set(GORV_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/GorvWritePc.cmake\")" COMPONENT gorv_development)

# Man pages gzipped as distributions ship them (-n: no name or time stamp,
# so the bytes are reproducible); each function name is a link to the page.
find_program(GORV_GZIP gzip REQUIRED)
set(_gorv_man "${PROJECT_BINARY_DIR}/man3")
add_custom_command(OUTPUT "${_gorv_man}/gorv.3.gz"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_gorv_man}"
  COMMAND ${GORV_GZIP} -9n -c "${PROJECT_SOURCE_DIR}/man/gorv.3" > "${_gorv_man}/gorv.3.gz"
  DEPENDS "${PROJECT_SOURCE_DIR}/man/gorv.3" VERBATIM)
add_custom_target(gorv-man ALL DEPENDS "${_gorv_man}/gorv.3.gz")
install(FILES "${_gorv_man}/gorv.3.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT gorv_development)
file(MAKE_DIRECTORY "${_gorv_man}")
foreach(_gorv_fn test __dbgprintf_info__ __gorvprintf_info__ gorvlog __gorvsytem
                 gorvrecv calculate_CRC create_sessionID)
  file(CREATE_LINK gorv.3.gz "${_gorv_man}/${_gorv_fn}.3.gz" SYMBOLIC)
  install(FILES "${_gorv_man}/${_gorv_fn}.3.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
          COMPONENT gorv_development)
endforeach()

# The changelog, where distributions keep a package's documents.
add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/changelog.gz"
  COMMAND ${GORV_GZIP} -9n -c "${PROJECT_SOURCE_DIR}/CHANGELOG.md" > "${PROJECT_BINARY_DIR}/changelog.gz"
  DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" VERBATIM)
add_custom_target(gorv-changelog ALL DEPENDS "${PROJECT_BINARY_DIR}/changelog.gz")
install(FILES "${PROJECT_BINARY_DIR}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${GORV_PACKAGE_NAME} COMPONENT gorv_runtime)

foreach(_gorv_component gorv_runtime gorv_development)
  install(CODE "set(GORV_DIRS_STEP after)
include(\"${PROJECT_SOURCE_DIR}/cmake/GorvInstallDirs.cmake\")" COMPONENT ${_gorv_component})
endforeach()
