# Fails unless the library's only NEEDED entry is the C library (libc.so.6
# for glibc, libc.so for musl). usage: cmake -DREADELF=... -DLIBRARY=... -P
execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE _dynamic
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" _entries "${_dynamic}")
set(_needed)
foreach(_entry IN LISTS _entries)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" _name "${_entry}")
  list(APPEND _needed ${_name})
endforeach()
if(NOT _needed MATCHES "^libc\\.so(\\.[0-9]+)?$")
  message(FATAL_ERROR "NEEDED must be the C library alone, got: ${_needed}")
endif()
message(STATUS "NEEDED: ${_needed}")
