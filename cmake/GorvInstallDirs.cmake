# Run by the install (install(CODE)), before and after libgorv's files:
# before, notes which of the folders the files go to (and of their parents)
# do not exist yet; after, makes those 0755. mkdir applies the umask, so
# under one as strict as 077 the folders would be private and another
# user's pkg-config would not find gorv.pc. Folders that were there before
# keep their modes.
# In: GORV_DIRS_STEP (before|after), GORV_DIRS (destinations, relative to
# the prefix or absolute).
if(GORV_DIRS_STEP STREQUAL "before")
  set(_gorv_new_dirs "")
  foreach(_dir IN LISTS GORV_DIRS)
    if(IS_ABSOLUTE "${_dir}")
      set(_path "$ENV{DESTDIR}${_dir}")
    else()
      set(_path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${_dir}")
    endif()
    while(NOT EXISTS "${_path}" AND NOT _path STREQUAL "/" AND NOT _path STREQUAL "")
      list(APPEND _gorv_new_dirs "${_path}")
      get_filename_component(_path "${_path}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES _gorv_new_dirs)
else()
  foreach(_path IN LISTS _gorv_new_dirs)
    if(IS_DIRECTORY "${_path}" AND NOT IS_SYMLINK "${_path}")
      execute_process(COMMAND chmod 0755 "${_path}" RESULT_VARIABLE _rc)
      if(NOT _rc EQUAL 0)
        message(WARNING "could not make ${_path} 0755")
      endif()
    endif()
  endforeach()
endif()
