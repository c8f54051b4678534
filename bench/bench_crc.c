/* calculate_CRC on a large file in the page cache, against the bare loop of
 * the same 1024-byte fread calls (its I/O floor: the goal is to be no
 * slower), a byte-at-a-time checksum of the same reads, and the system's
 * cksum command.
 *
 * usage: bench_crc [MiB=256] [rounds=15] [--previous LIBRARY]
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

static void bare_fread_loop(void *arg) {
  unsigned char block[1024];
  FILE *f = fopen(g_path, "rb");
  uint32_t touch = 0;
  (void)arg;
  memset(block, 0, sizeof block);
  fseeko(f, 0, SEEK_SET);
  while (fread(block, 1, sizeof block, f) > 0) touch += block[0];
  fclose(f);
  g_sink = touch;
}

/* The straightforward form: every word assembled from its bytes. */
static void bytewise_checksum(void *arg) {
  unsigned char block[1024];
  FILE *f = fopen(g_path, "rb");
  uint32_t c = 0;
  size_t got, i;
  (void)arg;
  memset(block, 0, sizeof block);
  while ((got = fread(block, 1, sizeof block, f)) > 0) {
    if (got < sizeof block) memset(block + got, 0, sizeof block - got);
    for (i = 0; i < sizeof block; i += 4)
      c ^= (uint32_t)block[i] << 24 | (uint32_t)block[i + 1] << 16 |
           (uint32_t)block[i + 2] << 8 | block[i + 3];
  }
  fclose(f);
  g_sink = c;
}

typedef int (*checksum_fn)(const char *);

/* calculate_CRC, this build's or another's (`arg`), writes two lines to
 * stdout; they go to /dev/null. */
static void library_checksum(void *arg) {
  const int saved = stdout_redirect(g_devnull);
  g_sink = (uint32_t)(*(checksum_fn *)arg)(g_path);
  stdout_restore(saved);
}

static void cksum_command(void *arg) {
  char command[600];
  (void)arg;
  snprintf(command, sizeof command, "cksum '%s' >/dev/null", g_path);
  if (system(command) != 0) g_sink = 0;
}

int main(int argc, char **argv) {
  static checksum_fn lib = calculate_CRC, previous_lib = NULL;
  const char *tmp = getenv("TMPDIR"), *previous = NULL;
  struct bench_variant v[] = {{"bare fread loop (floor)", bare_fread_loop, NULL, 0, {0}},
                              {"calculate_CRC", library_checksum, (void *)&lib, 0, {0}},
                              {"byte-at-a-time checksum", bytewise_checksum, NULL, 0, {0}},
                              {"cksum command", cksum_command, NULL, 0, {0}},
                              {"previous calculate_CRC", library_checksum, (void *)&previous_lib, 0, {0}}};
  uint64_t x = 88172645463325252ull, chunk[8192];
  long i, mib = 256;
  int rounds = 15, positional = 0, a;
  size_t k;
  FILE *f;
  for (a = 1; a < argc; ++a) {
    if (strcmp(argv[a], "--previous") == 0 && a + 1 < argc) previous = argv[++a];
    else if (positional++ == 0) mib = atol(argv[a]);
    else rounds = atoi(argv[a]);
  }
  if (previous != NULL) *(void **)&previous_lib = bench_previous(previous, "calculate_CRC");
  snprintf(g_path, sizeof g_path, "%s/gorv-bench-crc.bin", tmp && *tmp ? tmp : "/tmp");
  /* Pseudo-random content, written once, then read back into the cache. */
  f = fopen(g_path, "wb");
  for (i = 0; i < mib * 16; ++i) {
    for (k = 0; k < sizeof chunk / sizeof chunk[0]; ++k) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      chunk[k] = x;
    }
    fwrite(chunk, 1, sizeof chunk, f);
  }
  fclose(f);
  bench_pin_to_cpu(1);
  g_devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);

  printf("file: %ld MiB in the page cache, %d rounds, medians\n", mib, rounds);
  bench_compare(v, previous ? 5 : 4, rounds, (double)mib * 1024 * 1024);
  printf("calculate_CRC / floor: %.3fx (medians), %.3fx (paired)   calculate_CRC / cksum: %.3fx\n",
         bench_median(v[1].seconds, v[1].rounds) / bench_median(v[0].seconds, v[0].rounds),
         bench_paired_ratio(&v[1], &v[0]),
         bench_median(v[1].seconds, v[1].rounds) / bench_median(v[3].seconds, v[3].rounds));
  if (previous)
    printf("calculate_CRC / previous: %.3fx (medians), %.3fx (paired); previous / floor: %.3fx\n",
           bench_median(v[1].seconds, v[1].rounds) / bench_median(v[4].seconds, v[4].rounds),
           bench_paired_ratio(&v[1], &v[4]),
           bench_median(v[4].seconds, v[4].rounds) / bench_median(v[0].seconds, v[0].rounds));
  close(g_devnull);
  remove(g_path);
  return 0;
}
