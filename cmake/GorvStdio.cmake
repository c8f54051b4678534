# Which way the trace headers go on this C library. Where its stdio's rules
# are known (glibc's, musl's), the library formats a header itself and
# writes it with fwrite wherever that does exactly what fprintf of the
# format would; on any other C library a header is fprintf of the format:
# the library does not guess another's rules. The module is told by
# GORV_STDIO_GLIBC or GORV_STDIO_MUSL; without either (built by other
# means) it takes fprintf.
# musl names itself by no macro; its headers are told by the way they
# define their types (each once, behind a __DEFINED_ guard).
check_c_source_compiles("#include <stdio.h>
#if !defined(__GLIBC__) || defined(__UCLIBC__)
#error not glibc
#endif
int main(void) { return 0; }" GORV_STDIO_IS_GLIBC)
check_c_source_compiles("#include <stdio.h>
#include <stdio_ext.h>
#if defined(__GLIBC__) || defined(__UCLIBC__) || defined(__BIONIC__) || defined(__NEWLIB__) || !defined(__DEFINED_FILE)
#error not musl
#endif
int main(void) { return __fbufsize(stdout) == (size_t)-1; }" GORV_STDIO_IS_MUSL)
if(GORV_STDIO_IS_GLIBC)
  set(GORV_STDIO GORV_STDIO_GLIBC)
  message(STATUS "gorv: trace headers: glibc's stdio: formatted by the library, written with "
                 "fwrite where glibc's fprintf would write the same")
elseif(GORV_STDIO_IS_MUSL)
  set(GORV_STDIO GORV_STDIO_MUSL)
  message(STATUS "gorv: trace headers: musl's stdio: formatted by the library, written with "
                 "fwrite where musl's fprintf would write the same")
else()
  set(GORV_STDIO "")
  message(STATUS "gorv: trace headers: a C library that is neither glibc nor musl: fprintf of "
                 "the format, always")
endif()
