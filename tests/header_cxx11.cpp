// The public header alone, as strict C++11: clean under -Wall -Wextra
// -Wpedantic -Werror, and its functions are noexcept.
#include <gorv.h>

static_assert(noexcept(test()), "exports are noexcept");
static_assert(noexcept(create_sessionID()), "exports are noexcept");

int gorv_header_cxx11_compiles() { return GORV_VERSION_MAJOR; }
