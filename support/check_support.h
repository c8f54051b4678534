/* check_support.h - what the suite, the plain-C self-check, the fuzz
 * targets and the benchmarks all need: a forked child's exit, a thread's
 * CPU time, the checksum worked out the slow, obvious way, standard
 * output sent elsewhere for a while, and sockets, pipes and FIFOs in the
 * states the waits need. C or C++. */
#ifndef GORV_CHECK_SUPPORT_H
#define GORV_CHECK_SUPPORT_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#if defined(GORV_COVERAGE) && GORV_COVERAGE
#  ifdef __cplusplus
extern "C"
#  endif
    void
    __gcov_dump(void);
#endif

/* Ends a forked child at once (no exit handlers, no stdio flush), after an
 * instrumented build (GORV_COVERAGE) has written its coverage counters. */
__attribute__((noreturn)) static inline void child_exit(int status) {
#if defined(GORV_COVERAGE) && GORV_COVERAGE
  __gcov_dump();
#endif
  _exit(status);
}

/* The calling thread's CPU time, in seconds: what a wait that spins burns. */
static inline double thread_cpu_seconds(void) {
  struct timespec ts = {0, 0};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* XOR of 4-byte words taken most significant byte first, the data
 * zero-padded to whole 1024-byte blocks. */
static inline uint32_t reference_checksum(const unsigned char *data, size_t size) {
  const size_t padded = (size + 1023) / 1024 * 1024;
  uint32_t c = 0;
  size_t i, k;
  for (i = 0; i < padded; i += 4) {
    uint32_t word = 0;
    for (k = 0; k < 4; ++k) word = word << 8 | (i + k < size ? data[i + k] : 0u);
    c ^= word;
  }
  return c;
}

/* `c` with its four bytes in reverse order. */
static inline uint32_t reversed_bytes(uint32_t c) {
  return (c >> 24) | (c >> 8 & 0xff00u) | (c << 8 & 0xff0000u) | (c << 24);
}

/* Sends standard output to `fd` (flushing what was buffered first) and
 * returns the descriptor to give back to stdout_restore, -1 on failure. */
static inline int stdout_redirect(int fd) {
  int saved;
  fflush(stdout);
  saved = dup(STDOUT_FILENO);
  if (saved >= 0 && dup2(fd, STDOUT_FILENO) < 0) {
    close(saved);
    return -1;
  }
  return saved;
}

/* Flushes what went to the redirected standard output and puts it back. */
static inline void stdout_restore(int saved) {
  fflush(stdout);
  if (saved < 0) return;
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

/* A connected, non-blocking UDP socket on loopback whose error queue holds
 * an entry, as after any ICMP error with IP_RECVERR: poll reports POLLERR
 * on it at once whatever is asked, while a receive says EAGAIN (after
 * giving ECONNREFUSED once). `*peer` is bound to the address it is
 * connected to, so what `*peer` sends arrives. Returns 0, or -1. */
static inline int error_queue_socket(int *sock, int *peer) {
  struct sockaddr_in there, here;
  socklen_t size = sizeof there;
  struct pollfd queued;
  const int on = 1;
  int s, p = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  memset(&there, 0, sizeof there);
  there.sin_family = AF_INET;
  there.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  /* A port that was just free and is closed again: nobody listens. */
  if (p < 0 || bind(p, (struct sockaddr *)&there, sizeof there) != 0 ||
      getsockname(p, (struct sockaddr *)&there, &size) != 0)
    return -1;
  close(p);
  s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0 || setsockopt(s, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0 ||
      connect(s, (struct sockaddr *)&there, sizeof there) != 0 || send(s, "?", 1, 0) != 1)
    return -1;
  queued.fd = s;
  queued.events = 0;
  queued.revents = 0;
  if (poll(&queued, 1, 2000) != 1 || (queued.revents & POLLERR) == 0) return -1;
  size = sizeof here;
  p = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (p < 0 || getsockname(s, (struct sockaddr *)&here, &size) != 0 ||
      bind(p, (struct sockaddr *)&there, sizeof there) != 0 ||
      connect(p, (struct sockaddr *)&here, sizeof here) != 0)
    return -1;
  *sock = s;
  *peer = p;
  return 0;
}

/* Writes to `fd` (non-blocking) until it would wait, and still would a
 * moment later (a terminal moves its output on to the other side in the
 * background): a pipe, FIFO or terminal then has no room left. 0 once
 * full. */
static inline int fill_until_full(int fd) {
  static const char fill[4096] = {0};
  const struct timespec moment = {0, 50 * 1000 * 1000};
  int more = 1;
  while (more) {
    while (write(fd, fill, sizeof fill) > 0) {
    }
    while (write(fd, fill, 1) > 0) {
    }
    if (errno != EAGAIN) return -1;
    nanosleep(&moment, NULL);
    more = write(fd, fill, 1) > 0;
  }
  return errno == EAGAIN ? 0 : -1;
}

#endif /* GORV_CHECK_SUPPORT_H */
