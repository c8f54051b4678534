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
  # Spaces escaped: pkg-config prints the flags as written, and a shell
  # (the README's eval line) then keeps each path one word.
  string(REPLACE " " "\\ " _gorv_prefix "${CMAKE_INSTALL_PREFIX}")
endif()
file(READ "${GORV_PC_BODY}" _gorv_body)
# Written beside the body, then installed as every other file is (DESTDIR
# and the install manifest included): 0644 whatever the installer's umask.
# One folder per destination, so installs to several at once keep apart.
string(MD5 _gorv_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}|$ENV{GORV_PC_RELOCATABLE}")
set(_gorv_pc "${GORV_PC_BODY}.installed/${_gorv_key}/gorv.pc")
file(WRITE "${_gorv_pc}" "prefix=${_gorv_prefix}\n${_gorv_body}")
file(INSTALL DESTINATION "${_gorv_pc_dir}" TYPE FILE FILES "${_gorv_pc}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
