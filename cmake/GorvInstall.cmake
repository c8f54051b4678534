# Installation: the shared and the static library, header, CMake package,
# pkg-config file, man pages. The CMake package is relocatable; gorv.pc is
# written at install time with the prefix of that install, so `cmake
# --install --prefix DIR` and DESTDIR staging both give the right one.
include(CMakePackageConfigHelpers)

set(GORV_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/gorv" CACHE STRING
    "Install directory of the CMake package files, relative to the prefix")

install(TARGETS gorv gorv_static EXPORT gorvTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/gorv.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT gorvTargets NAMESPACE gorv:: DESTINATION ${GORV_CMAKE_DIR})

configure_package_config_file(cmake/gorvConfig.cmake.in
  "${PROJECT_BINARY_DIR}/gorvConfig.cmake"
  INSTALL_DESTINATION ${GORV_CMAKE_DIR})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/gorvConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/gorvConfig.cmake"
              "${PROJECT_BINARY_DIR}/gorvConfigVersion.cmake"
        DESTINATION ${GORV_CMAKE_DIR})

# gorv.pc with a literal prefix, as distributions write it: pkg-config then
# recognises the system directories and leaves them off the command line.
# It is written when installing, with that install's prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "gorv.pc needs CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR relative to the prefix")
endif()
set(GORV_PC_IN "${PROJECT_SOURCE_DIR}/cmake/gorv.pc.in")
# One file per install destination: installs to two places at once (as the
# consumer tests do) must not write each other's.
install(CODE "
  set(PROJECT_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(GORV_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  string(MD5 _gorv_pc_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(_gorv_pc \"${PROJECT_BINARY_DIR}/pkgconfig/\${_gorv_pc_dir}/gorv.pc\")
  configure_file(\"${GORV_PC_IN}\" \"\${_gorv_pc}\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       TYPE FILE FILES \"\${_gorv_pc}\")")

# Man pages gzipped as distributions ship them (-n: no name or time stamp,
# so the bytes are reproducible); each function name is a link to the page.
find_program(GORV_GZIP gzip REQUIRED)
set(_gorv_man "${PROJECT_BINARY_DIR}/man3")
add_custom_command(OUTPUT "${_gorv_man}/gorv.3.gz"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${_gorv_man}"
  COMMAND ${GORV_GZIP} -9n -c "${PROJECT_SOURCE_DIR}/man/gorv.3" > "${_gorv_man}/gorv.3.gz"
  DEPENDS "${PROJECT_SOURCE_DIR}/man/gorv.3" VERBATIM)
add_custom_target(gorv-man ALL DEPENDS "${_gorv_man}/gorv.3.gz")
install(FILES "${_gorv_man}/gorv.3.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
file(MAKE_DIRECTORY "${_gorv_man}")
foreach(_gorv_fn test __dbgprintf_info__ __gorvprintf_info__ gorvlog __gorvsytem
                 gorvrecv calculate_CRC create_sessionID)
  file(CREATE_LINK gorv.3.gz "${_gorv_man}/${_gorv_fn}.3.gz" SYMBOLIC)
  install(FILES "${_gorv_man}/${_gorv_fn}.3.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
endforeach()

# The changelog, where distributions keep a package's documents.
set(GORV_PACKAGE_NAME libgorv)
add_custom_command(OUTPUT "${PROJECT_BINARY_DIR}/changelog.gz"
  COMMAND ${GORV_GZIP} -9n -c "${PROJECT_SOURCE_DIR}/CHANGELOG.md" > "${PROJECT_BINARY_DIR}/changelog.gz"
  DEPENDS "${PROJECT_SOURCE_DIR}/CHANGELOG.md" VERBATIM)
add_custom_target(gorv-changelog ALL DEPENDS "${PROJECT_BINARY_DIR}/changelog.gz")
install(FILES "${PROJECT_BINARY_DIR}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${GORV_PACKAGE_NAME})
