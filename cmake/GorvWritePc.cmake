# Run when installing (install(CODE) in GorvInstall.cmake): writes gorv.pc
# into the install's pkgconfig folder, with the install's prefix written
# literally, or, in a binary archive (cpack sets GORV_PC_RELOCATABLE), with
# the prefix found from the file's own folder, so it works wherever the
# archive is unpacked. GORV_PC_BODY is the rest of the file, GORV_PC_LIBDIR
# the library folder relative to the prefix.
set(_gorv_pc_dir "${CMAKE_INSTALL_PREFIX}/${GORV_PC_LIBDIR}/pkgconfig")
if("$ENV{GORV_PC_RELOCATABLE}")
  string(REGEX REPLACE "[^/]+" ".." _gorv_up "${GORV_PC_LIBDIR}/pkgconfig")
  set(_gorv_prefix "\${pcfiledir}/${_gorv_up}")
else()
  set(_gorv_prefix "${CMAKE_INSTALL_PREFIX}")
endif()
file(READ "${GORV_PC_BODY}" _gorv_body)
message(STATUS "Installing: $ENV{DESTDIR}${_gorv_pc_dir}/gorv.pc")
file(WRITE "$ENV{DESTDIR}${_gorv_pc_dir}/gorv.pc" "prefix=${_gorv_prefix}\n${_gorv_body}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_gorv_pc_dir}/gorv.pc")
