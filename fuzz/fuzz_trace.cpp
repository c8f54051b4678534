// Both trace headers against snprintf of their format: the fuzz input gives
// the line, the clock, the file name and the function name (names of any
// length, so the library's formatter and the fprintf path are both taken).
#include <gorv.h>

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <unistd.h>

namespace {

long long g_clock = 0;  // what time() returns, set from the input
FILE *g_stream = nullptr;

void fail(const char *what, const char *got, const char *want) {
  fprintf(stderr, "divergence: %s\n got: %s\nwant: %s\n", what, got, want);
  abort();
}

// Runs one header into the stream and returns what it wrote. A byte goes
// first, unflushed: on a stream already writing with room in its buffer the
// library formats the header itself (a fresh one takes fprintf's).
int written(int (*header)(FILE *, const char *, int, const char *), const char *file, int line,
            const char *func, char **out) {
  rewind(g_stream);
  if (ftruncate(fileno(g_stream), 0) != 0) abort();
  if (fputc('>', g_stream) != '>') abort();
  const int result = header(g_stream, file, line, func);
  const long size = ftell(g_stream) - 1;
  if (fseek(g_stream, 1, SEEK_SET) != 0) abort();
  *out = static_cast<char *>(calloc(static_cast<size_t>(size) + 1, 1));
  if (fread(*out, 1, static_cast<size_t>(size), g_stream) != static_cast<size_t>(size)) abort();
  return result;
}

}  // namespace

// The library reads its clock here.
extern "C" time_t time(time_t *out) {
  const time_t now = static_cast<time_t>(g_clock);
  if (out != nullptr) *out = now;
  return now;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_stream = tmpfile();
  return g_stream == nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 8) return 0;
  int32_t line;
  uint32_t clock;
  memcpy(&line, data, 4);
  memcpy(&clock, data + 4, 4);
  g_clock = static_cast<long long>(clock) * 3;  // past 32-bit seconds too
  // The rest: the file name, a NUL, the function name (embedded NULs cut).
  const char *rest = reinterpret_cast<const char *>(data + 8);
  const size_t rest_size = size - 8;
  const char *split = static_cast<const char *>(memchr(rest, 0, rest_size));
  const size_t file_size = split != nullptr ? static_cast<size_t>(split - rest) : rest_size;
  char *file = strndup(rest, file_size);
  char *func = split != nullptr ? strndup(split + 1, rest_size - file_size - 1) : strdup("");

  const int pid = static_cast<int>(getpid());
  const unsigned stamp = static_cast<unsigned>(g_clock & 0xfff);
  const size_t room = strlen(file) + strlen(func) + 128;
  char *want = static_cast<char *>(malloc(room));
  char *got = nullptr;

  int want_result = snprintf(want, room, "\033[1m\033[%d;%dm[%5d %-20s:%5d %16s()]:::\033[0m", 40,
                             31 + (pid & 7), pid, file, line, func);
  int result = written(__gorvprintf_info__, file, line, func, &got);
  if (strcmp(got, want) != 0) fail("__gorvprintf_info__ bytes", got, want);
  if (result != want_result) fail("__gorvprintf_info__ result", got, want);
  free(got);

  want_result = snprintf(want, room, "\033[1m\033[%d;%dm[%4u %5d %-20s:%5d %16s()]:::\033[0m", 40,
                         31 + (pid & 7), stamp, pid, file, line, func);
  result = written(__dbgprintf_info__, file, line, func, &got);
  if (strcmp(got, want) != 0) fail("__dbgprintf_info__ bytes", got, want);
  if (result != want_result) fail("__dbgprintf_info__ result", got, want);
  free(got);

  free(want);
  free(file);
  free(func);
  return 0;
}
