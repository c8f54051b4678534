# What the built library is, read off the file itself, on every host:
#   CHECK=needed     its soname is libgorv.so, its only NEEDED entry is the
#                    C library (libc.so.6 for glibc, libc.so for musl), with
#                    glibc's loader beside it where the stack protector's
#                    guard lives there, and libpthread where PTHREAD says the
#                    C library keeps it apart; it imports no allocator and
#                    no C++ runtime;
#   CHECK=exports    its dynamic symbol table defines the eight exports and
#                    nothing else;
#   CHECK=hardening  it has what EXPECT lists (see cmake/GorvHardening.cmake):
#                    stack-protector, fortify, relro, now, noexecstack, and
#                    entry=endbr64|endbr32|bti for the first instruction of
#                    every export; stack-protector-strong: the exports that
#                    only the strong protector covers carry a canary in the
#                    module's OBJECT; fortify-highest: the module's compile
#                    command (from COMPILE_COMMANDS) gets the highest
#                    _FORTIFY_SOURCE level this C library has; with HARDEN,
#                    a module its flags fortify must have fortify expected;
#   CHECK=archive    the static library ARCHIVE holds machine code for the
#                    same machine, with each export's code: no compiler's
#                    intermediate code (LTO), which only that compiler links;
#   CHECK=imports    (32-bit targets) it imports no call that takes or gives
#                    a 32-bit off_t, nor, with TIME64, a 32-bit time_t, plain
#                    or fortified: the 64-bit forms (fopen64, __open64_2,
#                    __time64, ...) instead. PLAIN_OFF64 and PLAIN_TIME64 say
#                    the ABI's plain calls take a 64-bit off_t or time_t
#                    already (x32, ARC; musl's off_t).
# usage: cmake -DCHECK=... -DREADELF=... [-DOBJDUMP=... -DEXPECT=a;b -DHARDEN=ON] [-DTIME64=ON]
#              [-DPLAIN_OFF64=ON] [-DPLAIN_TIME64=ON] [-DPTHREAD=ON]
#              [-DOBJECT=... -DCOMPILE_COMMANDS=...] [-DARCHIVE=...] -DLIBRARY=... -P
cmake_minimum_required(VERSION 3.18...4.3)

# Runs a command (ARGN) for its output in `out`; its failure ends the check.
function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE _text RESULT_VARIABLE _failed)
  if(_failed)
    string(REPLACE ";" " " _command "${ARGN}")
    message(FATAL_ERROR "${_command}: ${_failed}")
  endif()
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# Ends the check where there are findings (ARGN): HEADLINE, then each
# finding on a line of its own.
function(fail_with_each headline)
  if(ARGN)
    string(REPLACE ";" "\n  " _lines "${ARGN}")
    message(FATAL_ERROR "${headline}:\n  ${_lines}")
  endif()
endfunction()

function(read_elf out)
  run(_text ${READELF} -W ${ARGN} ${LIBRARY})
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

set(_exports __dbgprintf_info__ __gorvprintf_info__ __gorvsytem calculate_CRC create_sessionID
             gorvlog gorvrecv test)

# The visibility column of readelf's symbols may carry annotations:
# POWER's "[<localentry>: 8]", Alpha's "[STD GPLOAD]" or "[NOPV]".
set(_annotations " \\[(<[^]\n]*|STD GPLOAD|NOPV|STD|GPLOAD)\\]")

# Symbols of the dynamic table: `defined` (with their addresses in
# `addresses`, in the same order) and `imported`.
function(dynamic_symbols defined addresses imported)
  read_elf(_table --dyn-syms)
  string(REGEX REPLACE "${_annotations}" "" _table "${_table}")
  string(REGEX MATCHALL "\n *[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z_]+ +[A-Z]+ +[A-Z]+ +[A-Z0-9]+ [^\n]*"
         _rows "${_table}")
  set(_defined)
  set(_addresses)
  set(_imported)
  foreach(_row IN LISTS _rows)
    string(REGEX REPLACE "\n *[0-9]+: ([0-9a-f]+) +[0-9]+ ([A-Z_]+) +([A-Z]+) +[A-Z]+ +([A-Z0-9]+) ([^@ ]*).*"
           "\\1;\\2;\\3;\\4;\\5" _fields "${_row}")
    list(GET _fields 0 _address)
    list(GET _fields 1 _type)
    list(GET _fields 2 _binding)
    list(GET _fields 3 _index)
    list(GET _fields 4 _name)
    # Section symbols (.init, .data) and locals are no exports.
    if(_name STREQUAL "" OR _type STREQUAL "SECTION" OR _binding STREQUAL "LOCAL")
      continue()
    elseif(_index STREQUAL "UND")
      list(APPEND _imported ${_name})
    else()
      list(APPEND _defined ${_name})
      list(APPEND _addresses ${_address})
    endif()
  endforeach()
  set(${defined} ${_defined} PARENT_SCOPE)
  set(${addresses} ${_addresses} PARENT_SCOPE)
  set(${imported} ${_imported} PARENT_SCOPE)
endfunction()

# Why OBJECT holds no machine code to read, or "" where it does: a slim
# LTO object (GCC's intermediate code alone, or LLVM bitcode) has none.
function(machine_code why)
  execute_process(COMMAND ${READELF} -W -S ${OBJECT} OUTPUT_VARIABLE _sections
                  ERROR_QUIET RESULT_VARIABLE _failed)
  set(_code "\\] \\.text[^ \n]* +PROGBITS +[0-9a-f]+ +[0-9a-f]+ +0*[1-9a-f][0-9a-f]* ")
  if(_failed)
    set(${why} "${OBJECT} is no ELF object (LLVM bitcode: LTO?)" PARENT_SCOPE)
  elseif(NOT _sections MATCHES "${_code}" AND _sections MATCHES "\\] \\.gnu\\.lto_")
    set(${why} "${OBJECT} holds only GCC's intermediate code (LTO)" PARENT_SCOPE)
  elseif(NOT _sections MATCHES "${_code}")
    set(${why} "${OBJECT} holds no machine code (LLVM bitcode: LTO?)" PARENT_SCOPE)
  else()
    set(${why} "" PARENT_SCOPE)
  endif()
endfunction()

# The disassembly, with relocations, of the function `name` in OBJECT (""
# where it has none), from its symbol's section, address and size. ARM's
# Thumb code has bit 0 of the address set; ELFv1 POWER's symbol is the
# function's descriptor in .opd, whose relocation names the code.
function(function_code out name)
  set(${out} "" PARENT_SCOPE)
  run(_symbols ${READELF} -W -s ${OBJECT})
  string(REGEX REPLACE "${_annotations}" "" _symbols "${_symbols}")
  if(NOT _symbols MATCHES "\n *[0-9]+: ([0-9a-f]+) +(0x[0-9a-f]+|[0-9]+) FUNC +[A-Z]+ +[A-Z]+ +([0-9]+) ${name}\n")
    return()
  endif()
  math(EXPR _start "0x${CMAKE_MATCH_1}")
  math(EXPR _size "${CMAKE_MATCH_2}")
  set(_index ${CMAKE_MATCH_3})
  run(_headers ${READELF} -W -S -h ${OBJECT})
  if(NOT _headers MATCHES "\n *\\[ *${_index}\\] ([^ \n]+)")
    return()
  endif()
  set(_section ${CMAKE_MATCH_1})
  if(_section STREQUAL ".opd")
    run(_relocations ${READELF} -W -r ${OBJECT})
    string(REGEX MATCH "'\\.rela\\.opd'[^\n]*\n([^\n]+\n)*" _opd "${_relocations}")
    math(EXPR _at "${_start}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" _at "${_at}")
    if(NOT _opd MATCHES "\n0*${_at} +[0-9a-f]+ +R_PPC64_ADDR64 +[0-9a-f]+ +([^ \n]+) \\+ ([0-9a-f]+)")
      return()
    endif()
    set(_section ${CMAKE_MATCH_1})
    math(EXPR _start "0x${CMAKE_MATCH_2}")
  elseif(_headers MATCHES "Machine: +ARM\n")
    math(EXPR _start "${_start} - ${_start} % 2")
  endif()
  math(EXPR _stop "${_start} + ${_size}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR _start "${_start}" OUTPUT_FORMAT HEXADECIMAL)
  run(_code ${OBJDUMP} -dr -j ${_section} --start-address=${_start} --stop-address=${_stop} ${OBJECT})
  set(${out} "${_code}" PARENT_SCOPE)
endfunction()

# The _FORTIFY_SOURCE level the module's own compile command gives (0 for
# none) and the highest one the C library has, both asked of the compiler.
function(fortify_levels level highest)
  # Read as CMake writes the file (one object per source, no braces in its
  # strings), without string(JSON), which CMake 3.18 lacks.
  file(READ "${COMPILE_COMMANDS}" _json)
  set(_string "\"(([^\"\\\\]|\\\\.)*)\"")
  string(REGEX MATCHALL "{[^{}]*}" _objects "${_json}")
  set(_command "")
  foreach(_object IN LISTS _objects)
    if(NOT _object MATCHES "\"file\": *${_string}")
      continue()
    endif()
    set(_file "${CMAKE_MATCH_1}")
    if(_file MATCHES "/src/gorvtools\\.cpp$" AND _object MATCHES "\"command\": *${_string}")
      string(REGEX REPLACE "\\\\(.)" "\\1" _command "${CMAKE_MATCH_1}")
      if(_object MATCHES "\"directory\": *${_string}")
        string(REGEX REPLACE "\\\\(.)" "\\1" _directory "${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
  if(_command STREQUAL "")
    message(FATAL_ERROR "no compile command of src/gorvtools.cpp in ${COMPILE_COMMANDS}")
  endif()
  separate_arguments(_words UNIX_COMMAND "${_command}")
  # Preprocessing only: no object, no dependency file.
  set(_args)
  set(_skip OFF)
  foreach(_word IN LISTS _words)
    if(_skip)
      set(_skip OFF)
    elseif(_word MATCHES "^-(o|MT|MF|MQ)$")
      set(_skip ON)
    elseif(NOT _word MATCHES "^-(c|MD|MMD)$")
      list(APPEND _args "${_word}")
    endif()
  endforeach()
  set(_found)
  foreach(_extra "" "-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3;-O2")
    # -w: only the macros count, and -fhardened warns of a -U or -D of
    # _FORTIFY_SOURCE, which -Werror makes an error.
    execute_process(COMMAND ${_args} ${_extra} -w -dM -E WORKING_DIRECTORY "${_directory}"
                    OUTPUT_VARIABLE _macros ERROR_QUIET RESULT_VARIABLE _failed)
    if(_failed)
      message(FATAL_ERROR "the module's compile command, preprocessing only: ${_failed}")
    endif()
    if(_macros MATCHES "#define __USE_FORTIFY_LEVEL ([0-9]+)")
      list(APPEND _found ${CMAKE_MATCH_1})
    else()
      list(APPEND _found 0)
    endif()
  endforeach()
  list(GET _found 0 _level)
  list(GET _found 1 _top)
  set(${level} ${_level} PARENT_SCOPE)
  set(${highest} ${_top} PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "needed")
  read_elf(_dynamic -d)
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" _entries "${_dynamic}")
  set(_needed)
  foreach(_entry IN LISTS _entries)
    string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" _name "${_entry}")
    list(APPEND _needed ${_name})
  endforeach()
  # glibc's dynamic loader counts as the C library's where the stack
  # protector's guard lives in it (a global __stack_chk_guard: ARM, MIPS,
  # RISC-V), and only there.
  set(_loader "^(ld-linux[-a-z0-9_]*\\.so\\.[0-9]+|ld\\.so\\.1|ld64\\.so\\.[0-9]+)$")
  # libpthread beside it where the C library keeps it apart (PTHREAD).
  set(_libraries ${_needed})
  if(PTHREAD)
    list(FILTER _libraries EXCLUDE REGEX "^libpthread\\.so\\.0$")
  endif()
  set(_others ${_libraries})
  # libc.so.6 (glibc), libc.so.6.1 (glibc on Alpha), libc.so (musl).
  list(FILTER _others EXCLUDE REGEX "^libc\\.so(\\.[0-9]+)*$")
  set(_loaders ${_others})
  list(FILTER _loaders INCLUDE REGEX "${_loader}")
  list(FILTER _others EXCLUDE REGEX "${_loader}")
  list(LENGTH _libraries _count)
  list(LENGTH _loaders _loader_count)
  math(EXPR _libc_count "${_count} - ${_loader_count}")
  if(_others OR NOT _libc_count EQUAL 1)
    message(FATAL_ERROR "NEEDED must be the C library alone, got: ${_needed}")
  endif()
  dynamic_symbols(_defined _addresses _imported)
  if(_loaders)
    if(NOT "__stack_chk_guard" IN_LIST _imported)
      message(FATAL_ERROR "NEEDED names the loader ${_loaders}, but no __stack_chk_guard is imported")
    endif()
  endif()
  if(NOT _dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libgorv\\.so\\]")
    message(FATAL_ERROR "the soname must be libgorv.so, without a version")
  endif()
  set(_forbidden malloc calloc realloc free _Znwm _Znwj _Znam _Znaj _ZdlPv _ZdaPv __cxa_throw
                 __cxa_allocate_exception __gxx_personality_v0 _Unwind_Resume __cxa_guard_acquire)
  foreach(_name IN LISTS _imported)
    if(_name IN_LIST _forbidden OR _name MATCHES "^_Z")
      message(FATAL_ERROR "the library imports ${_name}: an allocator or the C++ runtime")
    endif()
  endforeach()
  message(STATUS "NEEDED: ${_needed}; soname libgorv.so; no allocator or C++ runtime imported")

elseif(CHECK STREQUAL "exports")
  dynamic_symbols(_defined _addresses _imported)
  list(SORT _defined)
  if(NOT _defined STREQUAL _exports)
    message(FATAL_ERROR "the dynamic symbols must be the eight exports, got: ${_defined}")
  endif()
  message(STATUS "exports: ${_defined}")

elseif(CHECK STREQUAL "hardening")
  set(_missing)
  read_elf(_segments -l)
  read_elf(_dynamic -d)
  dynamic_symbols(_defined _addresses _imported)
  if("relro" IN_LIST EXPECT AND NOT _segments MATCHES "GNU_RELRO")
    list(APPEND _missing "RELRO (no GNU_RELRO segment)")
  endif()
  if("now" IN_LIST EXPECT AND NOT _dynamic MATCHES "BIND_NOW|FLAGS_1[^\n]* NOW")
    list(APPEND _missing "immediate binding (no BIND_NOW)")
  endif()
  if("noexecstack" IN_LIST EXPECT AND NOT _segments MATCHES "GNU_STACK[^\n]* RW  ")
    list(APPEND _missing "non-executable stack (GNU_STACK not RW)")
  endif()
  if("stack-protector" IN_LIST EXPECT AND NOT "__stack_chk_fail" IN_LIST _imported)
    list(APPEND _missing "stack protector (no __stack_chk_fail import)")
  endif()
  if("fortify" IN_LIST EXPECT AND NOT _imported MATCHES "(^|;)__[a-z0-9_]+_chk(;|$)")
    list(APPEND _missing "fortify (no _chk import)")
  endif()
  if("stack-protector-strong" IN_LIST EXPECT)
    # No character array in them, only locals whose address is taken (a
    # pollfd, the console's state): -fstack-protector leaves them bare.
    machine_code(_why)
    foreach(_name gorvrecv create_sessionID)
      if(_why)
        list(APPEND _missing "stack-protector-strong (${_name} not found: ${_why})")
        continue()
      endif()
      # The function's code and its cold part, each from its symbol's
      # address and size: what objdump prints inside (local labels, as
      # LoongArch's) cannot cut it short.
      set(_block "")
      foreach(_part ${_name} ${_name}.cold)
        function_code(_text ${_part})
        string(APPEND _block "${_text}")
      endforeach()
      if(_block STREQUAL "")
        list(APPEND _missing "stack-protector-strong (${_name} not found in ${OBJECT})")
      elseif(NOT _block MATCHES "__stack_chk_(fail|guard)")
        list(APPEND _missing "stack-protector-strong (${_name} has no canary: a weaker protector)")
      endif()
    endforeach()
  endif()
  # What the flags give is expected: a module built fortified imports the
  # checking calls, whoever asked for it (-fhardened defines it itself).
  if(HARDEN AND NOT "fortify" IN_LIST EXPECT AND COMPILE_COMMANDS)
    fortify_levels(_level _highest)
    if(_level GREATER 0)
      list(APPEND _missing "fortify in what is expected (the module gets _FORTIFY_SOURCE level ${_level}; configure expects none)")
    endif()
  endif()
  if("fortify-highest" IN_LIST EXPECT)
    fortify_levels(_level _highest)
    if(NOT _level EQUAL _highest)
      list(APPEND _missing "fortify at its highest (the module gets level ${_level}, this C library has ${_highest})")
    endif()
  endif()
  set(_entries ${EXPECT})
  list(FILTER _entries INCLUDE REGEX "^entry=")
  if(_entries)
    string(REPLACE "entry=" "" _entry "${_entries}")
    if(_entry STREQUAL "bti")
      set(_entry "bti[ \t]+c|paciasp")
    endif()
    foreach(_name IN LISTS _exports)
      list(FIND _defined ${_name} _at)
      if(_at LESS 0)
        list(APPEND _missing "${_name} (not defined)")
        continue()
      endif()
      list(GET _addresses ${_at} _address)
      math(EXPR _start "0x${_address}" OUTPUT_FORMAT HEXADECIMAL)
      math(EXPR _stop "0x${_address} + 4" OUTPUT_FORMAT HEXADECIMAL)
      run(_code ${OBJDUMP} -d --start-address=${_start} --stop-address=${_stop} ${LIBRARY})
      string(REGEX MATCH "\n *[0-9a-f]+:[^\n]*" _first "${_code}")
      if(NOT _first MATCHES "${_entry}")
        string(STRIP "${_first}" _first)
        list(APPEND _missing "${_name} begins without ${_entry}: ${_first}")
      endif()
    endforeach()
  endif()
  fail_with_each("the library lacks" ${_missing})
  message(STATUS "hardening: ${EXPECT}")
elseif(CHECK STREQUAL "archive")
  # What hosts link statically is machine code for the shared library's
  # machine, which any compiler's linker takes: no compiler's intermediate
  # code (LTO: GCC's sections, LLVM bitcode), every export a function with
  # its code.
  execute_process(COMMAND ${READELF} -W -h -S -s ${ARCHIVE} OUTPUT_VARIABLE _members
                  ERROR_VARIABLE _error RESULT_VARIABLE _failed)
  if(_failed OR _error MATCHES "Not an ELF|not an ELF")
    string(STRIP "${_error}" _error)
    message(FATAL_ERROR "${ARCHIVE} holds no objects of machine code (LLVM bitcode?): ${_error}")
  endif()
  set(_bad)
  if(_members MATCHES "\\] (\\.gnu\\.lto_[^ \n]*)")
    list(APPEND _bad "GCC's intermediate code (LTO: ${CMAKE_MATCH_1})")
  endif()
  read_elf(_header -h)
  string(REGEX MATCH "Machine: +[^\n]*" _machine "${_header}")
  string(REGEX MATCHALL "Machine: +[^\n]*" _machines "${_members}")
  list(REMOVE_DUPLICATES _machines)
  if(NOT _machines)
    list(APPEND _bad "no ELF objects (LLVM bitcode: LTO?)")
  elseif(NOT _machines STREQUAL _machine)
    list(APPEND _bad "objects for ${_machines}, the shared library is for ${_machine}")
  endif()
  string(REGEX REPLACE "${_annotations}" "" _members "${_members}")
  foreach(_name IN LISTS _exports)
    if(NOT _members MATCHES "\n *[0-9]+: [0-9a-f]+ +(0x[0-9a-f]*[1-9a-f][0-9a-f]*|[1-9][0-9]*) FUNC +GLOBAL +[A-Z]+ +[0-9]+ ${_name}\n")
      list(APPEND _bad "no code for ${_name}")
    endif()
  endforeach()
  fail_with_each("${ARCHIVE} would not link with every compiler" ${_bad})
  message(STATUS "${ARCHIVE}: machine code for the eight exports (${_machine})")

elseif(CHECK STREQUAL "imports")
  read_elf(_dynamic -d)
  dynamic_symbols(_defined _addresses _imported)
  set(_offsets fopen freopen tmpfile open openat creat lseek fseeko ftello fgetpos fsetpos truncate
               ftruncate stat fstat lstat fstatat pread pwrite mmap readdir fcntl sendfile)
  set(_times time gettimeofday clock_gettime difftime mktime localtime gmtime localtime_r gmtime_r
             ctime nanosleep select pselect ppoll setsockopt getsockopt recvmmsg utime)
  set(_check_offsets ON)
  if(PLAIN_OFF64)
    set(_check_offsets OFF)
  endif()
  set(_check_times OFF)
  if(TIME64 AND NOT PLAIN_TIME64)
    set(_check_times ON)
  endif()
  set(_bad)
  foreach(_name IN LISTS _imported)
    # A fortified call is its plain one: __open_2 is open, __pread_chk pread.
    string(REGEX REPLACE "^__(.+)(_chk|_2)$" "\\1" _plain "${_name}")
    if(_check_offsets AND _plain IN_LIST _offsets)
      list(APPEND _bad "32-bit offset call ${_name}")
    endif()
    if(_check_times AND _plain IN_LIST _times)
      list(APPEND _bad "32-bit time call ${_name}")
    endif()
  endforeach()
  list(LENGTH _imported _count)
  if(_bad OR _count EQUAL 0)
    string(REPLACE ";" "\n  " _bad "${_bad}")
    message(FATAL_ERROR "imports among ${_count}:\n  ${_bad}")
  endif()
  message(STATUS "no 32-bit offset or time call among ${_count} imports")
else()
  message(FATAL_ERROR "CHECK must be needed, exports, hardening, archive or imports")
endif()
