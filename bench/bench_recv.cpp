// gorvrecv: CPU spent while waiting on a socket that reports EAGAIN, and
// throughput over a unix stream socketpair against plain recv().
//
// usage: bench_recv [GiB=1] [rounds=7]
#include <gorv.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include "check_support.h"
#include "harness.h"

namespace {

// gorvrecv in the shape of the other receive functions here.
int library_recv(int fd, char *buf, int len) { return gorvrecv(&fd, buf, len); }

// The receive loop as written without a wait: retry EAGAIN at once.
int spinning_recv(int fd, char *buf, int len) {
  for (;;) {
    const ssize_t n = recv(fd, buf, static_cast<size_t>(len), 0);
    if (n >= 0 || errno != EAGAIN) return static_cast<int>(n);
  }
}

// The alternative to clearing the whole buffer first: clear only the tail
// that the receive left unfilled.
int recv_then_clear_tail(int fd, char *buf, int len) {
  const ssize_t n = recv(fd, buf, static_cast<size_t>(len), 0);
  if (n >= 0) std::memset(buf + n, 0, static_cast<size_t>(len - n));
  return static_cast<int>(n);
}

void on_signal(int) {}

enum class Wait { kNonBlocking, kNonBlockingWithSignals, kReceiveTimeout, kErrorQueue };

// CPU spent by one receive that waits 1 s for its data, and how late after
// the data came it returned.
template <typename Receive>
void measure_wait(const char *name, Wait kind, Receive receive) {
  int pair[2];
  char buf[256];
  if (kind == Wait::kErrorQueue) {
    // UDP with IP_RECVERR after an ICMP error: poll says POLLERR at once,
    // every time. The queued error itself is reported first.
    if (error_queue_socket(&pair[0], &pair[1]) != 0) {
      std::printf("%-46s no UDP error queue on loopback here\n", name);
      return;
    }
    (void)recv(pair[0], buf, sizeof buf, 0);
  } else {
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  }
  if (kind == Wait::kReceiveTimeout) {
    const timeval timeout{0, 20 * 1000};
    setsockopt(pair[0], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  } else {
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
  }
  const pthread_t reader = pthread_self();
  double sent_at = 0;
  std::thread later([&] {
    // A signal every 10 ms, as a busy host's timers and children give.
    const int signals = kind == Wait::kNonBlockingWithSignals ? 100 : 0;
    for (int i = 0; i < signals; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pthread_kill(reader, SIGUSR1);
    }
    if (signals == 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    sent_at = bench_now();
    (void)!send(pair[1], "x", 1, 0);
  });
  const double wall0 = bench_now(), cpu0 = thread_cpu_seconds();
  const int got = receive(pair[0], buf, static_cast<int>(sizeof buf));
  const double end = bench_now();
  const double cpu = thread_cpu_seconds() - cpu0, wall = end - wall0;
  later.join();
  std::printf("%-46s got %d byte after %.3f s wall (%.2f ms after it was sent), %.4f s CPU = "
              "%.2f%% of the wait\n",
              name, got, wall, 1000 * (end - sent_at), cpu, 100 * cpu / wall);
  close(pair[0]);
  close(pair[1]);
}

constexpr int kBuffer = 64 * 1024;

int plain_recv(int fd, char *buf, int len) {
  return static_cast<int>(recv(fd, buf, static_cast<size_t>(len), 0));
}

// Streams `total` bytes through a fresh socketpair and receives them all.
void stream_through(long long total, int (*receive)(int, char *, int)) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  std::thread writer([&] {
    bench_pin_to_cpu(1);
    std::vector<char> chunk(kBuffer, 'g');
    for (long long sent = 0; sent < total;) {
      const ssize_t n = write(pair[1], chunk.data(), chunk.size());
      if (n <= 0) break;
      sent += n;
    }
  });
  static char buf[kBuffer];
  for (long long got = 0; got < total;) {
    const int n = receive(pair[0], buf, kBuffer);
    if (n <= 0) break;
    got += n;
  }
  writer.join();
  close(pair[0]);
  close(pair[1]);
}

struct Stream {
  long long total;
  int (*receive)(int, char *, int);
};

void run_stream(void *arg) {
  const auto *s = static_cast<const Stream *>(arg);
  stream_through(s->total, s->receive);
}

}  // namespace

int main(int argc, char **argv) {
  const long long gib = argc > 1 ? std::atoll(argv[1]) : 1;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

  struct sigaction action {};
  action.sa_handler = on_signal;
  sigaction(SIGUSR1, &action, nullptr);
  std::printf("waiting about 1 s for data:\n");
  measure_wait("gorvrecv, non-blocking", Wait::kNonBlocking, library_recv);
  measure_wait("gorvrecv, non-blocking, a signal every 10 ms", Wait::kNonBlockingWithSignals,
               library_recv);
  measure_wait("gorvrecv, blocking, 20 ms SO_RCVTIMEO", Wait::kReceiveTimeout, library_recv);
  measure_wait("gorvrecv, non-blocking, error queue (POLLERR)", Wait::kErrorQueue, library_recv);
  measure_wait("immediate EAGAIN retry (spin), non-blocking", Wait::kNonBlocking, spinning_recv);

  const long long total = gib << 30;
  bench_pin_to_cpu(0);  // reader and writer on cores of their own, the same every round
  std::printf("\n%lld GiB over a unix stream socketpair, %d KiB buffer, %d rounds, medians\n", gib,
              kBuffer / 1024, rounds);
  Stream plain{total, plain_recv}, library{total, library_recv}, tail{total, recv_then_clear_tail};
  bench_variant variants[] = {{"plain recv()", run_stream, &plain, 0, {}},
                              {"gorvrecv", run_stream, &library, 0, {}},
                              {"recv() + clear only the tail", run_stream, &tail, 0, {}}};
  bench_compare(variants, 3, rounds, static_cast<double>(total));
  std::printf("gorvrecv / plain recv(): %.3fx (medians)\n",
              bench_median(variants[1].seconds, variants[1].rounds) /
                  bench_median(variants[0].seconds, variants[0].rounds));
  return 0;
}
