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

/* One wait, set up in the case's child. */
struct cancel_wait {
  const struct cancel_case *kind;
  int library;      /* 1: through libgorv; 0: through the C library alone */
  int fd;           /* the socket, the FIFO held open, or the full pipe */
  FILE *stream;     /* the full pipe as an unbuffered stream */
  char path[512];   /* the FIFO */
  volatile int cleaned; /* set by the body's cleanup handler or destructor */
  sem_t entered;    /* posted by the body just before it waits */
};

struct cancel_case {
  const char *name;  /* the library's wait */
  const char *plain; /* the same wait through the C library alone */
  int stdio;         /* waits inside the C library's stdio */
  int opens;         /* the library opens a descriptor of its own for it */
  int (*prepare)(struct cancel_wait *w, const char *dir);
  void (*wait)(struct cancel_wait *w);
};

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
    (void)system(command);
}

/* A FIFO that the case holds open for reading and writing: opening it does
 * not wait, and reading it waits for data that never comes. */
static inline int cancel_prepare_fifo(struct cancel_wait *w, const char *dir) {
  snprintf(w->path, sizeof w->path, "%s/fifo-%ld", dir, (long)getpid());
  if (mkfifo(w->path, 0600) != 0) return -1;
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
    if (f != NULL) (void)fread(block, 1, sizeof block, f);
  }
}

/* A pipe filled to the brim, nobody reading, as an unbuffered stream: the
 * next write waits. */
static inline int cancel_prepare_full_pipe(struct cancel_wait *w, const char *dir) {
  static const char fill[4096] = {0};
  int pipefd[2];
  (void)dir;
  if (pipe2(pipefd, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  while (write(pipefd[1], fill, sizeof fill) > 0) {
  }
  while (write(pipefd[1], fill, 1) > 0) {
  }
  if (errno != EAGAIN || fcntl(pipefd[1], F_SETFL, 0) != 0) return -1;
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

static const struct cancel_case cancel_cases[] = {
    {"gorvrecv on a blocking socket", "recv", 0, 0, cancel_prepare_blocking, cancel_wait_recv},
    {"gorvrecv on a non-blocking socket, in its poll", "poll", 0, 0, cancel_prepare_nonblocking,
     cancel_wait_recv},
    {"__gorvsytem while the shell runs", "system", 0, 0, cancel_prepare_none, cancel_wait_shell},
    {"calculate_CRC on a FIFO with no data", "fopen and fread", 1, 1, cancel_prepare_fifo,
     cancel_wait_read},
    {"__gorvprintf_info__ into a full pipe", "fprintf", 1, 0, cancel_prepare_full_pipe,
     cancel_wait_write},
};
#define CANCEL_CASE_COUNT (sizeof cancel_cases / sizeof cancel_cases[0])

/* What the body reports: the call returned although it should still wait. */
#define CANCEL_RETURNED ((void *)1)

enum {
  CANCEL_PASSED = 0,
  CANCEL_NOT_CLEANED = 10,
  CANCEL_NOT_CANCELED = 11,
  CANCEL_CALL_RETURNED = 12,
  CANCEL_FILE_LEFT_OPEN = 13,
  CANCEL_NO_SETUP = 14
};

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
  int free_fd;
  memset(&w, 0, sizeof w);
  w.kind = c;
  w.library = library;
  w.fd = -1;
  (void)setpgid(0, 0); /* the guard kills the whole group: a shell too */
  if (c->prepare(&w, dir) != 0 || sem_init(&w.entered, 0, 0) != 0) child_exit(CANCEL_NO_SETUP);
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
  if (w.path[0] != '\0') unlink(w.path);
  child_exit(CANCEL_PASSED);
}

/* Runs one case in a child under a guard of `guard_seconds`. Returns 1 if
 * the thread unwound as it should, else 0 with the reason in `why`. */
static inline int cancel_run(const struct cancel_case *c, int library, const char *dir,
                             void *(*body)(void *), void (*child_exit)(int),
                             unsigned guard_seconds, char *why, size_t why_size) {
  const struct timespec tick = {0, 20 * 1000 * 1000};
  unsigned long waited_ms = 0;
  int status = 0;
  pid_t child;
  fflush(NULL);
  child = fork();
  if (child == 0) cancel_child(c, library, dir, body, child_exit);
  if (child < 0) {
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
      snprintf(why, why_size, "the thread was still waiting %us after the cancel", guard_seconds);
      return 0;
    }
    nanosleep(&tick, NULL);
    waited_ms += 20;
  }
  kill(-child, SIGKILL); /* a shell that outlived its caller */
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
    default: snprintf(why, why_size, "the case could not be set up (exit %d)", WEXITSTATUS(status));
  }
  return 0;
}

#endif /* GORV_CANCEL_CASES_H */
