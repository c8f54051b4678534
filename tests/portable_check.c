/* Self-checking C host: the results that must not depend on the host's word
 * size, byte order or C library. Runs natively and, cross-built, natively or
 * under qemu-user. Prints "N passed, N failed" (and why a row was skipped).
 *
 * usage: gorv-portable-check [--large-file]
 *   --large-file  also checksum a sparse file past 4 GiB (native hosts)
 *
 * This program supplies its own time(), so the library reads a clock set
 * here: a date in 2040, past the end of 32-bit seconds. */
#define _GNU_SOURCE
/* Large offsets for this program's own file calls. Not 64-bit time: its
 * time() below must stay the C library's 32-bit one where there is one. */
#define _FILE_OFFSET_BITS 64

#include <gorv.h>

#include "cancel_cases.h"
#include "check_support.h"
#include "private_dev.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* 2040-01-01 00:00:00 UTC. */
#define CLOCK_2040 2208988800LL

/* Fails as a C library's 32-bit time() does past 2038. */
time_t time(time_t *out) {
  const long long now = CLOCK_2040;
  if ((long long)(time_t)now != now) {
    errno = EOVERFLOW;
    return (time_t)-1;
  }
  if (out != NULL) *out = (time_t)now;
  return (time_t)now;
}

#if defined(__GLIBC__) && defined(__TIMESIZE) && __TIMESIZE == 32
/* What a 32-bit library built with 64-bit time calls instead. */
long long __time64(long long *out);
long long __time64(long long *out) {
  if (out != NULL) *out = CLOCK_2040;
  return CLOCK_2040;
}
#endif

/* The console's stand-in is reached through these: an open of
 * "/dev/console" lands there while one is set (see private_dev.h). Both
 * symbols, whatever the headers make of open under 64-bit offsets. */
PRIVATE_DEV_OPEN(portable_open, "open", (void)0, (void)0)
PRIVATE_DEV_OPEN(portable_open64, "open64", (void)0, (void)0)

static int passed, failed;


static void check(int ok, const char *what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    fprintf(stderr, "FAILED: %s\n", what);
  }
}

/* All of `f` from its start, NUL-terminated, as much as fits `out`. */
static void read_text(FILE *f, char *out, size_t out_size) {
  size_t got;
  rewind(f);
  got = fread(out, 1, out_size - 1, f);
  out[got] = '\0';
}

/* The same for the file at `path` ("" when it cannot be opened). */
static void read_file_text(const char *path, char *out, size_t out_size) {
  FILE *f = fopen(path, "r");
  out[0] = '\0';
  if (f == NULL) return;
  read_text(f, out, out_size);
  fclose(f);
}

typedef int (*header_fn)(FILE *, const char *, int, const char *);

/* Writes one header to a fresh stream; returns its result, bytes in `out`. */
static int header_written(header_fn header, int line, char *out, size_t out_size) {
  FILE *f = tmpfile();
  const int result = header(f, "main.c", line, "main");
  read_text(f, out, out_size);
  fclose(f);
  return result;
}

/* Runs calculate_CRC with standard output sent to `capture`. */
static int checksum_of(const char *path, const char *capture, char *out, size_t out_size) {
  const int fd = open(capture, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int saved = stdout_redirect(fd);
  const int result = calculate_CRC(path);
  stdout_restore(saved);
  if (fd >= 0) close(fd);
  read_file_text(capture, out, out_size);
  return result;
}

static void check_checksums(const char *dir) {
  /* Bytes that never repeat in step with a block or a lane, so every word
   * of every accumulator carries data of its own and a fold that loses one
   * changes the checksum. */
  static unsigned char data[3 * 1024 + 5];
  uint32_t state = 0x9e3779b9u;
  const struct {
    const char *name;
    const char *bytes;
    size_t size;
    unsigned long printed, result;
  } known[] = {{"empty", "", 0, 0, 0},
               {"abc", "abc", 3, 0x61626300UL, 0x00636261UL},
               {"abcd", "abcd", 4, 0x61626364UL, 0x64636261UL}};
  size_t sizes[] = {1024, 1025, sizeof data};
  char path[512], capture[512], out[1024], want[1024], what[256];
  size_t i;
  snprintf(path, sizeof path, "%s/data", dir);
  snprintf(capture, sizeof capture, "%s/stdout", dir);
  for (i = 0; i < sizeof data; ++i) {
    state ^= state << 13; /* xorshift32 */
    state ^= state >> 17;
    state ^= state << 5;
    data[i] = (unsigned char)(state >> 24);
  }

  for (i = 0; i < sizeof known / sizeof known[0] + sizeof sizes / sizeof sizes[0]; ++i) {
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
      r = reversed_bytes((uint32_t)c);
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

/* A sparse file past 4 GiB: holes, then a few bytes at its end. Only those
 * bytes count: each lands in its word by its offset in the file. */
static void check_large_file(const char *dir) {
  static const unsigned char tail[] = {0xde, 0xad, 0xbe, 0xef, 0x42};
  const long long size = (4LL << 30) + 4096 + 3; /* the tail straddles a word */
  const long long at = size - (long long)sizeof tail;
  char path[512], capture[512], out[1024], want[1024];
  unsigned long c = 0;
  size_t i;
  int fd;
  snprintf(path, sizeof path, "%s/large", dir);
  snprintf(capture, sizeof capture, "%s/stdout", dir);
  fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, (off_t)at) != 0 || pwrite(fd, tail, sizeof tail, (off_t)at) != (ssize_t)sizeof tail) {
    check(0, "creating a sparse file past 4 GiB");
    if (fd >= 0) close(fd);
    remove(path);
    return;
  }
  close(fd);
  for (i = 0; i < sizeof tail; ++i)
    c ^= (unsigned long)tail[i] << (8 * (3 - (unsigned)((at + (long long)i) % 4)));
  c &= 0xffffffffUL;
  check((unsigned long)(unsigned)checksum_of(path, capture, out, sizeof out) == reversed_bytes((uint32_t)c),
        "checksum of a file past 4 GiB");
  snprintf(want, sizeof want, "path = %s\ncalculate_CRC checksum = %lx\n", path, c);
  check(strcmp(out, want) == 0, "checksum lines for a file past 4 GiB");
  remove(path);
}

static void check_trace_header(void) {
  char text[256], want[256];
  const long pid = (long)getpid();
  const int result = header_written(__gorvprintf_info__, 42, text, sizeof text);
  snprintf(want, sizeof want, "\033[1m\033[40;%ldm[%5ld %s]:::\033[0m", 31 + (pid & 7), pid,
           "main.c              :   42             main()");
  check(strcmp(text, want) == 0, "trace header bytes");
  check(result == (int)strlen(want), "trace header result is the byte count");
}

/* A stream of `size` bytes of room in `mode`, with its error flag set
 * first when `in_error` (a read from a write-only stream sets it). */
static FILE *short_stream(char *room, size_t size, int mode, int in_error) {
  FILE *f = fmemopen(room, size, "w");
  if (f == NULL) return NULL;
  setvbuf(f, NULL, mode, 0);
  if (in_error && (fgetc(f) != EOF || !ferror(f))) {
    fclose(f);
    return NULL;
  }
  return f;
}

/* On a stream whose writes come up short, the header gives what fprintf of
 * its format gives on this C library (glibc: -1; musl: the full count
 * unless its own call failed), for each room from nothing to enough, each
 * buffering mode, and with the stream's error flag clear or already set. */
static void check_short_writes(void) {
  static const int modes[] = {_IONBF, _IOLBF, _IOFBF};
  const long pid = (long)getpid();
  char room[128];
  size_t size, m;
  int bad, in_error;
  for (in_error = 0; in_error <= 1; ++in_error) {
    bad = 0;
    for (m = 0; m < sizeof modes / sizeof modes[0]; ++m) {
      for (size = 1; size < sizeof room; size += 7) {
        FILE *lib = short_stream(room, size, modes[m], in_error);
        FILE *ref;
        int got, want;
        if (lib == NULL) {
          bad = 1;
          fprintf(stderr, "room %lu, mode %d: no such stream\n", (unsigned long)size, modes[m]);
          continue;
        }
        got = __gorvprintf_info__(lib, "main.c", 42, "main");
        fclose(lib);
        ref = short_stream(room, size, modes[m], in_error);
        want = fprintf(ref, "\033[1m\033[%d;%dm[%5d %-20s:%5d %16s()]:::\033[0m", 40,
                       (int)(31 + (pid & 7)), (int)pid, "main.c", 42, "main");
        fclose(ref);
        if (got != want) {
          bad = 1;
          fprintf(stderr, "room %lu, mode %d%s: header gave %d, fprintf %d\n",
                  (unsigned long)size, modes[m], in_error ? ", already in error" : "", got, want);
        }
      }
    }
    check(!bad, in_error ? "header result equals fprintf's on short writes, stream in error"
                         : "header result equals fprintf's on short writes");
  }
}

/* A custom stream's sink: it takes at most `largest` bytes a write and
 * `budget` bytes in all, then fails every write of something (musl's
 * stdio also writes nothing at times, to flush). */
struct sink {
  char got[1024];
  size_t size, budget, largest;
};

static ssize_t sink_write(void *cookie, const char *bytes, size_t size) {
  struct sink *s = (struct sink *)cookie;
  if (size == 0) return 0;
  if (s->budget == 0) {
    errno = EIO;
    return -1;
  }
  if (size > s->largest) size = s->largest;
  if (size > s->budget) size = s->budget;
  if (size > sizeof s->got - s->size) size = sizeof s->got - s->size;
  memcpy(s->got + s->size, bytes, size);
  s->size += size;
  s->budget -= size;
  return (ssize_t)size;
}

static FILE *sink_stream(struct sink *s, size_t budget, size_t largest, int mode) {
  cookie_io_functions_t io;
  FILE *f;
  memset(s, 0, sizeof *s);
  memset(&io, 0, sizeof io);
  s->budget = budget;
  s->largest = largest;
  io.write = sink_write;
  f = fopencookie(s, "w", io);
  if (f != NULL) setvbuf(f, NULL, mode, 0);
  return f;
}

/* On a custom stream, beside fprintf of the format into a twin sink, for
 * every buffering mode, byte budget and largest write: the header never
 * reports success where fprintf reports failure, and never delivers fewer
 * bytes than fprintf does (a short count is followed by the rest). A short
 * header and one with names past the header's buffer. */
static void check_custom_streams(void) {
  static const int modes[] = {_IONBF, _IOLBF, _IOFBF};
  static const size_t budgets[] = {0, 1, 9, 40, 71, 72, 500};
  static const size_t largest[] = {1, 7, 64, 1024};
  static char long_name[301];
  const long pid = (long)getpid();
  const char *files[2];
  size_t m, b, l, n;
  int bad = 0;
  memset(long_name, 'f', sizeof long_name - 1);
  files[0] = "main.c";
  files[1] = long_name;
  for (n = 0; n < 2; ++n)
    for (m = 0; m < sizeof modes / sizeof modes[0]; ++m)
      for (b = 0; b < sizeof budgets / sizeof budgets[0]; ++b)
        for (l = 0; l < sizeof largest / sizeof largest[0]; ++l) {
          struct sink lib, ref;
          FILE *f = sink_stream(&lib, budgets[b], largest[l], modes[m]);
          FILE *g = sink_stream(&ref, budgets[b], largest[l], modes[m]);
          int got, want;
          if (f == NULL || g == NULL) {
            bad = 1;
            fprintf(stderr, "no custom stream here\n");
            if (f != NULL) fclose(f);
            if (g != NULL) fclose(g);
            continue;
          }
          got = __gorvprintf_info__(f, files[n], 42, "main");
          want = fprintf(g, "\033[1m\033[%d;%dm[%5d %-20s:%5d %16s()]:::\033[0m", 40,
                         (int)(31 + (pid & 7)), (int)pid, files[n], 42, "main");
          fclose(f);
          fclose(g);
          if ((want < 0 && got >= 0) || lib.size < ref.size ||
              memcmp(lib.got, ref.got, ref.size) != 0) {
            bad = 1;
            fprintf(stderr,
                    "%s header, mode %d, budget %lu, largest write %lu: header gave %d and "
                    "delivered %lu bytes, fprintf %d and %lu\n",
                    n ? "long" : "short", modes[m], (unsigned long)budgets[b],
                    (unsigned long)largest[l], got, (unsigned long)lib.size, want,
                    (unsigned long)ref.size);
          }
        }
  check(!bad, "header on custom streams: no success where fprintf fails, no fewer bytes");
}

#if !GORV_CLOCK_ENDS_2038
/* The dbg header's stamp from the 2040 clock. */
static void check_stamp_past_2038(void) {
  char text[256], want[256];
  const long pid = (long)getpid();
  header_written(__dbgprintf_info__, 7, text, sizeof text);
  snprintf(want, sizeof want, "\033[1m\033[40;%ldm[%4u %5ld %s]:::\033[0m", 31 + (pid & 7),
           (unsigned)(CLOCK_2040 & 0xfff), pid, "main.c              :    7             main()");
  check(strcmp(text, want) == 0, "dbg header time stamp in 2040");
}

/* The identifier of a 2040 second, and its console line, in a child whose
 * console is a file of the check's, the redirect proven first: the
 * machine's console is never touched. */
static void check_session_past_2038(const char *dir) {
  char console[512], text[256], want[256];
  int report[2], status = 0, want_id, got_id = 0;
  const char *why = NULL;
  pid_t child;
  FILE *f;
  size_t got;
  srand((unsigned)CLOCK_2040);
  want_id = rand() % 10000 + 2;
  snprintf(console, sizeof console, "%s/console", dir);
  f = fopen(console, "w");
  fclose(f);
  if (pipe(report) != 0) {
    check(0, "pipe");
    return;
  }
  fflush(NULL);
  child = fork();
  if (child == 0) {
    close(report[0]);
    why = console_redirect_to(console);
    if (why != NULL) {
      if (write(report[1], why, strlen(why)) < 0) child_exit(2);
      child_exit(77);
    }
    got_id = create_sessionID();
    if (write(report[1], &got_id, sizeof got_id) != (ssize_t)sizeof got_id) child_exit(2);
    child_exit(0);
  }
  close(report[1]);
  memset(text, 0, sizeof text);
  got = (size_t)read(report[0], text, sizeof text - 1);
  close(report[0]);
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    printf("skipped: session identifier in 2040: %s\n", text);
    remove(console);
    return;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != sizeof got_id) {
    check(0, "session identifier child");
    remove(console);
    return;
  }
  memcpy(&got_id, text, sizeof got_id);
  check(got_id == want_id, "session identifier of a 2040 second");
  snprintf(want, sizeof want, "\033[1m\033[40;%ldm[%5ld %s]:::\033[0msession ID:%x\n",
           31 + ((long)child & 7), (long)child, "gorvtools.cpp       :  251 create_sessionID()",
           (unsigned)want_id);
  read_file_text(console, text, sizeof text);
  check(strcmp(text, want) == 0, "console line of a 2040 session identifier");
  remove(console);
}
#endif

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

/* --- SIGPIPE around the console write -------------------------------------
 * The console write's own SIGPIPE never reaches the host; every other one
 * reaches it exactly once, as it would without the call: sent before the
 * call and pending, or during the write by another process, by a thread
 * that blocks it, or to the calling thread itself; with the console's
 * reader there or gone (the write failing with EPIPE). The console is a
 * FIFO in a private /dev, and the library's flush of it is where the
 * signal is sent and the reader leaves: this program's fflush, below. */
enum pipe_sender { SENDER_NONE, SENDER_BEFORE, SENDER_PROCESS, SENDER_BLOCKING_THREAD, SENDER_THREAD };
static volatile sig_atomic_t pipes_seen;
static enum pipe_sender pipe_sender;
static int console_reader = -1, reader_leaves, flush_armed;

static void count_pipe(int sig) {
  (void)sig;
  ++pipes_seen;
}

static void *blocking_sender(void *arg) {
  sigset_t pipe_only;
  (void)arg;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, NULL);
  kill(getpid(), SIGPIPE);
  return NULL;
}

static void send_sigpipe(void) {
  const pid_t self = getpid();
  pthread_t thread;
  pid_t child;
  switch (pipe_sender) {
  case SENDER_BEFORE:
  case SENDER_PROCESS:
    child = fork();
    if (child == 0) {
      kill(self, SIGPIPE);
      child_exit(0);
    }
    if (child > 0) waitpid(child, NULL, 0);
    break;
  case SENDER_BLOCKING_THREAD:
    if (pthread_create(&thread, NULL, blocking_sender, NULL) == 0) pthread_join(thread, NULL);
    break;
  case SENDER_THREAD:
    pthread_kill(pthread_self(), SIGPIPE);
    break;
  case SENDER_NONE:
    break;
  }
}

/* The C library's fflush; armed, the library's flush of its console first
 * lets the reader leave and sends the case's SIGPIPE. */
int fflush(FILE *stream) {
  static int (*real)(FILE *);
  if (real == NULL) *(void **)&real = dlsym(RTLD_NEXT, "fflush");
  if (flush_armed && stream != NULL) {
    flush_armed = 0;
    if (reader_leaves) close(console_reader);
    if (pipe_sender != SENDER_BEFORE) send_sigpipe();
  }
  return real(stream);
}

/* One case in a child of its own, its console a FIFO in `dev` reached
 * through the redirected open: how often the host's handler ran, or -1
 * (`why` says why) when the redirect cannot be proven. */
static int sigpipes_reaching_host(const char *dev, enum pipe_sender sender, int host_blocks, int leaves,
                                  char *why, size_t why_size) {
  char console[700];
  int report[2], status = 0, seen = -2;
  ssize_t got;
  pid_t child;
  snprintf(console, sizeof console, "%s/console", dev);
  (void)unlink(console);
  if (mkfifo(console, 0600) != 0 || pipe(report) != 0) return -2;
  fflush(NULL);
  child = fork();
  if (child == 0) {
    struct sigaction action;
    sigset_t pipe_only;
    const char *no_dev;
    close(report[0]);
    alarm(60); /* a guard: the call never waits here */
    console_reader = open(console, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    no_dev = console_redirect_to(console);
    if (no_dev != NULL) {
      if (write(report[1], no_dev, strlen(no_dev)) < 0) child_exit(2);
      child_exit(77);
    }
    memset(&action, 0, sizeof action);
    action.sa_handler = count_pipe;
    sigaction(SIGPIPE, &action, NULL);
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    if (host_blocks) pthread_sigmask(SIG_BLOCK, &pipe_only, NULL);
    pipe_sender = sender;
    reader_leaves = leaves;
    if (sender == SENDER_BEFORE) send_sigpipe();
    flush_armed = 1;
    status = create_sessionID();
    flush_armed = 0;
    if (host_blocks) pthread_sigmask(SIG_UNBLOCK, &pipe_only, NULL);
    seen = pipes_seen;
    if (write(report[1], &seen, sizeof seen) != (ssize_t)sizeof seen) child_exit(2);
    child_exit(status >= 2 && status <= 10001 ? 0 : 3);
  }
  close(report[1]);
  memset(why, 0, why_size);
  got = child > 0 ? read(report[0], why, why_size - 1) : -1;
  close(report[0]);
  if (child > 0) waitpid(child, &status, 0);
  (void)unlink(console);
  if (child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 77) return -1;
  if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != (ssize_t)sizeof seen)
    return -2;
  memcpy(&seen, why, sizeof seen);
  return seen;
}

static void check_console_sigpipe(const char *dir) {
  static const struct {
    const char *name;
    enum pipe_sender sender;
    int host_blocks;
  } cases[] = {{"nobody", SENDER_NONE, 0},
               {"another process, before the call", SENDER_BEFORE, 1},
               {"another process", SENDER_PROCESS, 0},
               {"a thread that blocks it", SENDER_BLOCKING_THREAD, 0},
               {"the calling thread", SENDER_THREAD, 0},
               {"another process, host blocking", SENDER_PROCESS, 1},
               {"the calling thread, host blocking", SENDER_THREAD, 1}};
  char dev[600], why[256], what[512];
  size_t i;
  int leaves;
  snprintf(dev, sizeof dev, "%s/sigpipe-dev", dir);
  if (mkdir(dev, 0700) != 0) {
    check(0, "console SIGPIPE: a directory for /dev");
    return;
  }
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    for (leaves = 0; leaves < 2; ++leaves) {
      const int want = cases[i].sender == SENDER_NONE ? 0 : 1;
      const int seen = sigpipes_reaching_host(dev, cases[i].sender, cases[i].host_blocks, leaves, why, sizeof why);
      if (seen == -1) {
        printf("skipped: console SIGPIPE: %s\n", why);
        rmdir(dev);
        return;
      }
      snprintf(what, sizeof what, "console SIGPIPE sent by %s, reader %s: the host's handler ran %d times, want %d",
               cases[i].name, leaves ? "gone" : "there", seen, want);
      check(seen == want, what);
    }
  }
  rmdir(dev);
}

/* Marks the wait's cleanup as done; a cancelled thread runs it while it
 * unwinds (built with -fexceptions, the handler is a cleanup of this frame,
 * so the unwinder must get through the library's frames to reach it). */
static void mark_cleaned(void *wait) { ((struct cancel_wait *)wait)->cleaned = 1; }

static void *cancel_body(void *arg) {
  struct cancel_wait *w = (struct cancel_wait *)arg;
  void *result = CANCEL_RETURNED;
  pthread_cleanup_push(mark_cleaned, w);
  sem_post(&w->entered);
  w->kind->wait(w);
  pthread_cleanup_pop(0);
  return result;
}

/* A thread cancelled in each wait runs its cleanup handler and joins as
 * PTHREAD_CANCELED. Each case is judged only where the same wait through
 * the C library alone unwinds on this host. */
static void check_cancellation(const char *dir) {
  /* qemu-user starts a thread and delivers the cancel slowly. */
  const unsigned guard = 30;
  char why[256], what[512];
  size_t i;
#if defined(__SANITIZE_ADDRESS__)
  printf("skipped: cancellation: AddressSanitizer's runtime misreads the stack that a forced "
         "unwind leaves\n");
  return;
#endif
  for (i = 0; i < CANCEL_CASE_COUNT; ++i) {
    const struct cancel_case *c = &cancel_cases[i];
#if !defined(__GLIBC__)
    if (c->glibc_only != NULL) {
      printf("skipped: cancelled in %s: %s\n", c->name, c->glibc_only);
      continue;
    }
#endif
    const int plain = cancel_run(c, 0, dir, cancel_body, child_exit, guard, why, sizeof why);
    if (plain != 1) {
      if (plain < 0)
        printf("skipped: cancelled in %s: %s\n", c->name, why);
      else
        printf("skipped: cancelled in %s: the C library alone does not unwind here "
               "(plain %s: %s)\n", c->name, c->plain, why);
      continue;
    }
    if (cancel_run(c, 1, dir, cancel_body, child_exit, guard, why, sizeof why) == 1) {
      snprintf(what, sizeof what, "cancelled in %s", c->name);
      printf("judged: %s\n", what);
      check(1, what);
    } else {
      snprintf(what, sizeof what, "cancelled in %s: %s", c->name, why);
      check(0, what);
    }
  }
}

int main(int argc, char **argv) {
  char dir[] = "/tmp/gorv-portable-XXXXXX";
  char path[600];
  int large_file = 0, i;
  for (i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--large-file") == 0) large_file = 1;
    else {
      fprintf(stderr, "usage: %s [--large-file]\n", argv[0]);
      return 2;
    }
  }
  if (mkdtemp(dir) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  test();
  check_checksums(dir);
  if (large_file) check_large_file(dir);
  check_trace_header();
  check_short_writes();
  check_custom_streams();
#if GORV_CLOCK_ENDS_2038
  printf("skipped: the 2040 clock cases (header stamp, session identifier, console line): "
         "the library was built without 64-bit time, its clock ends in 2038\n");
#else
  check_stamp_past_2038();
  check_session_past_2038(dir);
#endif
  check_runner();
  check_console_sigpipe(dir);
  check_cancellation(dir);
  snprintf(path, sizeof path, "%s/data", dir);
  remove(path);
  snprintf(path, sizeof path, "%s/stdout", dir);
  remove(path);
  rmdir(dir);
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
