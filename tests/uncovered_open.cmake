# Copies the library's object with its console open renamed to NAME: the
# one open-like import it has (the checksum's are openat-like), under
# whichever name this build gave it.
# usage: cmake -DNM=... -DOBJCOPY=... -DIN=... -DOUT=... -DNAME=... -P uncovered_open.cmake
execute_process(COMMAND "${NM}" -u "${IN}" OUTPUT_VARIABLE _undefined RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "nm -u ${IN} failed")
endif()
set(_found "")
foreach(_open __open64_2 __open_2 open64 open)
  if(_undefined MATCHES "(^|[ \n])${_open}(@[^\n]*)?\n")
    set(_found ${_open})
    break()
  endif()
endforeach()
if(_found STREQUAL "")
  message(FATAL_ERROR "no open-like import in ${IN}:\n${_undefined}")
endif()
execute_process(COMMAND "${OBJCOPY}" --redefine-sym "${_found}=${NAME}" "${IN}" "${OUT}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "objcopy failed")
endif()
