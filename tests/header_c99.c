/* The public header alone, as strict C99: it must compile cleanly under
 * -Wall -Wextra -Wpedantic -Werror. */
#include <gorv.h>

int gorv_header_c99_compiles(void) {
  return GORV_VERSION_MAJOR + (int)sizeof(GORV_VERSION_STRING);
}
