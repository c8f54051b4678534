// The public header alone, as strict C++98 and C++11: clean under -Wall
// -Wextra -Wpedantic -Werror. Only test() is noexcept: every other function
// can wait in a cancellation point, and a cancelled thread must unwind
// through the caller's frame, destructors and all.
#include <gorv.h>

#if __cplusplus >= 201103L
static_assert(noexcept(test()), "test() never waits");
static_assert(!noexcept(__dbgprintf_info__(nullptr, "", 0, "")), "writes can be cancelled");
static_assert(!noexcept(__gorvprintf_info__(nullptr, "", 0, "")), "writes can be cancelled");
static_assert(!noexcept(gorvlog("", "")), "the log connection can be cancelled");
static_assert(!noexcept(__gorvsytem("", 0, "", "true")), "the shell's wait can be cancelled");
static_assert(!noexcept(gorvrecv(nullptr, nullptr, 0)), "receives can be cancelled");
static_assert(!noexcept(calculate_CRC("")), "reads can be cancelled");
static_assert(!noexcept(create_sessionID()), "console writes can be cancelled");
#  if !defined(GORV_TRACE) || !defined(GORV_SYSTEM)
#    error "C++11 hosts get the call-site macros"
#  endif
#elif defined(GORV_TRACE) || defined(GORV_SYSTEM)
#  error "C++98 hosts get no macros that need C++11"
#endif

int gorv_header_cxx_compiles() { return GORV_VERSION_MAJOR; }
