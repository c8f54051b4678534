// The command runner's length limit, running nothing but the shell's no-op:
// the input gives a word of letters and a padding width, the format expands
// to ": <word><spaces>". Refused with -1/E2BIG at 1024 characters or more,
// run (status 0) below that.
#include <gorv.h>

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sys/wait.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int pad = (data[0] | data[1] << 8) & 0x7ff;  // 0..2047
  char word[1100];
  size_t n = 0;
  for (size_t i = 2; i < size && n < sizeof word - 1; ++i)
    word[n++] = static_cast<char>('a' + data[i] % 26);
  word[n] = '\0';
  const size_t length = 2 + n + static_cast<size_t>(pad);

  errno = 0;
  const int status = __gorvsytem("fuzz.c", 1, "fuzz", ": %s%*s", word, pad, "");
  const int error = errno;
  if (length >= 1024) {
    if (status != -1 || error != E2BIG) {
      fprintf(stderr, "divergence: %zu characters gave %d, errno %d\n", length, status, error);
      abort();
    }
  } else if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "divergence: %zu characters did not run: status %d\n", length, status);
    abort();
  }
  return 0;
}
