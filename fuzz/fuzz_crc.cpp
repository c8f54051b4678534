// calculate_CRC against a byte-wise model: the fuzz input becomes a file's
// contents; the printed lines and the result must match the model's.
#include <gorv.h>

#include "check_support.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

char g_path[64];
int g_capture = -1;  // standard output goes here

void fail(const char *what) {
  fprintf(stderr, "divergence: %s\n", what);
  abort();
}

}  // namespace

// The process id in the path keeps parallel fuzzing processes apart. The capture file is unlinked
// at once but lives on through its descriptor, so it vanishes when the process ends.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  snprintf(g_path, sizeof g_path, "/tmp/gorv-fuzz-crc-%ld", static_cast<long>(getpid()));
  char capture[80];
  snprintf(capture, sizeof capture, "%s.out", g_path);
  g_capture = open(capture, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  unlink(capture);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *file = fopen(g_path, "wb");
  if (file == nullptr || fwrite(data, 1, size, file) != size || fclose(file) != 0) abort();

  // Truncating does not move the file offset: without the seek, output would start at the old
  // position, behind a gap of zero bytes.
  if (ftruncate(g_capture, 0) != 0 || lseek(g_capture, 0, SEEK_SET) != 0) abort();
  const int saved = stdout_redirect(g_capture);
  const int result = calculate_CRC(g_path);
  stdout_restore(saved);

  char printed[256] = {};
  // Reads from offset 0 wherever the writes left the descriptor; the last byte stays zero to end
  // the string.
  const ssize_t got = pread(g_capture, printed, sizeof printed - 1, 0);
  const uint32_t c = reference_checksum(data, size);
  char want[256];
  snprintf(want, sizeof want, "path = %s\ncalculate_CRC checksum = %x\n", g_path,
           static_cast<unsigned>(c));
  if (got < 0 || strcmp(printed, want) != 0) fail("printed lines");
  // The printed value is c itself, the returned one has its bytes reversed: 0x01000000 comes back
  // as 1.
  if (static_cast<uint32_t>(result) != reversed_bytes(c)) fail("result");
  unlink(g_path);
  return 0;
}
