/* Must draw a -Wformat diagnostic: %d given a string. */
#include <gorv.h>

int gorv_format_mismatch(void) { return GORV_SYSTEM("exit %d", "three"); }
