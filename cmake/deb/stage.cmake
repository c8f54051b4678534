# CPack pre-build script: run on the staged files before any package is
# made from them (the .debs and the binary archive alike).
# - Modes as distributions ship them, whatever the builder's umask (which
#   the folders the install creates inherit): folders 0755, files 0644.
#   No program is packaged, and the shared library is 0644 too, as Debian
#   installs it (CMake makes it 0755 where CMAKE_INSTALL_SO_NO_EXE is off,
#   as off Debian).
# - Libraries stripped as distributions strip them: the static one of its
#   debug information, both of the unneeded .comment and .note sections
#   (the shared one is stripped by the install already).
file(GLOB_RECURSE _entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(_entry IN LISTS _entries)
  if(IS_SYMLINK "${_entry}")
    continue()
  elseif(IS_DIRECTORY "${_entry}")
    file(CHMOD "${_entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    continue()
  endif()
  if(_entry MATCHES "\\.a$")
    execute_process(COMMAND "${CPACK_GORV_STRIP}" --strip-debug --remove-section=.comment
                            --remove-section=.note --enable-deterministic-archives "${_entry}"
                    COMMAND_ERROR_IS_FATAL ANY)
  elseif(_entry MATCHES "\\.so$")
    execute_process(COMMAND "${CPACK_GORV_STRIP}" --remove-section=.comment --remove-section=.note
                            "${_entry}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(CHMOD "${_entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
