/* cancel_cases.h - a host thread cancelled while it waits inside libgorv,
 * and the same wait made through the C library alone, which tells whether
 * this host's C library unwinds a cancelled thread there at all.
 *
 * Shared by the plain-C self-check (which observes a cleanup handler) and
 * the C++ suite (a destructor): the caller supplies the thread body. Each
 * case runs in a forked child of its own process group, under a guard, so
 * a wait that is never cancelled, an abort or a crash is reported and its
 * shell, if any, killed. Needs _GNU_SOURCE before the first system header;
 * C99 or C++. */
#ifndef GORV_CANCEL_CASES_H
#define GORV_CANCEL_CASES_H

#include <gorv.h>

#include "check_support.h"
#include "private_dev.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct cancel_case;

/* Declared first in each wait's own frame, the one that calls the library:
 * a C++ includer defines it as an object whose destructor marks the wait
 * cleaned, so the unwinder must find that call in the caller's tables (it
 * would not for a noexcept function). C uses a cleanup handler instead. */
#ifndef CANCEL_OBSERVER
#  define CANCEL_OBSERVER(w) (void)(w)
#endif

/* In a case's child: where it tells its parent why it cannot be set up. */
static int cancel_why_fd = -1;
static inline void cancel_tell_why(const char *why) {
  if (cancel_why_fd >= 0 && write(cancel_why_fd, why, strlen(why)) < 0) {
  }
}

/* 0 where nothing stands in the way (`why` NULL), else `code`, with `why`
 * told to the parent. */
static inline int cancel_refuse(const char *why, int code) {
  if (why == NULL) return 0;
  cancel_tell_why(why);
  return code;
}

/* One wait, set up in the case's child. */
struct cancel_wait {
  const struct cancel_case *kind;
  int library;      /* 1: through libgorv; 0: through the C library alone */
  int fd;           /* the socket, the FIFO held open, or the full pipe */
  FILE *stream;     /* the full pipe as an unbuffered stream */
  char path[512];   /* the FIFO */
  int reader;       /* what reads a stand-in console or log: -1 if none */
  int filler;       /* what filled the log's queue, kept open */
  char dev[600];    /* the private /dev of the case, "" if none */
  char ident[32];   /* the log identity, scrubbed after the join */
  long returned;    /* what a plain wait returned, should it ever */
  volatile int cleaned; /* set by the body's cleanup handler or destructor */
  sem_t entered;    /* posted by the body just before it waits */
};

struct cancel_case {
  const char *id;    /* the case's name in test listings: letters only */
  const char *name;  /* the library's wait */
  const char *plain; /* the same wait through the C library alone */
  /* Why a C library other than glibc never unwinds there (its stdio and
   * syslog are no cancellation points, by musl's design); NULL if it may. */
  const char *glibc_only;
  int opens;         /* the library opens a descriptor of its own for it */
  int (*prepare)(struct cancel_wait *w, const char *dir);
  void (*wait)(struct cancel_wait *w);
  /* After the library's call is joined: 0, or what it left behind. */
  int (*after)(struct cancel_wait *w);
};

#define CANCEL_STDIO "this C library's stdio is no cancellation point (musl's, by design)"
#define CANCEL_SYSLOG "this C library's syslog is no cancellation point (musl's, by design)"

static inline int cancel_socket(struct cancel_wait *w, int type) {
  int pair[2];
  if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  w->fd = pair[0]; /* its peer stays open and silent: no data, no end */
  return 0;
}
static inline int cancel_prepare_blocking(struct cancel_wait *w, const char *dir) {
  (void)dir;
  return cancel_socket(w, SOCK_STREAM);
}
static inline int cancel_prepare_nonblocking(struct cancel_wait *w, const char *dir) {
  (void)dir;
  return cancel_socket(w, SOCK_STREAM | SOCK_NONBLOCK);
}
static inline void cancel_wait_recv(struct cancel_wait *w) {
  CANCEL_OBSERVER(w);
  char buf[64];
  if (w->library) {
    (void)gorvrecv(&w->fd, buf, (int)sizeof buf);
  } else if ((fcntl(w->fd, F_GETFL) & O_NONBLOCK) != 0) {
    struct pollfd p;
    p.fd = w->fd;
    p.events = POLLIN;
    p.revents = 0;
    (void)poll(&p, 1, -1);
  } else {
    (void)recv(w->fd, buf, sizeof buf, 0);
  }
}

static inline int cancel_prepare_none(struct cancel_wait *w, const char *dir) {
  (void)w;
  (void)dir;
  return 0;
}
static inline void cancel_wait_shell(struct cancel_wait *w) {
  CANCEL_OBSERVER(w);
  static const char command[] = "exec sleep 60 </dev/null >/dev/null 2>&1";
  if (w->library)
    (void)__gorvsytem("", 0, "", "%s", command);
  else
    w->returned = system(command);
}

/* A FIFO that nobody has opened for writing: a plain open waits for a
 * writer. */
static inline int cancel_prepare_fifo_no_writer(struct cancel_wait *w, const char *dir) {
  snprintf(w->path, sizeof w->path, "%s/fifo-%ld", dir, (long)getpid());
  return mkfifo(w->path, 0600);
}
/* The same FIFO, held open by the case for reading and writing: opening it
 * does not wait, and reading it waits for data that never comes. */
static inline int cancel_prepare_fifo(struct cancel_wait *w, const char *dir) {
  if (cancel_prepare_fifo_no_writer(w, dir) != 0) return -1;
  w->fd = open(w->path, O_RDWR | O_CLOEXEC);
  return w->fd < 0 ? -1 : 0;
}
static inline void cancel_wait_read(struct cancel_wait *w) {
  CANCEL_OBSERVER(w);
  if (w->library) {
    (void)calculate_CRC(w->path);
  } else {
    char block[1024];
    FILE *f = fopen(w->path, "rb");
    if (f != NULL) w->returned = (long)fread(block, 1, sizeof block, f);
  }
}

/* A pipe filled to the brim, nobody reading, as an unbuffered stream: the
 * next write waits. */
static inline int cancel_prepare_full_pipe(struct cancel_wait *w, const char *dir) {
  int pipefd[2];
  (void)dir;
  if (pipe2(pipefd, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  if (fill_until_full(pipefd[1]) != 0 || fcntl(pipefd[1], F_SETFL, 0) != 0) return -1;
  w->fd = pipefd[0];
  w->stream = fdopen(pipefd[1], "w");
  if (w->stream == NULL || setvbuf(w->stream, NULL, _IONBF, 0) != 0) return -1;
  return 0;
}
static inline void cancel_wait_write(struct cancel_wait *w) {
  CANCEL_OBSERVER(w);
  if (w->library)
    (void)__gorvprintf_info__(w->stream, "main.c", 1, "main");
  else
    (void)fprintf(w->stream, "%s:%d\n", "a plain line of the same kind", 1);
}

/* Codes of what a case's child reports. */
enum {
  CANCEL_PASSED = 0,
  CANCEL_NOT_CLEANED = 10,
  CANCEL_NOT_CANCELED = 11,
  CANCEL_CALL_RETURNED = 12,
  CANCEL_FILE_LEFT_OPEN = 13,
  CANCEL_NO_SETUP = 14,
  CANCEL_NO_SANDBOX = 15,
  CANCEL_WRITTEN_LATER = 16,
  CANCEL_IDENTITY_KEPT = 17,
  CANCEL_NO_DEVPTS = 18,
  CANCEL_NO_REDIRECT = 19,
  CANCEL_NO_LEASE = 20
};

/* The case's own /dev under `dir`, to be bound over /dev. */
static inline int cancel_make_dev(struct cancel_wait *w, const char *dir) {
  snprintf(w->dev, sizeof w->dev, "%s/dev-%ld", dir, (long)getpid());
  return mkdir(w->dev, 0700);
}
static inline void cancel_dev_path(const struct cancel_wait *w, const char *name, char *out,
                                   size_t size) {
  snprintf(out, size, "%s/%s", w->dev, name);
}


/* A regular file on which another process holds a write lease that it
 * never gives up: an open for reading waits for the kernel to break it,
 * the lease's break time (45 s by default). The holder is in the case's
 * process group, which the case kills at its end. */
static inline int cancel_prepare_leased(struct cancel_wait *w, const char *dir) {
  int ready[2], fd;
  char held = 'n';
  pid_t holder;
  FILE *break_time;
  long seconds = 45;
  break_time = fopen("/proc/sys/fs/lease-break-time", "re");
  if (break_time != NULL) {
    if (fscanf(break_time, "%ld", &seconds) != 1) seconds = 45;
    fclose(break_time);
  }
  if (seconds < 5) return CANCEL_NO_LEASE; /* the wait would end before the cancel is judged */
  snprintf(w->path, sizeof w->path, "%s/leased-%ld", dir, (long)getpid());
  fd = open(w->path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, "abcd", 4) != 4) return -1;
  close(fd);
  if (pipe(ready) != 0) return -1;
  holder = fork();
  if (holder == 0) {
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    sigprocmask(SIG_BLOCK, &io, NULL); /* the break's notice, never acted on */
    fd = open(w->path, O_RDONLY | O_CLOEXEC);
    held = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
    if (write(ready[1], &held, 1) != 1 || held != 'y') child_exit(0);
    for (;;) pause();
  }
  close(ready[1]);
  if (holder < 0 || read(ready[0], &held, 1) != 1 || held != 'y') held = 'n';
  close(ready[0]);
  return held == 'y' ? 0 : CANCEL_NO_LEASE;
}

/* A pseudo-terminal as the console whose output nobody reads and whose
 * buffer is full, as a serial console with no reader or a stopped
 * terminal: the next write to it waits. */
static inline int cancel_prepare_pty_console(struct cancel_wait *w, const char *dir) {
  const char *slave_path;
  int slave;
  (void)dir;
  w->reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (w->reader < 0 || grantpt(w->reader) != 0 || unlockpt(w->reader) != 0) return CANCEL_NO_DEVPTS;
  slave_path = ptsname(w->reader);
  if (slave_path == NULL) return CANCEL_NO_DEVPTS;
  slave = open(slave_path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0 || fill_until_full(slave) != 0) return -1;
  w->filler = slave;
  return cancel_refuse(console_redirect_to(slave_path), CANCEL_NO_REDIRECT);
}

/* A FIFO as the console, with a reader that never reads and no room
 * left. */
static inline int cancel_prepare_fifo_console(struct cancel_wait *w, const char *dir) {
  char console[700];
  int writer;
  if (cancel_make_dev(w, dir) != 0) return -1;
  cancel_dev_path(w, "console", console, sizeof console);
  if (mkfifo(console, 0600) != 0) return -1;
  w->reader = open(console, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer = open(console, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (w->reader < 0 || writer < 0 || fill_until_full(writer) != 0) return -1;
  close(writer);
  return cancel_refuse(console_redirect_to(console), CANCEL_NO_REDIRECT);
}

/* Through the library, the console is the stand-in its open is sent to;
 * the C library's own fopen opens past any interposed open, so the plain
 * wait names the stand-in itself. */
static inline void cancel_wait_console(struct cancel_wait *w) {
  CANCEL_OBSERVER(w);
  if (w->library) {
    (void)create_sessionID();
  } else {
    FILE *console = fopen(console_stand_in(), "a");
    if (console != NULL) {
      (void)fprintf(console, "%s:%d\n", "a plain line of the same kind", 1);
      (void)fflush(console);
    }
  }
}

/* Whether "session ID" is among what can be read from `fd` now. */
static inline int cancel_drain_finds_line(int fd) {
  char chunk[4096 + 1];
  int found = 0;
  struct pollfd p;
  p.fd = fd;
  p.events = POLLIN;
  p.revents = 0;
  while (poll(&p, 1, 100) == 1 && (p.revents & POLLIN) != 0) {
    const ssize_t got = read(fd, chunk, sizeof chunk - 1);
    ssize_t i;
    if (got <= 0) break;
    for (i = 0; i < got; ++i)
      if (chunk[i] == '\0') chunk[i] = '.';
    chunk[got] = '\0';
    if (private_dev_contains(chunk, "session ID")) found = 1;
  }
  return found;
}

/* The announcement cut short is gone: not in the console, nor written
 * later by a flush of every stream (as exit() does) once it has room. */
static inline int cancel_after_console(struct cancel_wait *w) {
  int found = cancel_drain_finds_line(w->reader);
  fflush(NULL);
  found |= cancel_drain_finds_line(w->reader);
  return found ? CANCEL_WRITTEN_LATER : 0;
}

/* A log socket whose reader stalls with its queue full: the next record's
 * send waits. */
static inline int cancel_prepare_stalled_log(struct cancel_wait *w, const char *dir) {
  struct sockaddr_un addr;
  char log[700];
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (cancel_make_dev(w, dir) != 0) return -1;
  cancel_dev_path(w, "log", log, sizeof log);
  if (strlen(log) >= sizeof addr.sun_path) return -1;
  memcpy(addr.sun_path, log, strlen(log) + 1);
  w->reader = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  w->filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (w->reader < 0 || w->filler < 0 ||
      bind(w->reader, (struct sockaddr *)&addr, sizeof addr) != 0 ||
      connect(w->filler, (struct sockaddr *)&addr, sizeof addr) != 0)
    return -1;
  while (send(w->filler, "fill", 4, 0) == 4) {
  }
  if (errno != EAGAIN) return -1;
  snprintf(w->ident, sizeof w->ident, "gorv-cancelled");
  return cancel_refuse(enter_private_dev(w->dev), CANCEL_NO_SANDBOX);
}

static inline void cancel_wait_log(struct cancel_wait *w) {
  CANCEL_OBSERVER(w);
  if (w->library) {
    gorvlog(w->ident, "a record cut short");
  } else {
    openlog(w->ident, LOG_PID, LOG_USER);
    syslog(LOG_INFO, "%s", "a plain record of the same kind");
    closelog();
  }
}

/* The C library keeps nothing of the cancelled call: with the identity's
 * memory reused (as a dead thread's stack is), the host's own next record
 * still names the host. */
static inline int cancel_after_log(struct cancel_wait *w) {
  char record[2048];
  ssize_t got = -1;
  struct pollfd p;
  memset(w->ident, 'X', sizeof w->ident - 1);
  while (recv(w->reader, record, sizeof record, MSG_DONTWAIT) >= 0) {
  }
  syslog(LOG_INFO, "%s", "the host's own record");
  p.fd = w->reader;
  p.events = POLLIN;
  p.revents = 0;
  if (poll(&p, 1, 5000) == 1) got = recv(w->reader, record, sizeof record - 1, MSG_DONTWAIT);
  closelog();
  if (got <= 0) return CANCEL_IDENTITY_KEPT;
  record[got] = '\0';
  return !private_dev_contains(record, "XXXX") && private_dev_contains(record, program_invocation_short_name)
             ? 0
             : CANCEL_IDENTITY_KEPT;
}

static const struct cancel_case cancel_cases[] = {
    {"RecvBlocking", "gorvrecv on a blocking socket", "recv", NULL, 0,
     cancel_prepare_blocking, cancel_wait_recv, NULL},
    {"RecvInPoll", "gorvrecv on a non-blocking socket, in its poll", "poll", NULL, 0,
     cancel_prepare_nonblocking, cancel_wait_recv, NULL},
    {"Shell", "__gorvsytem while the shell runs", "system", NULL, 0,
     cancel_prepare_none, cancel_wait_shell, NULL},
    {"ChecksumFifo", "calculate_CRC on a FIFO with no data", "fopen and fread", CANCEL_STDIO, 1,
     cancel_prepare_fifo, cancel_wait_read, NULL},
    {"ChecksumFifoNoWriter", "calculate_CRC on a FIFO with no writer", "fopen", CANCEL_STDIO, 1,
     cancel_prepare_fifo_no_writer, cancel_wait_read, NULL},
    {"ChecksumLeased", "calculate_CRC on a file whose write lease another process keeps", "fopen",
     CANCEL_STDIO, 1, cancel_prepare_leased, cancel_wait_read, NULL},
    {"HeaderFullPipe", "__gorvprintf_info__ into a full pipe", "fprintf", CANCEL_STDIO, 0,
     cancel_prepare_full_pipe, cancel_wait_write, NULL},
    {"SessionFullPty", "create_sessionID on a full pseudo-terminal console",
     "fopen, fprintf and fflush", CANCEL_STDIO, 1,
     cancel_prepare_pty_console, cancel_wait_console, cancel_after_console},
    {"SessionFifoUnread", "create_sessionID on a FIFO console nobody reads",
     "fopen, fprintf and fflush", CANCEL_STDIO, 1,
     cancel_prepare_fifo_console, cancel_wait_console, cancel_after_console},
    {"LogStalledSocket", "gorvlog on a stalled log socket", "openlog and syslog", CANCEL_SYSLOG, 1,
     cancel_prepare_stalled_log, cancel_wait_log, cancel_after_log},
};
#define CANCEL_CASE_COUNT (sizeof cancel_cases / sizeof cancel_cases[0])

/* What the body reports: the call returned although it should still wait. */
#define CANCEL_RETURNED ((void *)1)

/* Lowest free descriptor number: the one the next open gets. */
static inline int cancel_next_fd(void) {
  const int fd = open("/", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return fd;
}

/* In the case's child: sets the wait up, starts `body` on a thread, cancels
 * it once it waits and judges what became of it. Never returns. */
static inline void cancel_child(const struct cancel_case *c, int library, const char *dir,
                                void *(*body)(void *), void (*child_exit)(int)) {
  struct cancel_wait w;
  struct timespec pause;
  pthread_t thread;
  void *result = NULL;
  int free_fd, outcome;
  memset(&w, 0, sizeof w);
  w.kind = c;
  w.library = library;
  w.fd = w.reader = w.filler = -1;
  (void)setpgid(0, 0); /* the guard kills the whole group: a shell too */
  outcome = c->prepare(&w, dir);
  if (outcome != 0)
    child_exit(outcome == CANCEL_NO_SANDBOX || outcome == CANCEL_NO_DEVPTS ||
                       outcome == CANCEL_NO_REDIRECT || outcome == CANCEL_NO_LEASE
                   ? outcome
                   : CANCEL_NO_SETUP);
  if (sem_init(&w.entered, 0, 0) != 0) child_exit(CANCEL_NO_SETUP);
  free_fd = cancel_next_fd();
  if (pthread_create(&thread, NULL, body, &w) != 0) child_exit(CANCEL_NO_SETUP);
  while (sem_wait(&w.entered) != 0) {
  }
  /* Deferred cancellation acts at the next cancellation point anyway; the
   * pause lets the thread get there first, as a host's would. */
  pause.tv_sec = 0;
  pause.tv_nsec = 200 * 1000 * 1000;
  nanosleep(&pause, NULL);
  pthread_cancel(thread);
  if (pthread_join(thread, &result) != 0) child_exit(CANCEL_NO_SETUP);
  if (result == CANCEL_RETURNED) child_exit(CANCEL_CALL_RETURNED);
  if (result != PTHREAD_CANCELED) child_exit(CANCEL_NOT_CANCELED);
  if (!w.cleaned) child_exit(CANCEL_NOT_CLEANED);
  if (library && c->opens && cancel_next_fd() != free_fd) child_exit(CANCEL_FILE_LEFT_OPEN);
  outcome = library && c->after != NULL ? c->after(&w) : CANCEL_PASSED;
  if (w.path[0] != '\0') unlink(w.path);
  if (w.dev[0] != '\0') {
    char path[700];
    cancel_dev_path(&w, "console", path, sizeof path);
    unlink(path);
    cancel_dev_path(&w, "log", path, sizeof path);
    unlink(path);
    rmdir(w.dev);
  }
  child_exit(outcome);
}

/* Runs one case in a child under a guard of `guard_seconds`. Returns 1 if
 * the thread unwound as it should, -1 if the case cannot be set up here
 * (no sandbox, devpts or console stand-in), else 0; the reason in `why`. */
static inline int cancel_run(const struct cancel_case *c, int library, const char *dir,
                             void *(*body)(void *), void (*child_exit)(int),
                             unsigned guard_seconds, char *why, size_t why_size) {
  const struct timespec tick = {0, 20 * 1000 * 1000};
  unsigned long waited_ms = 0;
  int status = 0, told[2];
  char reason[512] = "";
  ssize_t got;
  pid_t child;
  if (pipe2(told, O_CLOEXEC | O_NONBLOCK) != 0) {
    snprintf(why, why_size, "pipe: %s", strerror(errno));
    return 0;
  }
  fflush(NULL);
  child = fork();
  if (child == 0) {
    close(told[0]);
    cancel_why_fd = told[1];
    cancel_child(c, library, dir, body, child_exit);
  }
  close(told[1]);
  if (child < 0) {
    close(told[0]);
    snprintf(why, why_size, "fork: %s", strerror(errno));
    return 0;
  }
  (void)setpgid(child, child);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (waited_ms >= guard_seconds * 1000UL) {
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      close(told[0]);
      snprintf(why, why_size, "the thread was still waiting %us after the cancel", guard_seconds);
      return 0;
    }
    nanosleep(&tick, NULL);
    waited_ms += 20;
  }
  kill(-child, SIGKILL); /* a shell that outlived its caller */
  got = read(told[0], reason, sizeof reason - 1);
  reason[got > 0 ? got : 0] = '\0';
  close(told[0]);
  if (WIFSIGNALED(status)) {
    snprintf(why, why_size, "the process died of signal %d", WTERMSIG(status));
    return 0;
  }
  switch (WEXITSTATUS(status)) {
    case CANCEL_PASSED: return 1;
    case CANCEL_NOT_CLEANED: snprintf(why, why_size, "its cleanup did not run"); break;
    case CANCEL_NOT_CANCELED: snprintf(why, why_size, "its join gave no PTHREAD_CANCELED"); break;
    case CANCEL_CALL_RETURNED: snprintf(why, why_size, "the call returned instead of waiting"); break;
    case CANCEL_FILE_LEFT_OPEN: snprintf(why, why_size, "the call's own descriptor stayed open"); break;
    case CANCEL_NO_SANDBOX:
      snprintf(why, why_size, "%s", reason[0] != '\0' ? reason : private_dev_why_no_namespace(0));
      return -1;
    case CANCEL_NO_DEVPTS: snprintf(why, why_size, "%s", PRIVATE_DEV_WHY_NO_DEVPTS); return -1;
    case CANCEL_NO_REDIRECT:
      snprintf(why, why_size, "%s", reason[0] != '\0' ? reason : PRIVATE_DEV_WHY_NO_REDIRECT);
      return -1;
    case CANCEL_NO_LEASE:
      snprintf(why, why_size, "no write lease held long enough here (refused, or a lease-break-time "
                              "under 5 s)");
      return -1;
    case CANCEL_WRITTEN_LATER:
      snprintf(why, why_size, "the announcement cut short was written later, by a flush");
      break;
    case CANCEL_IDENTITY_KEPT:
      snprintf(why, why_size, "the host's next record did not name the host: the C library kept "
                              "the call's identity");
      break;
    default: snprintf(why, why_size, "the case could not be set up (exit %d)", WEXITSTATUS(status));
  }
  return 0;
}

#endif /* GORV_CANCEL_CASES_H */
