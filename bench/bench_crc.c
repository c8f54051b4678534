/* calculate_CRC on a file in the page cache, against the bare loop of the
 * same 1024-byte fread calls (its I/O floor: the goal is to be no slower), a
 * byte-at-a-time checksum of the same reads, and, for files of a MiB or
 * more, the system's cksum command. A small file is checksummed over and
 * over in each round (some 64 MiB in all), so that opening it weighs as it
 * does for a host.
 *
 * usage: bench_crc [SIZE=256] [rounds=15] [--previous LIBRARY]
 *   SIZE        MiB, or with a K or M suffix, KiB or MiB
 *   --previous  also the checksum of another build of the library (say,
 *               the last release), side by side: lib / previous */
#define _GNU_SOURCE
#include <gorv.h>

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "check_support.h"
#include "harness.h"

static volatile uint32_t g_sink;
static char g_path[512];
static int g_devnull = -1;
static long g_repeats = 1;  /* calls per round */

static void bare_fread_loop(void *arg) {
  unsigned char block[1024];
  uint32_t touch = 0;
  long n;
  (void)arg;
  memset(block, 0, sizeof block);
  for (n = 0; n < g_repeats; ++n) {
    FILE *f = fopen(g_path, "rb");
    while (fread(block, 1, sizeof block, f) > 0) touch += block[0];
    fclose(f);
  }
  g_sink = touch;
}

/* The straightforward form: every word assembled from its bytes. */
static void bytewise_checksum(void *arg) {
  unsigned char block[1024];
  uint32_t c = 0;
  size_t got, i;
  long n;
  (void)arg;
  memset(block, 0, sizeof block);
  for (n = 0; n < g_repeats; ++n) {
    FILE *f = fopen(g_path, "rb");
    while ((got = fread(block, 1, sizeof block, f)) > 0) {
      if (got < sizeof block) memset(block + got, 0, sizeof block - got);
      for (i = 0; i < sizeof block; i += 4)
        c ^= (uint32_t)block[i] << 24 | (uint32_t)block[i + 1] << 16 |
             (uint32_t)block[i + 2] << 8 | block[i + 3];
    }
    fclose(f);
  }
  g_sink = c;
}

typedef int (*checksum_fn)(const char *);

/* calculate_CRC, this build's or another's (`arg`), writes two lines to
 * stdout; they go to /dev/null. */
static void library_checksum(void *arg) {
  const int saved = stdout_redirect(g_devnull);
  long n;
  for (n = 0; n < g_repeats; ++n) g_sink = (uint32_t)(*(checksum_fn *)arg)(g_path);
  stdout_restore(saved);
}

static void cksum_command(void *arg) {
  char command[600];
  (void)arg;
  snprintf(command, sizeof command, "cksum '%s' >/dev/null", g_path);
  if (system(command) != 0) g_sink = 0;
}

/* A size in bytes: MiB, or KiB or MiB with a K or M suffix. */
static long parse_size(const char *text) {
  char *end;
  const long n = strtol(text, &end, 10);
  return *end == 'K' || *end == 'k' ? n * 1024 : n * 1024 * 1024;
}

int main(int argc, char **argv) {
  static checksum_fn lib = calculate_CRC, previous_lib = NULL;
  const char *tmp = getenv("TMPDIR"), *previous = NULL;
  struct bench_variant v[] = {{"bare fread loop (floor)", bare_fread_loop, NULL, 0, {0}},
                              {"calculate_CRC", library_checksum, (void *)&lib, 0, {0}},
                              {"byte-at-a-time checksum", bytewise_checksum, NULL, 0, {0}},
                              {"previous calculate_CRC", library_checksum, (void *)&previous_lib, 0, {0}},
                              {"cksum command", cksum_command, NULL, 0, {0}}};
  uint64_t x = 88172645463325252ull, chunk[8192];
  long size = 256L * 1024 * 1024, left;
  int rounds = 15, positional = 0, a, count;
  size_t k;
  FILE *f;
  for (a = 1; a < argc; ++a) {
    if (strcmp(argv[a], "--previous") == 0 && a + 1 < argc) previous = argv[++a];
    else if (positional++ == 0) size = parse_size(argv[a]);
    else rounds = atoi(argv[a]);
  }
  if (size <= 0) size = 1024;
  g_repeats = size >= (64L << 20) ? 1 : (64L << 20) / size;
  if (previous != NULL) *(void **)&previous_lib = bench_previous(previous, "calculate_CRC");
  snprintf(g_path, sizeof g_path, "%s/gorv-bench-crc-%ld.bin", tmp && *tmp ? tmp : "/tmp", (long)getpid());
  /* Pseudo-random content, written once, then read back into the cache. */
  f = fopen(g_path, "wb");
  for (left = size; left > 0; left -= (long)sizeof chunk) {
    for (k = 0; k < sizeof chunk / sizeof chunk[0]; ++k) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      chunk[k] = x;
    }
    fwrite(chunk, 1, left < (long)sizeof chunk ? (size_t)left : sizeof chunk, f);
  }
  fclose(f);
  bench_pin_to_cpu(0);
  g_devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);

  /* The previous build, where given, then the command (a process per call:
   * for large files only). */
  count = previous ? 4 : 3;
  if (g_repeats == 1 && size >= (1L << 20)) {
    if (!previous) v[3] = v[4];
    ++count;
  }
  printf("file: %ld KiB in the page cache, %ld calls per round, %d rounds, medians\n", size / 1024,
         g_repeats, rounds);
  bench_compare(v, count, rounds, (double)size * (double)g_repeats);
  printf("calculate_CRC / floor: %.3fx (medians), %.3fx (paired)\n",
         bench_median(v[1].seconds, v[1].rounds) / bench_median(v[0].seconds, v[0].rounds),
         bench_paired_ratio(&v[1], &v[0]));
  if (previous) bench_print_previous("calculate_CRC", "floor", &v[1], &v[3], &v[0]);
  close(g_devnull);
  remove(g_path);
  return 0;
}
