# CPack post-build script: repacks each generated .deb with what this
# CMake's Debian generator cannot say itself: without the postinst and postrm
# that call ldconfig (its triggers file does that job), with the field
# "Multi-Arch: same" (packages of several architectures install together),
# and with a synopsis of its own for the -dev package (CPack gives every
# package the same one).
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
  endif()
  if(_control MATCHES "\nPackage: [^\n]*-dev\n" AND NOT _control MATCHES "\nDescription: [^\n]* \\(development files\\)\n")
    string(REGEX REPLACE "(\nDescription: [^\n]*)\n" "\\1 (development files)\n" _control "${_control}")
  endif()
  file(WRITE "${_tree}/DEBIAN/control" "${_control}")
  execute_process(COMMAND ${_dpkg_deb} --root-owner-group -Zxz --build "${_tree}" "${_package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${_tree}")
endforeach()
