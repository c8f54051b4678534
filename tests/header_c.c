/* The public header alone, as strict C89 and as C99: it must compile
 * cleanly under -Wall -Wextra -Wpedantic -Werror, and the call-site macros
 * exist exactly where the language has what they need. */
#include <gorv.h>

#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L
#  if !defined(GORV_TRACE) || !defined(GORV_DBGTRACE) || !defined(GORV_SYSTEM)
#    error "C99 hosts get the call-site macros"
#  endif
#elif defined(GORV_TRACE) || defined(GORV_SYSTEM)
#  error "C89 hosts get no macros that need C99"
#endif

int gorv_header_c_compiles(void) {
  return GORV_VERSION_MAJOR + (int)sizeof(GORV_VERSION_STRING);
}
