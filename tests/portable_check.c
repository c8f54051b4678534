/* Self-checking C host: the results that must not depend on the host's word
 * size or byte order. Runs natively and, cross-built, under qemu-user on a
 * big-endian 64-bit and a 32-bit target. Prints "N passed, N failed". */
#define _POSIX_C_SOURCE 200809L

#include <gorv.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static int passed, failed;

static void check(int ok, const char *what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    fprintf(stderr, "FAILED: %s\n", what);
  }
}

/* Word-wise, most significant byte first, zero-padded to 1024-byte blocks. */
static unsigned long reference_checksum(const unsigned char *data, size_t size) {
  unsigned long c = 0;
  size_t padded = (size + 1023) / 1024 * 1024, i, k;
  for (i = 0; i < padded; i += 4) {
    unsigned long word = 0;
    for (k = 0; k < 4; ++k) word = word << 8 | (i + k < size ? data[i + k] : 0u);
    c ^= word;
  }
  return c & 0xffffffffUL;
}

static unsigned long reversed(unsigned long c) {
  return (c >> 24 & 0xff) | (c >> 8 & 0xff00) | (c << 8 & 0xff0000) | (c << 24 & 0xff000000UL);
}

/* Runs calculate_CRC with standard output sent to `capture`. */
static int checksum_of(const char *path, const char *capture, char *out, size_t out_size) {
  int saved, fd, result;
  FILE *in;
  size_t got;
  fflush(stdout);
  saved = dup(1);
  fd = fileno(fopen(capture, "w"));
  dup2(fd, 1);
  close(fd);
  result = calculate_CRC(path);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  in = fopen(capture, "r");
  got = fread(out, 1, out_size - 1, in);
  out[got] = '\0';
  fclose(in);
  return result;
}

static void check_checksums(const char *dir) {
  static unsigned char data[1025];
  const struct {
    const char *name;
    const char *bytes;
    size_t size;
    unsigned long printed, result;
  } known[] = {{"empty", "", 0, 0, 0},
               {"abc", "abc", 3, 0x61626300UL, 0x00636261UL},
               {"abcd", "abcd", 4, 0x61626364UL, 0x64636261UL}};
  size_t sizes[] = {1024, 1025};
  char path[512], capture[512], out[1024], want[1024], what[256];
  size_t i;
  snprintf(path, sizeof path, "%s/data", dir);
  snprintf(capture, sizeof capture, "%s/stdout", dir);
  for (i = 0; i < sizeof data; ++i) data[i] = (unsigned char)(i * 7 + 3);

  for (i = 0; i < sizeof known / sizeof known[0] + 2; ++i) {
    const unsigned char *bytes;
    size_t size;
    unsigned long c, r;
    FILE *f = fopen(path, "wb");
    if (i < 3) {
      bytes = (const unsigned char *)known[i].bytes;
      size = known[i].size;
      c = known[i].printed;
      r = known[i].result;
      check(reference_checksum(bytes, size) == c, "reference agrees with the known vector");
    } else {
      bytes = data;
      size = sizes[i - 3];
      c = reference_checksum(bytes, size);
      r = reversed(c);
    }
    fwrite(bytes, 1, size, f);
    fclose(f);
    snprintf(what, sizeof what, "checksum of %lu bytes", (unsigned long)size);
    check((unsigned long)(unsigned)checksum_of(path, capture, out, sizeof out) == r, what);
    snprintf(want, sizeof want, "path = %s\ncalculate_CRC checksum = %lx\n", path, c);
    snprintf(what, sizeof what, "checksum lines for %lu bytes", (unsigned long)size);
    check(strcmp(out, want) == 0, what);
  }
}

static void check_trace_header(void) {
  char text[256], want[256];
  size_t got;
  int result;
  long pid = (long)getpid();
  FILE *f = tmpfile();
  result = __gorvprintf_info__(f, "main.c", 42, "main");
  rewind(f);
  got = fread(text, 1, sizeof text - 1, f);
  text[got] = '\0';
  fclose(f);
  snprintf(want, sizeof want, "\033[1m\033[40;%ldm[%5ld %s]:::\033[0m", 31 + (pid & 7), pid,
           "main.c              :   42             main()");
  check(strcmp(text, want) == 0, "trace header bytes");
  check(result == (int)strlen(want), "trace header result is the byte count");
}

static void check_runner(void) {
  char big[1100];
  int status = GORV_SYSTEM("exit %d", 3);
  check(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 3, "runner exit status");
  memset(big, ':', 1024);
  big[1024] = '\0';
  errno = 0;
  status = GORV_SYSTEM("%s", big);
  check(status == -1 && errno == E2BIG, "runner refuses 1024 characters");
}

int main(void) {
  char dir[] = "/tmp/gorv-portable-XXXXXX";
  char path[600];
  if (mkdtemp(dir) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  test();
  check_checksums(dir);
  check_trace_header();
  check_runner();
  snprintf(path, sizeof path, "%s/data", dir);
  remove(path);
  snprintf(path, sizeof path, "%s/stdout", dir);
  remove(path);
  rmdir(dir);
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
