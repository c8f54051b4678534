/* create_sessionID against the plain stdio form of the same work (its
 * limit: seed, draw, fopen the console for appending, fprintf the header
 * and the identifier, fclose) and, with --previous, another build of the
 * library side by side. The console is a stand-in, never the machine's: the
 * benchmark enters a private mount namespace whose /dev is a directory of
 * its own, where "console" is /dev/null bound over a file (a character
 * device, as a real console is), with --file a plain file, or with --fifo
 * a FIFO that a thread of the benchmark drains (where the call blocks
 * SIGPIPE around its write).
 *
 * usage: bench_session [calls=20000] [rounds=15] [--file | --fifo] [--previous LIBRARY] */
#define _GNU_SOURCE
#include <gorv.h>

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "harness.h"
#include "private_dev.h"

static volatile int g_sink;
static long g_calls = 20000;

typedef int (*session_fn)(void);

static void library_session(void *arg) {
  const session_fn fn = *(session_fn *)arg;
  long n;
  for (n = 0; n < g_calls; ++n) g_sink = fn();
}

/* What the call does, written with stdio alone. */
static void stdio_session(void *arg) {
  long n;
  (void)arg;
  for (n = 0; n < g_calls; ++n) {
    FILE *console;
    int id;
    srand((unsigned)time(NULL));
    id = rand() % 10000 + 2;
    console = fopen("/dev/console", "ae");
    if (console == NULL) continue;
    fprintf(console, "\033[1m\033[%d;%dm[%5d %-20s:%5d %16s()]:::\033[0m", 40, 31 + (getpid() & 7),
            (int)getpid(), "gorvtools.cpp", 251, "create_sessionID");
    fprintf(console, "session ID:%x\n", (unsigned)id);
    fclose(console);
    g_sink = id;
  }
}

/* Reads the FIFO console for ever, so its writes never wait. The reader
 * holds the FIFO open for writing too: its reads then wait for data instead
 * of meeting the end each time a call's writer closes. */
static void *drain(void *arg) {
  const int fd = *(const int *)arg;
  char chunk[65536];
  for (;;) (void)read(fd, chunk, sizeof chunk);
  return NULL;
}

int main(int argc, char **argv) {
  static session_fn lib = create_sessionID, previous_lib = NULL;
  struct bench_variant v[] = {{"stdio fopen, fprintf, fclose (limit)", stdio_session, NULL, 0, {0}},
                              {"create_sessionID", library_session, (void *)&lib, 0, {0}},
                              {"previous create_sessionID", library_session, (void *)&previous_lib, 0, {0}}};
  const char *previous = NULL, *why;
  char dir[] = "/tmp/gorv-bench-devXXXXXX", console[64];
  int rounds = 15, positional = 0, plain_file = 0, fifo = 0, a, fd, reader = -1;
  pthread_t drainer;
  pid_t child;
  for (a = 1; a < argc; ++a) {
    if (strcmp(argv[a], "--previous") == 0 && a + 1 < argc) previous = argv[++a];
    else if (strcmp(argv[a], "--file") == 0) plain_file = 1;
    else if (strcmp(argv[a], "--fifo") == 0) fifo = 1;
    else if (positional++ == 0) g_calls = atol(argv[a]);
    else rounds = atoi(argv[a]);
  }
  if (previous != NULL) *(void **)&previous_lib = bench_previous(previous, "create_sessionID");
  if (mkdtemp(dir) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  snprintf(console, sizeof console, "%s/console", dir);
  if (fifo) {
    if (mkfifo(console, 0600) != 0) {
      perror("mkfifo");
      return 2;
    }
  } else {
    fd = open(console, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  fflush(stdout);
  /* The namespace is a child's; the parent then removes the stand-in. */
  child = fork();
  if (child != 0) {
    int status = 1;
    if (child > 0) waitpid(child, &status, 0);
    unlink(console);
    rmdir(dir);
    return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 2;
  }
  why = enter_private_mount_namespace();
  if (why == NULL && !plain_file && !fifo && mount("/dev/null", console, NULL, MS_BIND, NULL) != 0)
    why = "cannot bind /dev/null over the stand-in console";
  if (why == NULL && mount(dir, "/dev", "none", MS_BIND, NULL) != 0) why = "cannot bind a directory over /dev";
  if (why != NULL) {
    /* Never the real console: without a stand-in there is no benchmark. */
    printf("skipped: %s\n", why);
    return 0;
  }
  if (fifo) {
    reader = open("/dev/console", O_RDWR | O_CLOEXEC);
    if (reader < 0 || pthread_create(&drainer, NULL, drain, &reader) != 0) {
      printf("skipped: no reader for the FIFO console\n");
      return 0;
    }
  }
  bench_pin_to_cpu(0);
  printf("console: a stand-in %s, %ld calls per round, %d rounds, medians\n",
         plain_file ? "plain file" : fifo ? "FIFO, drained" : "character device", g_calls, rounds);
  bench_compare(v, previous ? 3 : 2, rounds, 0);
  printf("create_sessionID / limit: %.3fx (medians), %.3fx (paired)\n",
         bench_median(v[1].seconds, v[1].rounds) / bench_median(v[0].seconds, v[0].rounds),
         bench_paired_ratio(&v[1], &v[0]));
  if (previous) bench_print_previous("create_sessionID", "limit", &v[1], &v[2], &v[0]);
  return 0;
}
