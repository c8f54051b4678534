/* A tiny side-by-side timing harness: variants run interleaved in rounds so
 * that drift in the machine's state hits all of them alike; medians only.
 * C, so the benchmarks build on every host, musl's included; C++ uses it
 * too. Needs _GNU_SOURCE (CPU affinity) before the first system header. */
#ifndef GORV_BENCH_HARNESS_H
#define GORV_BENCH_HARNESS_H

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define BENCH_MAX_ROUNDS 101

static inline double bench_now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Keeps the calling thread on one core, only where the caller asks for it
 * (GORV_BENCH_PIN=N): migrations between cores can swamp differences of a
 * few percent. The core is the (N + `cpu`)th (modulo) of those the thread
 * may run on already, so a caller's own affinity (taskset) is never left.
 * Unasked, the affinity is the caller's, untouched. */
static inline void bench_pin_to_cpu(int cpu) {
  cpu_set_t allowed, one;
  int c, seen = 0, count, base;
  const char *asked = getenv("GORV_BENCH_PIN");
  if (asked == NULL || *asked == '\0') return;
  base = atoi(asked);
  if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0) return;
  count = CPU_COUNT(&allowed);
  if (count < 2) return;
  for (c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &allowed) || seen++ != (base + cpu) % count) continue;
    CPU_ZERO(&one);
    CPU_SET(c, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    return;
  }
}

struct bench_variant {
  const char *name;
  void (*run)(void *arg);
  void *arg;
  int rounds;
  double seconds[BENCH_MAX_ROUNDS];
};

static inline int bench_compare_doubles(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static inline double bench_median(const double *values, int n) {
  double sorted[BENCH_MAX_ROUNDS];
  if (n <= 0) return 0;
  memcpy(sorted, values, sizeof(double) * (size_t)n);
  qsort(sorted, (size_t)n, sizeof sorted[0], bench_compare_doubles);
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

/* Median over the rounds of the ratio of `a` to `b` in the same round
 * (pairs from one round share the machine's state of the moment). */
static inline double bench_paired_ratio(const struct bench_variant *a,
                                        const struct bench_variant *b) {
  double ratios[BENCH_MAX_ROUNDS];
  int r;
  for (r = 0; r < a->rounds; ++r) ratios[r] = a->seconds[r] / b->seconds[r];
  return bench_median(ratios, a->rounds);
}

/* How far the paired ratios of `a` to `b` spread over the rounds: half the
 * distance between their first and third quartiles. A ratio is only told
 * apart from 1 by more than this. */
static inline double bench_paired_spread(const struct bench_variant *a,
                                         const struct bench_variant *b) {
  double ratios[BENCH_MAX_ROUNDS];
  int r;
  const int n = a->rounds;
  if (n < 2) return 0;
  for (r = 0; r < n; ++r) ratios[r] = a->seconds[r] / b->seconds[r];
  qsort(ratios, (size_t)n, sizeof ratios[0], bench_compare_doubles);
  return (ratios[(3 * (n - 1)) / 4] - ratios[(n - 1) / 4]) / 2;
}

/* The line the release comparison reads: `now` against `previous` (medians,
 * paired, and the paired ratios' spread), and `previous` against `base`,
 * the `base_word` ("limit" or "floor"). */
static inline void bench_print_previous(const char *name, const char *base_word,
                                        const struct bench_variant *now,
                                        const struct bench_variant *previous,
                                        const struct bench_variant *base) {
  printf("%s / previous: %.3fx (medians), %.3fx (paired); previous / %s: %.3fx (paired); spread %.3f\n",
         name, bench_median(now->seconds, now->rounds) / bench_median(previous->seconds, previous->rounds),
         bench_paired_ratio(now, previous), base_word, bench_paired_ratio(previous, base),
         bench_paired_spread(now, previous));
}

/* Runs every variant once per round (after one warm-up round) and prints the
 * median time of each, its throughput for `bytes` (0: none), the ratio of its
 * median to the first variant's and the median of its paired ratios. */
static inline void bench_compare(struct bench_variant *v, int count, int rounds, double bytes) {
  int i, r;
  if (rounds > BENCH_MAX_ROUNDS) rounds = BENCH_MAX_ROUNDS;
  for (i = 0; i < count; ++i) v[i].run(v[i].arg);
  for (r = 0; r < rounds; ++r) {
    for (i = 0; i < count; ++i) {
      const double t0 = bench_now();
      v[i].run(v[i].arg);
      v[i].seconds[r] = bench_now() - t0;
      v[i].rounds = r + 1;
    }
  }
  printf("%-34s %10s %8s %8s %12s\n", "variant", "median ms", "MB/s", "ratio", "paired ratio");
  for (i = 0; i < count; ++i) {
    const double m = bench_median(v[i].seconds, v[i].rounds);
    const double base = bench_median(v[0].seconds, v[0].rounds);
    printf("%-34s %10.2f %8.0f %7.3fx %11.3fx\n", v[i].name, m * 1e3, bytes > 0 ? bytes / m / 1e6 : 0,
           m / base, bench_paired_ratio(&v[i], &v[0]));
  }
}

/* The export `name` of another build of the library, the shared object at
 * `path` (say, the last release), loaded beside this one's; exits with why
 * when it cannot. */
static inline void *bench_previous(const char *path, const char *name) {
  void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL), *fn;
  if (lib == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    exit(2);
  }
  fn = dlsym(lib, name);
  if (fn == NULL) {
    fprintf(stderr, "%s has no %s\n", path, name);
    exit(2);
  }
  return fn;
}

#endif /* GORV_BENCH_HARNESS_H */
