/* The exports the other benchmarks leave out, each against its limit (the
 * same work written with the C library alone) and, with --previous, another
 * build of the library side by side:
 *   gorvrecv      a datagram waiting on a unix socket: send, then receive
 *                 (limit: send, clear the buffer, recv)
 *   gorvlog       one record (limit: openlog, syslog, closelog)
 *   __gorvsytem   the command "true" (limit: snprintf, then system)
 *   test          a call (limit: an empty function of this program's)
 * The log is a stand-in, never the machine's: the benchmark enters a
 * private mount namespace whose /dev is a directory of its own holding a
 * datagram socket "log" that a thread drains; where there is none, gorvlog
 * is skipped, saying why.
 *
 * usage: bench_exports [calls=20000] [rounds=15] [--previous LIBRARY]
 *   calls  per round; __gorvsytem makes a hundredth of them (at least 10),
 *          test a hundred times as many */
#define _GNU_SOURCE
#include <gorv.h>

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "harness.h"
#include "private_dev.h"

static volatile int g_sink;
static long g_calls = 20000;
static int g_pair[2] = {-1, -1}; /* the receiving end, then the sender */

typedef int (*recv_fn)(int *, void *, int);
typedef void (*log_fn)(const char *, const char *);
typedef int (*system_fn)(const char *, int, const char *, const char *, ...);
typedef void (*test_fn)(void);

/* Each variant's function: this build's, the previous one's, or NULL for
 * the limit. */
struct exports {
  recv_fn recv;
  log_fn log;
  system_fn system;
  test_fn test;
};

static void run_recv(void *arg) {
  const recv_fn fn = ((const struct exports *)arg)->recv;
  char buf[256];
  long n;
  for (n = 0; n < g_calls; ++n) {
    if (send(g_pair[1], "a datagram of some bytes", 24, 0) != 24) abort();
    if (fn != NULL) {
      g_sink = fn(&g_pair[0], buf, (int)sizeof buf);
    } else {
      memset(buf, 0, sizeof buf);
      g_sink = (int)recv(g_pair[0], buf, sizeof buf, 0);
    }
  }
}

static void run_log(void *arg) {
  const log_fn fn = ((const struct exports *)arg)->log;
  long n;
  for (n = 0; n < g_calls; ++n) {
    if (fn != NULL) {
      fn("gorv-bench", "one informational record");
    } else {
      openlog("gorv-bench", LOG_PID, LOG_USER);
      syslog(LOG_INFO, "%s\n", "one informational record");
      closelog();
    }
  }
}

static void run_system(void *arg) {
  const system_fn fn = ((const struct exports *)arg)->system;
  const long calls = g_calls / 100 < 10 ? 10 : g_calls / 100;
  char command[1024];
  long n;
  for (n = 0; n < calls; ++n) {
    if (fn != NULL) {
      g_sink = fn(__FILE__, __LINE__, __func__, "%s", "true");
    } else {
      snprintf(command, sizeof command, "%s", "true");
      g_sink = system(command);
    }
  }
}

/* The limit of a call that does nothing: a call that does nothing, kept
 * out of line. */
__attribute__((noinline)) static void empty(void) { __asm__ volatile(""); }

static void run_test(void *arg) {
  test_fn volatile fn = ((const struct exports *)arg)->test;
  long n;
  if (fn == NULL) fn = empty;
  for (n = 0; n < g_calls * 100; ++n) fn();
}

/* Drains the stand-in log socket, so the records never back up. */
static void *drain(void *arg) {
  char record[1024];
  const int fd = *(const int *)arg;
  while (recv(fd, record, sizeof record, 0) >= 0) continue;
  return NULL;
}

/* A datagram socket at dir/log, as a log daemon would have, or -1. */
static int stand_in_log(const char *dir) {
  struct sockaddr_un addr;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s/log", dir);
  if (bind(fd, (struct sockaddr *)&addr, sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/* One export's variants, compared, and its two ratio lines. */
static void compare(const char *name, void (*run)(void *), struct exports *lib, struct exports *previous,
                    struct exports *limit, int rounds) {
  struct bench_variant v[3];
  char labels[3][64];
  memset(v, 0, sizeof v);
  snprintf(labels[0], sizeof labels[0], "%s (limit)", name);
  snprintf(labels[1], sizeof labels[1], "%s", name);
  snprintf(labels[2], sizeof labels[2], "previous %s", name);
  v[0].name = labels[0], v[0].run = run, v[0].arg = limit;
  v[1].name = labels[1], v[1].run = run, v[1].arg = lib;
  v[2].name = labels[2], v[2].run = run, v[2].arg = previous;
  printf("\n%s:\n", name);
  bench_compare(v, previous ? 3 : 2, rounds, 0);
  printf("%s / limit: %.3fx (medians), %.3fx (paired)\n", name,
         bench_median(v[1].seconds, v[1].rounds) / bench_median(v[0].seconds, v[0].rounds),
         bench_paired_ratio(&v[1], &v[0]));
  if (previous) bench_print_previous(name, "limit", &v[1], &v[2], &v[0]);
}

int main(int argc, char **argv) {
  struct exports lib = {gorvrecv, gorvlog, __gorvsytem, test}, previous_lib, limit;
  const char *previous = NULL, *why;
  char dir[] = "/tmp/gorv-bench-logXXXXXX", path[64];
  int rounds = 15, positional = 0, a, log = -1, status = 1;
  pthread_t drainer;
  pid_t child;
  memset(&limit, 0, sizeof limit);
  for (a = 1; a < argc; ++a) {
    if (strcmp(argv[a], "--previous") == 0 && a + 1 < argc) previous = argv[++a];
    else if (positional++ == 0) g_calls = atol(argv[a]);
    else rounds = atoi(argv[a]);
  }
  if (g_calls <= 0) g_calls = 1;
  if (previous != NULL) {
    *(void **)&previous_lib.recv = bench_previous(previous, "gorvrecv");
    *(void **)&previous_lib.log = bench_previous(previous, "gorvlog");
    *(void **)&previous_lib.system = bench_previous(previous, "__gorvsytem");
    *(void **)&previous_lib.test = bench_previous(previous, "test");
  }
  if (mkdtemp(dir) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  fflush(stdout);
  /* The namespace is a child's; the parent then removes the stand-in. */
  child = fork();
  if (child != 0) {
    if (child > 0) waitpid(child, &status, 0);
    snprintf(path, sizeof path, "%s/log", dir);
    unlink(path);
    rmdir(dir);
    return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 2;
  }
  bench_pin_to_cpu(0);
  printf("%ld calls per round (__gorvsytem %ld, test %ld), %d rounds, medians\n", g_calls,
         g_calls / 100 < 10 ? 10 : g_calls / 100, g_calls * 100, rounds);
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, g_pair) != 0) {
    perror("socketpair");
    return 2;
  }
  compare("gorvrecv", run_recv, &lib, previous ? &previous_lib : NULL, &limit, rounds);
  compare("__gorvsytem", run_system, &lib, previous ? &previous_lib : NULL, &limit, rounds);
  compare("test", run_test, &lib, previous ? &previous_lib : NULL, &limit, rounds);
  why = enter_private_mount_namespace();
  if (why == NULL && (log = stand_in_log(dir)) < 0) why = "cannot bind a stand-in log socket";
  if (why == NULL && mount(dir, "/dev", "none", MS_BIND, NULL) != 0) why = "cannot bind a directory over /dev";
  if (why == NULL && pthread_create(&drainer, NULL, drain, &log) != 0) why = "no thread to drain the log";
  /* Never the real log: without a stand-in, no gorvlog benchmark. */
  if (why != NULL) {
    printf("\ngorvlog skipped: %s\n", why);
    return 0;
  }
  compare("gorvlog", run_log, &lib, previous ? &previous_lib : NULL, &limit, rounds);
  fflush(stdout);
  _exit(0); /* the drain thread blocks in its receive: leave it there */
}
