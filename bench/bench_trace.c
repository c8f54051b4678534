/* Trace headers against their limit, the calls they cannot avoid (getpid,
 * for the dbg header time too, and one fwrite of the same bytes), and
 * against an fprintf of their own format; on /dev/null, to streams as hosts
 * have them: fully buffered with the C library's own buffer (as stdout and
 * every fopened file), line-buffered (its own buffer too; the headers carry
 * no line feed, so it fills as the first), fully buffered in a caller's
 * 64 KiB, and unbuffered. Where the buffer ends matters: the C library's
 * buffer fills every few headers, the caller's rarely.
 *
 * usage: bench_trace [calls=200000] [rounds=15] [--threaded] [--previous LIBRARY]
 *   --threaded  with a second thread alive, as in a threaded host (stdio
 *               then locks each stream; musl only from then on)
 *   --previous  also the headers of another build of the library (say, the
 *               last release), side by side: lib / previous */
#define _GNU_SOURCE
#include <gorv.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "harness.h"

static const char kFile[] = "session_manager.c";
static const char kFunc[] = "handle_request";
enum { kLine = 4242 };

static long g_calls;
static FILE *g_stream;
static char g_plain[256], g_dbg[256]; /* the headers' bytes, for the limits */
static size_t g_plain_size, g_dbg_size;

typedef int (*header_fn)(FILE *, const char *, int, const char *);

static int fprintf_plain(FILE *out, const char *file, int line, const char *func) {
  const pid_t pid = getpid();
  return fprintf(out, "\033[1m\033[%d;%dm[%5d %-20s:%5d %16s()]:::\033[0m", 40,
                 31 + (pid & 7), pid, file, line, func);
}

static int fprintf_dbg(FILE *out, const char *file, int line, const char *func) {
  const pid_t pid = getpid();
  const unsigned stamp = (unsigned)(time(NULL) & 0xfff);
  return fprintf(out, "\033[1m\033[%d;%dm[%4u %5d %-20s:%5d %16s()]:::\033[0m", 40,
                 31 + (pid & 7), stamp, pid, file, line, func);
}

/* What no header can do without: the process id and the bytes' one write. */
static int limit_plain(FILE *out, const char *file, int line, const char *func) {
  volatile pid_t pid = getpid();
  (void)file, (void)line, (void)func, (void)pid;
  return (int)fwrite(g_plain, 1, g_plain_size, out);
}

static int limit_dbg(FILE *out, const char *file, int line, const char *func) {
  volatile pid_t pid = getpid();
  volatile time_t now = time(NULL);
  (void)file, (void)line, (void)func, (void)pid, (void)now;
  return (int)fwrite(g_dbg, 1, g_dbg_size, out);
}

static void repeat(void *arg) {
  const header_fn fn = *(const header_fn *)arg;
  long i;
  for (i = 0; i < g_calls; ++i) fn(g_stream, kFile, kLine, kFunc);
}

/* The second thread: waits until the pipe is closed. */
static void *idle_thread(void *fd) {
  char byte;
  while (read(*(int *)fd, &byte, 1) > 0) {
  }
  return NULL;
}

static size_t render(header_fn fn, char *out, size_t size) {
  FILE *f = fmemopen(out, size, "w");
  const int n = fn(f, kFile, kLine, kFunc);
  fclose(f);
  return n > 0 ? (size_t)n : 0;
}

int main(int argc, char **argv) {
  static char room[1 << 16];
  static header_fn fns[][4] = {{limit_plain, fprintf_plain, __gorvprintf_info__, NULL},
                               {limit_dbg, fprintf_dbg, __dbgprintf_info__, NULL}};
  static const char *const header_names[] = {"__gorvprintf_info__", "__dbgprintf_info__"};
  static const char *const stream_names[] = {"libc-buffer", "line-buffered", "caller-buffer",
                                             "unbuffered"};
  enum { kStreams = sizeof stream_names / sizeof stream_names[0] };
  char summary[2 * kStreams][300];
  FILE *streams[kStreams];
  const char *previous = NULL;
  int rounds = 15, threaded = 0, h, s, n = 0, i, positional = 0, idle[2] = {-1, -1};
  pthread_t second;
  g_calls = 200000;
  for (i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--threaded") == 0) threaded = 1;
    else if (strcmp(argv[i], "--previous") == 0 && i + 1 < argc) previous = argv[++i];
    else if (positional++ == 0) g_calls = atol(argv[i]);
    else rounds = atoi(argv[i]);
  }
  if (previous != NULL) {
    *(void **)&fns[0][3] = bench_previous(previous, "__gorvprintf_info__");
    *(void **)&fns[1][3] = bench_previous(previous, "__dbgprintf_info__");
  }
  if (threaded && (pipe(idle) != 0 || pthread_create(&second, NULL, idle_thread, &idle[0]) != 0)) {
    perror("second thread");
    return 2;
  }
  bench_pin_to_cpu(1);
  for (s = 0; s < kStreams; ++s) streams[s] = fopen("/dev/null", "we");
  setvbuf(streams[1], NULL, _IOLBF, 0);
  setvbuf(streams[2], room, _IOFBF, sizeof room);
  setvbuf(streams[3], NULL, _IONBF, 0);
  g_plain_size = render(__gorvprintf_info__, g_plain, sizeof g_plain);
  g_dbg_size = render(__dbgprintf_info__, g_dbg, sizeof g_dbg);

  printf("%ld calls per round, %d rounds, medians%s%s%s\n\n", g_calls, rounds,
         threaded ? ", a second thread alive" : "", previous ? ", previous: " : "",
         previous ? previous : "");
  for (h = 0; h < 2; ++h) {
    for (s = 0; s < kStreams; ++s) {
      struct bench_variant v[] = {
          {"limit (getpid + one fwrite)", repeat, (void *)&fns[h][0], 0, {0}},
          {"fprintf of the format", repeat, (void *)&fns[h][1], 0, {0}},
          {header_names[h], repeat, (void *)&fns[h][2], 0, {0}},
          {"previous", repeat, (void *)&fns[h][3], 0, {0}}};
      const int count = previous ? 4 : 3;
      int at;
      if (h == 1) v[0].name = "limit (getpid + time + one fwrite)";
      g_stream = streams[s];
      printf("%s, %s stream:\n", header_names[h], stream_names[s]);
      bench_compare(v, count, rounds, 0);
      at = snprintf(summary[n], sizeof summary[0],
                    "%-20s %-13s lib / limit %.3fx   lib / fprintf %.3fx", header_names[h],
                    stream_names[s],
                    bench_median(v[2].seconds, v[2].rounds) / bench_median(v[0].seconds, v[0].rounds),
                    bench_median(v[2].seconds, v[2].rounds) / bench_median(v[1].seconds, v[1].rounds));
      if (previous && at > 0 && (size_t)at < sizeof summary[0])
        snprintf(summary[n] + at, sizeof summary[0] - (size_t)at,
                 "   lib / previous %.3fx (paired %.3fx, spread %.3f)",
                 bench_median(v[2].seconds, v[2].rounds) / bench_median(v[3].seconds, v[3].rounds),
                 bench_paired_ratio(&v[2], &v[3]), bench_paired_spread(&v[2], &v[3]));
      ++n;
      printf("\n");
    }
  }
  printf("summary (ratios of medians):\n");
  for (h = 0; h < n; ++h) printf("  %s\n", summary[h]);
  for (s = 0; s < kStreams; ++s) fclose(streams[s]);
  if (threaded) {
    close(idle[1]);
    pthread_join(second, NULL);
  }
  return 0;
}
