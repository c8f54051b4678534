// calculate_CRC against a byte-wise model: the fuzz input becomes a file's
// contents; the printed lines and the result must match the model's.
#include <gorv.h>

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

// Words of 4 bytes, most significant first, the file zero-padded to whole
// 1024-byte blocks.
uint32_t model_checksum(const uint8_t *data, size_t size) {
  uint32_t c = 0;
  const size_t padded = (size + 1023) / 1024 * 1024;
  for (size_t i = 0; i < padded; i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < size ? data[i + k] : 0u);
    c ^= word;
  }
  return c;
}

void fail(const char *what) {
  fprintf(stderr, "divergence: %s\n", what);
  abort();
}

}  // namespace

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

  fflush(stdout);
  const int saved = dup(1);
  if (ftruncate(g_capture, 0) != 0 || lseek(g_capture, 0, SEEK_SET) != 0) abort();
  dup2(g_capture, 1);
  const int result = calculate_CRC(g_path);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);

  char printed[256] = {};
  const ssize_t got = pread(g_capture, printed, sizeof printed - 1, 0);
  const uint32_t c = model_checksum(data, size);
  char want[256];
  snprintf(want, sizeof want, "path = %s\ncalculate_CRC checksum = %x\n", g_path,
           static_cast<unsigned>(c));
  if (got < 0 || strcmp(printed, want) != 0) fail("printed lines");
  const uint32_t reversed = (c >> 24) | (c >> 8 & 0xff00u) | (c << 8 & 0xff0000u) | (c << 24);
  if (static_cast<uint32_t>(result) != reversed) fail("result");
  unlink(g_path);
  return 0;
}
