// gorvrecv: CPU spent while waiting on a socket that reports EAGAIN, and
// throughput over a unix stream socketpair against plain recv().
//
// usage: bench_recv [GiB=1] [rounds=7]
#include <gorv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "harness.h"

namespace {

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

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

template <typename Receive>
void measure_wait(const char *name, Receive receive) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  fcntl(pair[0], F_SETFL, O_NONBLOCK);
  char buf[256];
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    (void)!write(pair[1], "x", 1);
  });
  const double wall0 = bench::now_seconds(), cpu0 = thread_cpu_seconds();
  const int got = receive(pair[0], buf, static_cast<int>(sizeof buf));
  const double cpu = thread_cpu_seconds() - cpu0, wall = bench::now_seconds() - wall0;
  later.join();
  std::printf("%-34s got %d byte after %.3f s wall, %.4f s CPU = %.2f%% of the wait\n", name, got,
              wall, cpu, 100 * cpu / wall);
  close(pair[0]);
  close(pair[1]);
}

constexpr int kBuffer = 64 * 1024;

// Streams `total` bytes through a fresh socketpair and receives them all.
template <typename Receive>
void stream_through(long long total, Receive receive) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  std::thread writer([&] {
    bench::pin_to_cpu(2);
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

}  // namespace

int main(int argc, char **argv) {
  const long long gib = argc > 1 ? std::atoll(argv[1]) : 1;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

  std::printf("waiting 1 s for data on a non-blocking socket:\n");
  measure_wait("gorvrecv", library_recv);
  measure_wait("immediate EAGAIN retry (spin)", spinning_recv);

  const long long total = gib << 30;
  bench::pin_to_cpu(1);  // reader and writer on cores of their own, the same every round
  std::printf("\n%lld GiB over a unix stream socketpair, %d KiB buffer, %d rounds, medians\n", gib,
              kBuffer / 1024, rounds);
  std::vector<bench::Variant> variants = {
      {"plain recv()", [&] {
         stream_through(total, [](int fd, char *b, int n) {
           return static_cast<int>(recv(fd, b, static_cast<size_t>(n), 0));
         });
       }, {}},
      {"gorvrecv", [&] { stream_through(total, library_recv); }, {}},
      {"recv() + clear only the tail", [&] { stream_through(total, recv_then_clear_tail); }, {}},
  };
  bench::compare(variants, rounds, static_cast<double>(total));
  return 0;
}
