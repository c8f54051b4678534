# Runs the demo with its output in a pipe and checks that it tells the
# truth: lines in the order written (the shell's after the earlier ones),
# and the log record and console line reported as they arrived, or skipped.
# usage: cmake -DDEMO=... -P demo_check.cmake
execute_process(COMMAND ${DEMO} OUTPUT_VARIABLE out ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "demo failed (${rc}):\n${out}")
endif()
string(FIND "${out}" "calculate_CRC returned" checksum_at)
string(FIND "${out}" "hello from the shell" shell_at)
string(FIND "${out}" "__gorvsytem: command exited with code 3" status_at)
if(checksum_at LESS 0 OR shell_at LESS checksum_at OR status_at LESS shell_at)
  message(FATAL_ERROR "lines out of order when piped:\n${out}")
endif()
if(out MATCHES "gorvlog, create_sessionID: skipped \\((.*)\\); the demo never writes")
  message(STATUS "skipped: the demo's log record and console line: ${CMAKE_MATCH_1}")
elseif(NOT out MATCHES "gorvlog: the stand-in log socket received \"<14>[^\n]*gorv-demo\\[[0-9]+\\]: one informational record from the demo\""
       OR NOT out MATCHES "create_sessionID: [0-9]+, announced on the stand-in console as:\n  [^\n]*session ID:[0-9a-f]+\n")
  message(FATAL_ERROR "log record or console line not reported as it arrived:\n${out}")
endif()
