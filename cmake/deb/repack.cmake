# CPack post-build script: repacks each generated .deb with what this
# CMake's Debian generator cannot say itself: without the postinst and postrm
# that call ldconfig (its triggers file does that job), and with the field
# "Multi-Arch: same" (packages of several architectures install together).
find_program(_dpkg_deb dpkg-deb REQUIRED)
foreach(_package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _package MATCHES "\\.deb$")
    continue()
  endif()
  set(_tree "${_package}.tree")
  file(REMOVE_RECURSE "${_tree}")
  execute_process(COMMAND ${_dpkg_deb} --raw-extract "${_package}" "${_tree}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${_tree}/DEBIAN/postinst" "${_tree}/DEBIAN/postrm")
  file(READ "${_tree}/DEBIAN/control" _control)
  if(NOT _control MATCHES "\nMulti-Arch:")
    string(REGEX REPLACE "(Architecture: [^\n]*\n)" "\\1Multi-Arch: same\n" _control "${_control}")
    file(WRITE "${_tree}/DEBIAN/control" "${_control}")
  endif()
  execute_process(COMMAND ${_dpkg_deb} --root-owner-group -Zxz --build "${_tree}" "${_package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${_tree}")
endforeach()
