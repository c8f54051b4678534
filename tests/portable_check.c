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
/* Large offsets for this program's own file calls. Its clocks below are
 * named outright, whatever _TIME_BITS makes of time(). */
#define _FILE_OFFSET_BITS 64

#include <gorv.h>

#include "cancel_cases.h"
#include "check_support.h"
#include "private_dev.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

/* 2040-01-01 00:00:00 UTC. */
#define CLOCK_2040 2208988800LL

#if defined(__GLIBC__) && defined(__TIMESIZE) && __TIMESIZE == 32
/* A 32-bit glibc has both clocks, each defined here under its own symbol,
 * whatever the compiler's _TIME_BITS makes of time(): "time", which fails
 * as the C library's 32-bit one does past 2038, and "__time64", what a
 * library built with 64-bit time calls instead. */
long portable_time32(long *out) __asm__("time");
long portable_time32(long *out) {
  const long long now = CLOCK_2040;
  if ((long long)(long)now != now) {
    errno = EOVERFLOW;
    return -1;
  }
  if (out != NULL) *out = (long)now;
  return (long)now;
}
long long portable_time64(long long *out) __asm__("__time64");
long long portable_time64(long long *out) {
  if (out != NULL) *out = CLOCK_2040;
  return CLOCK_2040;
}
#else
/* The one clock (under whatever symbol the headers give it); where time_t
 * is 32 bits it fails as the C library's does past 2038. */
time_t time(time_t *out) {
  const long long now = CLOCK_2040;
  if ((long long)(time_t)now != now) {
    errno = EOVERFLOW;
    return (time_t)-1;
  }
  if (out != NULL) *out = (time_t)now;
  return (time_t)now;
}
#endif

/* The console's stand-in is reached through these: an open of
 * "/dev/console" lands there while one is set (see private_dev.h). Every
 * name of the family, whatever the headers and fortification make of open. */
PRIVATE_DEV_OPEN_FAMILY(portable, (void)0, (void)0)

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

/* A header at line 42 of "main" in `file` (the dbg one with the clock set
 * here), or fprintf of its format. */
#define PLAIN_FORMAT "\033[1m\033[%d;%dm[%5d %-20s:%5d %16s()]:::\033[0m"
#define DBG_FORMAT "\033[1m\033[%d;%dm[%4u %5d %-20s:%5d %16s()]:::\033[0m"

/* What a header names: its file, line and function. */
struct site {
  const char *file;
  int line;
  const char *func;
};
static const struct site kMain = {"main.c", 42, "main"};

static int header_or_fprintf(int use_fprintf, int dbg, FILE *f, const struct site *at) {
  const int pid = (int)getpid(), fg = 31 + (pid & 7);
  if (!use_fprintf)
    return (dbg ? __dbgprintf_info__ : __gorvprintf_info__)(f, at->file, at->line, at->func);
  if (dbg)
    return fprintf(f, DBG_FORMAT, 40, fg, (unsigned)(CLOCK_2040 & 0xfff), pid, at->file, at->line,
                   at->func);
  return fprintf(f, PLAIN_FORMAT, 40, fg, pid, at->file, at->line, at->func);
}

/* The plain header's line column for every count of digits from 1 to 10,
 * of either sign, and for every line from -1000 to 1000 (each two-digit
 * group leading and below another), against fprintf of the format: each
 * header twice into one stream, fresh and then already writing, where the
 * library's own formatter writes it. */
static void check_header_lines(void) {
  static const int lines[] = {5,         -5,         95,         -95,         195,
                              -195,      4096,       -4096,      12345,       -12345,
                              987654,    -987654,    7654321,    -7654321,    23456789,
                              -23456789, 198765432,  -198765432, 1000000000,  -1000000000,
                              INT_MAX,   INT_MIN};
  const int pid = (int)getpid(), count = (int)(sizeof lines / sizeof lines[0]);
  int i, bad = 0;
  for (i = -1000; i <= 1000 + count; ++i) {
    const int line = i <= 1000 ? i : lines[i - 1001];
    char text[512], want[512], one[256];
    FILE *f = tmpfile();
    int first, second;
    if (f == NULL) break;
    first = __gorvprintf_info__(f, "n.c", line, "n");
    second = __gorvprintf_info__(f, "n.c", line, "n");
    read_text(f, text, sizeof text);
    fclose(f);
    snprintf(one, sizeof one, PLAIN_FORMAT, 40, 31 + (pid & 7), pid, "n.c", line, "n");
    snprintf(want, sizeof want, "%s%s", one, one);
    if (strcmp(text, want) != 0 || first != (int)strlen(one) || second != first) {
      if (bad++ < 5)
        fprintf(stderr, "line %d: header gave %d and %d, wrote\n %s\nwant (twice)\n %s\n", line,
                first, second, text, one);
    }
  }
  check(i > 1000 + count && bad == 0, "trace header line column, every digit count and sign");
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
        got = header_or_fprintf(0, 0, lib, &kMain);
        fclose(lib);
        ref = short_stream(room, size, modes[m], in_error);
        want = header_or_fprintf(1, 0, ref, &kMain);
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
 * stdio also writes nothing at times, to flush). A failed write returns
 * what each C library takes for one: glibc's fopencookie asks for 0 and
 * never a negative count (it would count -1 as bytes taken, and pass on
 * bytes from past its data); musl takes -1. */
struct sink {
  char got[1024];
  size_t size, budget, largest;
  size_t writes; /* the writes that reached a target that keeps them apart */
};

static ssize_t sink_write(void *cookie, const char *bytes, size_t size) {
  struct sink *s = (struct sink *)cookie;
  if (size == 0) return 0;
  if (s->budget == 0) {
    errno = EIO;
#if defined(__GLIBC__)
    return 0;
#else
    return -1;
#endif
  }
  if (size > s->largest) size = s->largest;
  if (size > s->budget) size = s->budget;
  if (size > sizeof s->got - s->size) size = sizeof s->got - s->size;
  memcpy(s->got + s->size, bytes, size);
  s->size += size;
  s->budget -= size;
  return (ssize_t)size;
}

/* Where a header goes: a custom stream's sink, /dev/full, a pipe nobody
 * reads any more, a pipe read back afterwards, a packet socket read back
 * afterwards (each write its own packet: where one write becomes two, it
 * shows), a file the stream read from first, a memory stream, or nowhere
 * (a stream open for reading only). */
enum {
  TO_SINK,
  TO_FULL,
  TO_CLOSED_PIPE,
  TO_PIPE,
  TO_PACKETS,
  TO_FILE_READ,
  TO_MEMORY,
  TO_READ_ONLY
};
static const char *const kTargetNames[] = {
    "custom stream", "/dev/full",     "closed pipe",   "pipe",
    "packet socket", "file read first", "memory stream", "read-only stream"};

struct target {
  struct sink sink; /* what reached the target, whatever it is */
  int read_end;
  int file; /* the file's own descriptor, read from its start */
  char *memory;
  size_t memory_size;
};

static FILE *target_open(struct target *t, int kind, size_t budget, size_t largest) {
  int fds[2];
  FILE *f;
  memset(t, 0, sizeof *t);
  t->read_end = t->file = -1;
  if (kind == TO_FILE_READ) {
    char path[] = "/tmp/gorv-check-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return NULL;
    unlink(path);
    if (write(fd, "abcdefghij", 10) != 10 || lseek(fd, 0, SEEK_SET) != 0 ||
        (t->file = dup(fd)) < 0 || (f = fdopen(fd, "r+")) == NULL) {
      close(fd);
      if (t->file >= 0) close(t->file);
      return NULL;
    }
    return f;
  }
  if (kind == TO_SINK) {
    cookie_io_functions_t io;
    memset(&io, 0, sizeof io);
    t->sink.budget = budget;
    t->sink.largest = largest;
    io.write = sink_write;
    return fopencookie(&t->sink, "w", io);
  }
  if (kind == TO_FULL) return fopen("/dev/full", "w");
  if (kind == TO_READ_ONLY) return fopen("/dev/null", "r");
  if (kind == TO_MEMORY) return open_memstream(&t->memory, &t->memory_size);
  if (kind == TO_PACKETS ? socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0 : pipe(fds) != 0)
    return NULL;
  f = fdopen(fds[1], "w");
  if (f == NULL) close(fds[1]);
  if (kind == TO_CLOSED_PIPE) close(fds[0]);
  else t->read_end = fds[0];
  /* Read as it arrives, so what a call delivered is seen when it returns. */
  if (t->read_end >= 0) fcntl(t->read_end, F_SETFL, O_NONBLOCK);
  return f;
}

/* Takes into the sink what has reached a pipe or socket target so far. */
static void target_drain(struct target *t) {
  ssize_t got;
  if (t->read_end < 0) return;
  while ((got = read(t->read_end, t->sink.got + t->sink.size,
                     sizeof t->sink.got - t->sink.size)) > 0) {
    t->sink.size += (size_t)got;
    ++t->sink.writes;
  }
}

/* Closes the stream and keeps what reached the target in its sink. */
static int target_close(struct target *t, FILE *f) {
  const int result = fclose(f);
  if (t->read_end >= 0) {
    target_drain(t);
    close(t->read_end);
  }
  if (t->file >= 0) {
    const ssize_t got = pread(t->file, t->sink.got, sizeof t->sink.got, 0);
    t->sink.size = got > 0 ? (size_t)got : 0;
    close(t->file);
  }
  if (t->memory != NULL) {
    t->sink.size = t->memory_size < sizeof t->sink.got ? t->memory_size : sizeof t->sink.got;
    memcpy(t->sink.got, t->memory, t->sink.size);
    free(t->memory);
  }
  return result;
}

/* Buffering as a host sets it: the C library's own buffer, or the caller's
 * memory of `size` bytes (ONE_BELOW_HEADER: one byte less than the header). */
struct buffering {
  int mode;
  size_t size;
};
#define ONE_BELOW_HEADER ((size_t)-1)

/* The stream's state before the header: as opened (bytes already written
 * aside), its error flag set (a read from a write-only stream sets it),
 * wide-oriented, or both. */
enum { FRESH, IN_ERROR, WIDE, WIDE_IN_ERROR };
static const char *const kStateNames[] = {"", ", in error", ", wide", ", wide and in error"};

/* The header's size for `at`, as fprintf of the format makes it. */
static size_t header_size(int dbg, const struct site *at) {
  const int pid = (int)getpid();
  const int size =
      dbg ? snprintf(NULL, 0, DBG_FORMAT, 40, 31, 0u, pid, at->file, at->line, at->func)
          : snprintf(NULL, 0, PLAIN_FORMAT, 40, 31, pid, at->file, at->line, at->func);
  return size > 0 ? (size_t)size : 0;
}

struct outcome {
  struct target target;
  int result, error, closed;
  size_t delivered; /* what reached a sink, pipe or socket by the call's return */
};

/* Whether the header and fprintf of its format did the same: result,
 * errno, what was delivered by the return and at the close, every byte,
 * and on a packet socket every write apart. */
static int same_outcome(const struct outcome *a, const struct outcome *b, int kind) {
  return a->result == b->result && a->error == b->error && a->delivered == b->delivered &&
         a->closed == b->closed && a->target.sink.size == b->target.sink.size &&
         (kind != TO_PACKETS || a->target.sink.writes == b->target.sink.writes) &&
         memcmp(a->target.sink.got, b->target.sink.got, b->target.sink.size) == 0;
}

/* The bytes written before the header, where a case asks for some. */
static char g_already[256];

#if defined(GORV_STDIO_MUSL)
/* Another thread's bytes, written as the header takes the stream's lock:
 * the header's stream and where in g_already its bytes begin. */
enum { kIntruding = 7 };
static FILE *g_intruded;
static size_t g_intruding_from;
void flockfile(FILE *f) {
  static void (*real)(FILE *);
  if (real == NULL) *(void **)&real = dlsym(RTLD_NEXT, "flockfile");
  if (f == g_intruded) {
    g_intruded = NULL;
    fwrite(g_already + g_intruding_from, 1, kIntruding, f);
  }
  real(f);
}
/* Whether the next case has kIntruding bytes written by "another thread":
 * before fprintf of the format, or as the header takes its lock; and
 * whether the header took it. */
static int g_intrusion, g_intrusion_met;
#define SET_INTRUSION(on) (g_intrusion = (on))
#define INTRUSION_MET() g_intrusion_met
#else
/* (only musl's headers take the stream's lock themselves) */
#define SET_INTRUSION(on) ((void)(on))
#define INTRUSION_MET() 0
#endif

/* One header, or fprintf of its format, on a fresh target set up as given. */
static int run_case(int use_fprintf, int dbg, int kind, size_t budget, size_t largest,
                    const struct buffering *b, size_t before, int kept, int state,
                    const struct site *at, char *memory, struct outcome *o) {
  FILE *f = target_open(&o->target, kind, budget, largest);
  if (f == NULL) return 0;
  /* (a memory stream keeps its own buffer) */
  if (kind != TO_MEMORY) setvbuf(f, b->size ? memory : NULL, b->mode, b->size);
  /* A read, then the seek that must come between it and a write. */
  if (kind == TO_FILE_READ && (fgetc(f) != 'a' || fseek(f, 0, SEEK_CUR) != 0)) {
    target_close(&o->target, f);
    return 0;
  }
  /* Bytes meant to stay in the buffer go first by putc, which sets the
   * buffer up: glibc sends a first fwrite straight through a caller's
   * buffer under 128 bytes. */
  if (before && kept) {
    fputc(g_already[0], f);
    fwrite(g_already + 1, 1, before - 1, f);
  } else if (before) {
    fwrite(g_already, 1, before, f);
  }
#if defined(GORV_STDIO_MUSL)
  if (g_intrusion && use_fprintf) fwrite(g_already + before, 1, kIntruding, f);
  if (g_intrusion && !use_fprintf) g_intruded = f, g_intruding_from = before;
#endif
  if ((state == IN_ERROR || state == WIDE_IN_ERROR) && (fgetc(f) != EOF || !ferror(f))) {
    target_close(&o->target, f);
    return 0;
  }
  if (state == WIDE || state == WIDE_IN_ERROR) fwide(f, 1);
  errno = 0;
  o->result = header_or_fprintf(use_fprintf, dbg, f, at);
  o->error = errno;
#if defined(GORV_STDIO_MUSL)
  g_intrusion_met = g_intrusion && !use_fprintf && g_intruded == NULL;
  g_intruded = NULL;
#endif
  target_drain(&o->target);
  o->delivered = o->target.sink.size;
  o->closed = target_close(&o->target, f);
  return 1;
}

/* Beside fprintf of the format on a twin target: custom streams whose
 * writes come up short or fail after a budget, descriptors that fail or
 * take everything, a memory stream, a read-only stream; each buffering
 * mode, with the C library's buffer or the caller's of sizes around the
 * header's and around 128 bytes; bytes already buffered, up to leaving the
 * header one byte less, exactly, or one byte more than it needs; the
 * stream in error, wide, or both. The header gives the same result and
 * errno, and exactly the same bytes reach the target, by its return and by
 * the close.
 * Names short, past the header's buffer, with a line feed (which flushes a
 * line-buffered stream), and of the lengths that make the header 80, 81,
 * 128 and 129 bytes (the most an unbuffered stream's fprintf writes at
 * once on musl and on glibc 2.37 and later). */
static void check_custom_streams(void) {
  static const struct buffering bufferings[] = {
      {_IONBF, 0},   {_IOLBF, 0},   {_IOFBF, 0},   {_IOFBF, 1},   {_IOFBF, 6},
      {_IOFBF, 12},  {_IOFBF, 64},  {_IOFBF, 100}, {_IOFBF, 127}, {_IOFBF, 128},
      {_IOFBF, 150}, {_IOFBF, 200}, {_IOLBF, 100}, {_IOLBF, 150}, {_IOLBF, 200},
      /* A first write into a caller's buffer under 128 bytes goes straight
       * to the target on glibc, leaving the buffer empty: then the header
       * finds one byte less room than it needs. */
      {_IOFBF, ONE_BELOW_HEADER}, {_IOLBF, ONE_BELOW_HEADER}};
  static const size_t budgets[] = {0, 1, 22, 30, 60, 71, 72, 100, 500};
  static const size_t largest[] = {1, 3, 7, 22, 64, 1024};
  static const size_t sized_headers[] = {80, 81, 128, 129};
  /* Short names; a long file name; a line feed in the file's name, the
   * function's, or both; then the sized ones. */
  enum { kFixedSites = 5, kSites = kFixedSites + sizeof sized_headers / sizeof sized_headers[0] };
  static const char *const kSiteNames[kFixedSites] = {"short", "long", "file line-feed",
                                                      "function line-feed", "line-feed in both"};
  static char long_name[301], sized[2][sizeof sized_headers / sizeof sized_headers[0]][200],
      memory[2][256];
  struct site sites[kSites];
  size_t n, bf, bb, b, l;
  unsigned long compared = 0;
  int bad = 0, shown = 0, kind, dbg, state;
  struct sigaction ignore, saved;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &saved); /* the closed pipe's writes fail with EPIPE */
  for (n = 0; n < sizeof g_already; ++n) g_already[n] = (char)('0' + n % 10);
  memset(long_name, 'f', sizeof long_name - 1);
  for (n = 0; n < kSites; ++n) sites[n] = kMain;
  sites[1].file = long_name;
  sites[2].file = "ma\nin.c";
  sites[3].func = "ma\nin";
  sites[4].file = "ma\nin.c";
  sites[4].func = "ma\nin";
  for (dbg = 0; dbg <= 1; ++dbg)
    for (n = 0; n < sizeof sized_headers / sizeof sized_headers[0]; ++n) {
      /* Past 20 columns, each byte of the name is one of the header. */
      struct site empty = kMain;
      empty.file = "";
      memset(sized[dbg][n], 'g', 20 + sized_headers[n] - header_size(dbg, &empty));
    }
  for (kind = TO_SINK; kind <= TO_READ_ONLY; ++kind)
    for (b = 0; b < (kind == TO_SINK ? sizeof budgets / sizeof budgets[0] : 1); ++b)
      for (l = 0; l < (kind == TO_SINK ? sizeof largest / sizeof largest[0] : 1); ++l)
        for (bf = 0; bf < (kind == TO_MEMORY ? 1 : sizeof bufferings / sizeof bufferings[0]); ++bf)
          for (dbg = 0; dbg <= 1; ++dbg)
            for (n = 0; n < kSites; ++n) {
              struct buffering buffering = bufferings[bf];
              size_t size, buffer, befores[6];
              if (n >= kFixedSites) sites[n].file = sized[dbg][n - kFixedSites];
              size = header_size(dbg, &sites[n]);
              if (buffering.size == ONE_BELOW_HEADER) {
                if (size - 1 > sizeof memory[0]) continue;
                buffering.size = size - 1;
              }
              buffer = buffering.size;
              /* None, some, and (kept in the caller's buffer) what leaves
               * room for one byte more than the header, exactly, one less,
               * none. The 60 stay in the buffer too, but for the buffer
               * one byte below the header, where they go straight through. */
              befores[0] = 0;
              befores[1] = 60;
              befores[2] = buffer > size ? buffer - size - 1 : 0;
              befores[3] = buffer >= size ? buffer - size : 0;
              befores[4] = buffer + 1 >= size ? buffer + 1 - size : 0;
              befores[5] = buffer <= sizeof g_already ? buffer : 0;
              for (bb = 0; bb < 6; ++bb) {
                const int kept = bb >= 2 || bufferings[bf].size != ONE_BELOW_HEADER;
                if (bb > 0 && befores[bb] == 0) continue;
                /* (a read from a read-only stream sets no error: skipped) */
                for (state = FRESH; state <= WIDE_IN_ERROR;
                     state += kind == TO_READ_ONLY ? 2 : 1) {
                  struct outcome lib, ref;
                  if (!run_case(0, dbg, kind, budgets[b], largest[l], &buffering, befores[bb],
                                kept, state, &sites[n], memory[0], &lib) ||
                      !run_case(1, dbg, kind, budgets[b], largest[l], &buffering, befores[bb],
                                kept, state, &sites[n], memory[1], &ref)) {
                    if (state == FRESH) {
                      bad = 1;
                      if (shown++ < 5) fprintf(stderr, "no %s here\n", kTargetNames[kind]);
                    }
                    continue;
                  }
                  ++compared;
                  if (!same_outcome(&lib, &ref, kind)) {
                    char sink_terms[64] = "";
                    bad = 1;
                    if (kind == TO_SINK)
                      snprintf(sink_terms, sizeof sink_terms, " (budget %lu, largest write %lu)",
                               (unsigned long)budgets[b], (unsigned long)largest[l]);
                    if (shown++ < 20)
                      fprintf(stderr,
                              "%s %s header of %lu bytes to a %s%s, %s buffer %lu, %lu "
                              "bytes before%s: header gave %d (errno %d) and delivered "
                              "%lu bytes by its return, %lu in %lu reads, close %d; fprintf "
                              "%d (errno %d), %lu by its return, %lu in %lu reads, close %d\n",
                              n < kFixedSites ? kSiteNames[n] : "sized",
                              dbg ? "dbg" : "plain", (unsigned long)size, kTargetNames[kind],
                              sink_terms,
                              buffering.mode == _IONBF   ? "unbuffered,"
                              : buffering.mode == _IOLBF ? "line-buffered,"
                                                              : "fully buffered,",
                              (unsigned long)buffer, (unsigned long)befores[bb],
                              kStateNames[state], lib.result, lib.error,
                              (unsigned long)lib.delivered, (unsigned long)lib.target.sink.size,
                              (unsigned long)lib.target.sink.writes, lib.closed, ref.result,
                              ref.error, (unsigned long)ref.delivered,
                              (unsigned long)ref.target.sink.size,
                              (unsigned long)ref.target.sink.writes, ref.closed);
                  }
                }
              }
            }
  sigaction(SIGPIPE, &saved, NULL);
  if (shown > 20) fprintf(stderr, "(%d cases in all)\n", shown);
  printf("compared: %lu headers with fprintf's on custom streams and descriptors\n", compared);
  check(!bad, "header on custom streams and descriptors: fprintf's result, errno and bytes");
}

/* A line feed at every byte of names of 1 to 40 bytes, the file's or the
 * function's (the other name has one too: each flushes), into a line-
 * buffered descriptor whose writes are kept apart and into a custom
 * stream: beside fprintf of the format, each flush. */
static void check_line_feed_anywhere(void) {
  static const struct buffering line_buffered = {_IOLBF, 0};
  static char memory[2][256];
  size_t length, at;
  unsigned long compared = 0;
  int bad = 0, kind, which;
  for (length = 1; length <= 40; ++length)
    for (at = 0; at < length; ++at)
      for (which = 0; which <= 1; ++which)
        for (kind = TO_SINK; kind <= TO_PACKETS; kind += TO_PACKETS - TO_SINK) {
          char name[41];
          struct site site = kMain;
          struct outcome lib, ref;
          memset(name, 'n', length);
          name[length] = '\0';
          name[at] = '\n';
          site.file = which == 0 ? name : "ma\nin.c";
          site.func = which == 0 ? "ma\nin" : name;
          if (!run_case(0, 0, kind, 500, 1024, &line_buffered, 3, 1, FRESH, &site, memory[0],
                        &lib) ||
              !run_case(1, 0, kind, 500, 1024, &line_buffered, 3, 1, FRESH, &site, memory[1],
                        &ref)) {
            bad = 1;
            continue;
          }
          ++compared;
          if (same_outcome(&lib, &ref, kind)) continue;
          if (bad++ < 5)
            fprintf(stderr,
                    "line feed at byte %lu of a %s name of %lu bytes, %s: header gave %d, %lu "
                    "bytes by its return, %lu in %lu reads; fprintf %d, %lu, %lu in %lu\n",
                    (unsigned long)at, which == 0 ? "file" : "function", (unsigned long)length,
                    kTargetNames[kind], lib.result, (unsigned long)lib.delivered,
                    (unsigned long)lib.target.sink.size, (unsigned long)lib.target.sink.writes,
                    ref.result, (unsigned long)ref.delivered, (unsigned long)ref.target.sink.size,
                    (unsigned long)ref.target.sink.writes);
        }
  printf("compared: %lu headers with fprintf's, a line feed anywhere in a name\n", compared);
  check(bad == 0, "header with a line feed anywhere in a name: fprintf's flushes and bytes");
}

/* The header meeting a caller's buffer's end at every byte of it, with a
 * negative line among others (its sign is a piece of its own for fprintf),
 * on a packet socket, which keeps each write apart, and a custom stream:
 * beside fprintf of the format, the same result, errno, writes and bytes,
 * by the call's return and by the close. */
static void check_buffer_ends(const char *threads, int intrusion) {
  static const int lines[] = {-42, INT_MIN, 7, 12345};
  static const struct buffering buffers[] = {
      {_IOFBF, 64}, {_IOFBF, 100}, {_IOFBF, 200}, {_IOLBF, 100}};
  static char memory[2][256];
  size_t l, b, before;
  unsigned long compared = 0;
  int bad = 0, kind, dbg;
  char what[200];
  for (l = 0; l < sizeof lines / sizeof lines[0]; ++l)
    for (b = 0; b < sizeof buffers / sizeof buffers[0]; ++b)
      for (before = 1; before <= buffers[b].size; ++before)
        for (kind = TO_SINK; kind <= TO_PACKETS; kind += TO_PACKETS - TO_SINK)
          for (dbg = 0; dbg <= 1; ++dbg) {
            struct outcome lib, ref;
            struct site at = kMain;
            int ran;
            at.line = lines[l];
            SET_INTRUSION(intrusion);
            ran = run_case(0, dbg, kind, 500, 1024, &buffers[b], before, 1, FRESH, &at,
                           memory[0], &lib);
            /* (the bytes arrive only where the header takes the lock) */
            if (ran && intrusion && !INTRUSION_MET()) {
              SET_INTRUSION(0);
              continue;
            }
            ran = ran && run_case(1, dbg, kind, 500, 1024, &buffers[b], before, 1, FRESH, &at,
                                  memory[1], &ref);
            SET_INTRUSION(0);
            compared += ran;
            if (ran && same_outcome(&lib, &ref, kind)) continue;
            if (bad++ < 5)
              fprintf(stderr,
                      "%s header, line %d, to a %s, buffer %lu, %lu bytes before: %s; header "
                      "gave %d, %lu bytes by its return, %lu in %lu reads; fprintf %d, %lu, "
                      "%lu in %lu\n",
                      dbg ? "dbg" : "plain", lines[l], kTargetNames[kind],
                      (unsigned long)buffers[b].size, (unsigned long)before,
                      ran ? "differs" : "no such target", lib.result,
                      (unsigned long)lib.delivered, (unsigned long)lib.target.sink.size,
                      (unsigned long)lib.target.sink.writes, ref.result,
                      (unsigned long)ref.delivered, (unsigned long)ref.target.sink.size,
                      (unsigned long)ref.target.sink.writes);
          }
  printf("compared: %lu headers with fprintf's at every byte of a buffer's end%s\n", compared,
         threads);
  snprintf(what, sizeof what, "header at every byte of a buffer's end%s: fprintf's writes and bytes",
           threads);
  check(bad == 0, what);
}

/* A thread that waits until its pipe is closed. */
static void *wait_for_close(void *fd) {
  char byte;
  while (read(*(const int *)fd, &byte, 1) > 0) {
  }
  return NULL;
}

/* The buffer ends again with a second thread alive: streams then lock
 * (on musl, only from the first thread on), and fprintf holds the lock
 * across its pieces. */
static void check_buffer_ends_threaded(void) {
  int idle[2];
  pthread_t second;
  if (pipe(idle) != 0) {
    check(0, "pipe for the second thread");
    return;
  }
  if (pthread_create(&second, NULL, wait_for_close, &idle[0]) != 0) {
    check(0, "second thread");
    close(idle[0]);
    close(idle[1]);
    return;
  }
  check_buffer_ends(", a second thread alive", 0);
#if defined(GORV_STDIO_MUSL)
  check_buffer_ends(", another thread's bytes arriving as the header takes the lock", 1);
#endif
  close(idle[1]);
  pthread_join(second, NULL);
  close(idle[0]);
}

/* Headers and another thread's lines into one stream whose small buffer
 * ends within most headers: fprintf of the format holds the stream's lock
 * across its pieces, so no line lands inside a header. (A header that
 * let go between two of its writes is caught where the other thread takes
 * the lock at that instant; a run without one proves nothing either way.) */
static void *write_lines(void *stream) {
  int i;
  for (i = 0; i < 20000; ++i) fputs("#\n", (FILE *)stream);
  return NULL;
}

static void check_headers_stay_whole(void) {
  static char buffer[100];
  FILE *f = tmpfile();
  pthread_t other;
  int i, c, inside = 0, broken = 0, headers = 0;
  if (f == NULL || setvbuf(f, buffer, _IOFBF, sizeof buffer) != 0) {
    check(0, "a stream for headers beside another thread");
    if (f != NULL) fclose(f);
    return;
  }
  if (pthread_create(&other, NULL, write_lines, f) != 0) {
    check(0, "a thread writing beside the headers");
    fclose(f);
    return;
  }
  for (i = 0; i < 20000; ++i) header_or_fprintf(0, i & 1, f, &kMain);
  pthread_join(other, NULL);
  rewind(f);
  /* A header starts with ESC and ends with "\033[0m": its last byte is
   * the only 'm' after a '0'. */
  for (int last = 0; (c = fgetc(f)) != EOF; last = c) {
    if (c == '\033' && !inside) inside = 1, ++headers;
    else if (c == '#' && inside) ++broken;
    else if (c == 'm' && last == '0') inside = 0;
  }
  fclose(f);
  if (broken != 0) fprintf(stderr, "%d lines inside %d headers\n", broken, headers);
  check(headers == 20000 && broken == 0, "headers stay whole beside another thread's writes");
}

#if defined(GORV_STDIO_MUSL)
/* musl's stream questions, counted: a header into a stream that is writing
 * reads the stream as musl lays it out and asks none of them, so this musl
 * is laid out as the library reads it. */
static unsigned g_stream_questions;
/* The question `name`, of type `result`, counted on its way to musl's. */
#define COUNTED_QUESTION(result, name)                                  \
  result name(FILE *f) {                                                \
    static result (*real)(FILE *);                                      \
    if (real == NULL) *(void **)&real = dlsym(RTLD_NEXT, #name);        \
    ++g_stream_questions;                                               \
    return real(f);                                                     \
  }
COUNTED_QUESTION(size_t, __fbufsize)
COUNTED_QUESTION(size_t, __fpending)
COUNTED_QUESTION(int, __flbf)
COUNTED_QUESTION(int, __fwritable)

static void check_streams_read_directly(void) {
  static const struct {
    const char *name;
    int mode;
    size_t buffer, before; /* a caller's buffer where not 0 */
    int writing;
  } cases[] = {{"fully buffered, writing", _IOFBF, 0, 1, 1},
               {"line-buffered, writing", _IOLBF, 0, 1, 1},
               {"at a caller's buffer's end", _IOFBF, 100, 60, 1},
               {"at a line-buffered caller's buffer's end", _IOLBF, 100, 60, 1},
               {"unbuffered, writing", _IONBF, 0, 1, 1},
               {"fresh (not writing yet: asked)", _IOFBF, 0, 0, 0}};
  static char room[100];
  size_t i;
  int bad = 0;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    FILE *f = fopen("/dev/null", "w");
    unsigned asked;
    if (f == NULL) {
      check(0, "/dev/null for writing");
      return;
    }
    setvbuf(f, cases[i].buffer ? room : NULL, cases[i].mode, cases[i].buffer);
    if (cases[i].before != 0) fwrite(g_already, 1, cases[i].before, f);
    g_stream_questions = 0;
    header_or_fprintf(0, 0, f, &kMain);
    asked = g_stream_questions;
    fclose(f);
    if ((asked == 0) != cases[i].writing) {
      bad = 1;
      fprintf(stderr, "header %s: %u stream questions\n", cases[i].name, asked);
    }
  }
  check(!bad, "a writing stream's header asks musl's stdio nothing: its FILE read as laid out");
}
#endif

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
 * reaches it exactly as it would without the call: as many, with the same
 * si_code, sender and value, taken by the thread it was sent to (or by any
 * thread, when it was sent to the process). Each row runs twice, in a child
 * of its own, with the call and without it, and the two must agree. The
 * console is a FIFO reached through the redirected open (private_dev.h);
 * the moment the library writes to it (this program's write) is when the
 * reader leaves and the row's SIGPIPE is sent during the call; without the
 * call the same sends are made at the same point. */
enum pipe_before { BEFORE_NONE, BEFORE_PROCESS, BEFORE_OWN_WRITE, BEFORE_BOTH };
enum pipe_during {
  DURING_NONE,
  DURING_PROCESS,        /* kill() from another process */
  DURING_PROCESS_QUEUE,  /* sigqueue() from another process, value 42 */
  DURING_BLOCKING_THREAD, /* kill() of its own process by a thread that blocks SIGPIPE */
  DURING_THREAD_KILL,    /* pthread_kill() of the calling thread */
  DURING_THREAD_QUEUE    /* pthread_sigqueue() of the calling thread, value 43 */
};
struct pipe_row {
  const char *name;
  enum pipe_before before;
  enum pipe_during during;
  int host_blocks;
  /* Another thread of the host waits with SIGPIPE unblocked: one sent to
   * the process instead of the calling thread is taken there. */
  int helper;
};

/* What the handler saw: si_code, whether the sender was this process, the
 * value, whether the calling thread took it. */
struct pipe_seen {
  int code, from_self, value, on_caller;
};
static struct pipe_seen pipes_seen[16];
static int pipes_seen_count;
static long caller_tid;
static const struct pipe_row *pipe_row_now;
static int console_reader = -1, reader_leaves, write_armed;
static volatile sig_atomic_t helper_stop;

static void record_pipe(int sig, siginfo_t *info, void *context) {
  const int n = __atomic_fetch_add(&pipes_seen_count, 1, __ATOMIC_SEQ_CST);
  (void)sig;
  (void)context;
  if (n >= 16) return;
  pipes_seen[n].code = info->si_code;
  pipes_seen[n].from_self = info->si_pid == getpid();
  pipes_seen[n].value = info->si_code == SI_QUEUE ? info->si_value.sival_int : 0;
  pipes_seen[n].on_caller = syscall(SYS_gettid) == caller_tid;
}

static void stop_helper(int sig) {
  (void)sig;
  helper_stop = 1;
}

/* Waits, SIGPIPE unblocked, until told to stop (SIGUSR1). */
static void *pipe_helper(void *arg) {
  sigset_t wait_mask;
  (void)arg;
  pthread_sigmask(SIG_SETMASK, NULL, &wait_mask);
  sigdelset(&wait_mask, SIGUSR1);
  sigdelset(&wait_mask, SIGPIPE);
  while (!helper_stop) sigsuspend(&wait_mask);
  return NULL;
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

/* Another process sends SIGPIPE to this one, queued with a value or not. */
static void from_another_process(int queued) {
  const pid_t self = getpid();
  const pid_t child = fork();
  if (child == 0) {
    union sigval value;
    value.sival_int = 42;
    if (queued) sigqueue(self, SIGPIPE, value);
    else kill(self, SIGPIPE);
    child_exit(0);
  }
  if (child > 0) waitpid(child, NULL, 0);
}

static void send_during(enum pipe_during during) {
  pthread_t thread;
  siginfo_t info;
  switch (during) {
  case DURING_PROCESS: from_another_process(0); break;
  case DURING_PROCESS_QUEUE: from_another_process(1); break;
  case DURING_BLOCKING_THREAD:
    if (pthread_create(&thread, NULL, blocking_sender, NULL) == 0) pthread_join(thread, NULL);
    break;
  case DURING_THREAD_KILL: pthread_kill(pthread_self(), SIGPIPE); break;
  case DURING_THREAD_QUEUE:
    /* pthread_sigqueue's system call: musl has no pthread_sigqueue. */
    memset(&info, 0, sizeof info);
    info.si_signo = SIGPIPE;
    info.si_code = SI_QUEUE;
    info.si_pid = getpid();
    info.si_uid = getuid();
    info.si_value.sival_int = 43;
    syscall(SYS_rt_tgsigqueueinfo, (long)getpid(), syscall(SYS_gettid), (long)SIGPIPE, &info);
    break;
  case DURING_NONE: break;
  }
}

/* The moment of the library's console write: the reader leaves and the
 * row's SIGPIPE is sent. */
static void console_write_moment(void) {
  write_armed = 0;
  if (reader_leaves && console_reader >= 0) close(console_reader);
  send_during(pipe_row_now->during);
}

/* The C library's write; armed, the library's first one is the moment of
 * its console write. */
ssize_t write(int fd, const void *from, size_t size) {
  static ssize_t (*real)(int, const void *, size_t);
  if (real == NULL) *(void **)&real = dlsym(RTLD_NEXT, "write");
  if (write_armed) console_write_moment();
  return real(fd, from, size);
}

static int by_text(const void *a, const void *b) { return strcmp((const char *)a, (const char *)b); }

/* What the handler saw, one "(code,sender,value)@thread" each, sorted. */
static void pipes_seen_text(int receiver, char *out, size_t size) {
  char items[16][64];
  int i, n = pipes_seen_count < 16 ? pipes_seen_count : 16;
  size_t used = 0;
  for (i = 0; i < n; ++i) {
    const struct pipe_seen *p = &pipes_seen[i];
    const char *code = p->code == SI_USER    ? "USER"
                       : p->code == SI_QUEUE ? "QUEUE"
                       : p->code == SI_TKILL ? "TKILL"
                                             : "?";
    snprintf(items[i], sizeof items[i], "(%s,%s,%d)%s", code, p->from_self ? "self" : "other", p->value,
             !receiver ? "" : p->on_caller ? "@caller" : "@other-thread");
  }
  qsort(items, (size_t)n, sizeof items[0], by_text);
  out[0] = '\0';
  for (i = 0; i < n && used + strlen(items[i]) + 1 < size; ++i)
    used += (size_t)snprintf(out + used, size - used, "%s", items[i]);
  if (n == 0) snprintf(out, size, "none");
}

/* One run of `row` in a child of its own, its console a FIFO in `dev`
 * reached through the redirected open, with the call or without: what the
 * host's handler saw, in `seen`. 1, or 0 (`seen` says why) when the row
 * cannot be set up, or -1 when the redirect cannot be proven. */
static int pipe_run(const char *dev, const struct pipe_row *row, int leaves, int call, char *seen, size_t size) {
  char console[700];
  int report[2], status = 0;
  ssize_t got;
  pid_t child;
  snprintf(console, sizeof console, "%s/console", dev);
  (void)unlink(console);
  if (mkfifo(console, 0600) != 0 || pipe(report) != 0) {
    snprintf(seen, size, "no FIFO or pipe");
    return 0;
  }
  fflush(NULL);
  child = fork();
  if (child == 0) {
    struct sigaction action;
    sigset_t pipe_only, usr1;
    const char *no_dev;
    pthread_t helper;
    char text[512];
    int id = 0;
    close(report[0]);
    alarm(60); /* a guard: the call never waits here */
    console_reader = open(console, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    no_dev = console_redirect_to(console);
    if (no_dev != NULL) {
      if (write(report[1], no_dev, strlen(no_dev)) < 0) child_exit(2);
      child_exit(77);
    }
    caller_tid = syscall(SYS_gettid);
    pipe_row_now = row;
    reader_leaves = leaves;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = record_pipe;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigaction(SIGPIPE, &action, NULL);
    action.sa_handler = stop_helper;
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, NULL);
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, NULL); /* the helper's stop, taken in its wait */
    if (row->helper && pthread_create(&helper, NULL, pipe_helper, NULL) != 0) child_exit(3);
    if (row->host_blocks) pthread_sigmask(SIG_BLOCK, &pipe_only, NULL);
    if (row->before == BEFORE_OWN_WRITE || row->before == BEFORE_BOTH) {
      /* A failed pipe write of the thread's own, earlier: its SIGPIPE. */
      int broken[2];
      if (pipe(broken) != 0) child_exit(3);
      close(broken[0]);
      if (write(broken[1], "x", 1) != -1 || errno != EPIPE) child_exit(3);
      close(broken[1]);
    }
    if (row->before == BEFORE_PROCESS || row->before == BEFORE_BOTH) from_another_process(0);
    if (call) {
      write_armed = 1;
      id = create_sessionID();
      if (write_armed) {
        write_armed = 0;
        snprintf(text, sizeof text, "the console's write went past this program's write");
        if (write(report[1], text, strlen(text)) < 0) child_exit(2);
        child_exit(4);
      }
    } else {
      console_write_moment();
      id = 2;
    }
    if (row->helper) {
      pthread_kill(helper, SIGUSR1);
      pthread_join(helper, NULL);
    }
    if (row->host_blocks) pthread_sigmask(SIG_UNBLOCK, &pipe_only, NULL);
    /* The thread that took each is compared where the call cannot change
     * it: a host that blocks SIGPIPE itself, or a send to the calling
     * thread. (One sent to the process during the call may go to another
     * thread, as when the caller blocks SIGPIPE itself.) */
    pipes_seen_text(row->host_blocks || row->during == DURING_THREAD_KILL ||
                        row->during == DURING_THREAD_QUEUE,
                    text, sizeof text);
    if (write(report[1], text, strlen(text)) < 0) child_exit(2);
    child_exit(id >= 2 && id <= 10001 ? 0 : 5);
  }
  close(report[1]);
  memset(seen, 0, size);
  got = child > 0 ? read(report[0], seen, size - 1) : -1;
  close(report[0]);
  if (child > 0) waitpid(child, &status, 0);
  (void)unlink(console);
  if (child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 77) return -1;
  if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || got <= 0) {
    if (child > 0 && WIFSIGNALED(status)) snprintf(seen, size, "the host died of signal %d", WTERMSIG(status));
    else if (child > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 4)
      snprintf(seen, size, "the row's child failed (exit %d)", WEXITSTATUS(status));
    return 0;
  }
  return 1;
}

static void check_console_sigpipe(const char *dir) {
  static const struct pipe_row rows[] = {
      {"nobody", BEFORE_NONE, DURING_NONE, 0, 0},
      {"another process, before the call", BEFORE_PROCESS, DURING_NONE, 1, 0},
      {"another process", BEFORE_NONE, DURING_PROCESS, 0, 0},
      {"another process, host blocking", BEFORE_NONE, DURING_PROCESS, 1, 0},
      {"another process's sigqueue, value 42", BEFORE_NONE, DURING_PROCESS_QUEUE, 0, 0},
      {"a thread that blocks it", BEFORE_NONE, DURING_BLOCKING_THREAD, 0, 0},
      {"the calling thread", BEFORE_NONE, DURING_THREAD_KILL, 0, 0},
      {"the calling thread, host blocking", BEFORE_NONE, DURING_THREAD_KILL, 1, 0},
      {"the calling thread, another thread waiting", BEFORE_NONE, DURING_THREAD_KILL, 0, 1},
      {"pthread_sigqueue of the calling thread, value 43, host blocking, another thread waiting",
       BEFORE_NONE, DURING_THREAD_QUEUE, 1, 1},
      {"the thread's own failed write before the call, host blocking", BEFORE_OWN_WRITE, DURING_NONE, 1, 0},
      {"the thread's own failed write and another process, before the call", BEFORE_BOTH, DURING_NONE, 1, 0},
      {"the thread's own failed write before, another process during the call", BEFORE_OWN_WRITE,
       DURING_PROCESS, 1, 0},
      {"the thread's own failed write before, the calling thread during the call", BEFORE_OWN_WRITE,
       DURING_THREAD_KILL, 1, 0}};
  char dev[600], with[512], without[512], what[1400];
  size_t i;
  int leaves;
  snprintf(dev, sizeof dev, "%s/sigpipe-dev", dir);
  if (mkdir(dev, 0700) != 0) {
    check(0, "console SIGPIPE: a directory for /dev");
    return;
  }
  for (i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    for (leaves = 0; leaves < 2; ++leaves) {
      const int called = pipe_run(dev, &rows[i], leaves, 1, with, sizeof with);
      const int plain = called == 1 ? pipe_run(dev, &rows[i], leaves, 0, without, sizeof without) : 0;
      if (called < 0) {
        printf("skipped: console SIGPIPE: %s\n", with);
        rmdir(dev);
        return;
      }
      if (called == 1 && plain == 1)
        snprintf(what, sizeof what, "console SIGPIPE sent by %s, reader %s: call: %s, no call: %s", rows[i].name,
                 leaves ? "gone" : "there", with, without);
      else
        snprintf(what, sizeof what, "console SIGPIPE sent by %s, reader %s: %s", rows[i].name,
                 leaves ? "gone" : "there", called == 1 ? without : with);
      check(called == 1 && plain == 1 && strcmp(with, without) == 0, what);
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
  check_header_lines();
  check_short_writes();
  check_custom_streams();
  check_line_feed_anywhere();
  check_buffer_ends("", 0);
#if defined(GORV_STDIO_MUSL)
  check_streams_read_directly();
#endif
  check_buffer_ends_threaded();
  check_headers_stay_whole();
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
