// Socket receive against real unix sockets: lengths, zero fill, one receive
// only, end of stream, errors, signals while waiting, and waiting on EAGAIN.
#include <gorv.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "check_support.h"
#include "support.h"

namespace {

constexpr unsigned char kFill = 0xAA;

class Recv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_), 0);
    std::memset(buf_, kFill, sizeof buf_);
  }
  void TearDown() override {
    close(pair_[0]);
    if (pair_[1] >= 0) close(pair_[1]);
  }
  void send_text(const std::string &text) {
    ASSERT_EQ(send(pair_[1], text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  }
  // What is still queued for the receiving end, without taking it.
  std::string pending() {
    char peek[256];
    const ssize_t n = recv(pair_[0], peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 ? std::string(peek, n) : std::string();
  }
  // Bytes [from, to) of the buffer all equal `value`.
  bool all(size_t from, size_t to, unsigned char value) const {
    for (size_t i = from; i < to; ++i)
      if (buf_[i] != value) return false;
    return true;
  }
  void nonblocking() { fcntl(pair_[0], F_SETFL, fcntl(pair_[0], F_GETFL) | O_NONBLOCK); }

  int pair_[2] = {-1, -1};
  unsigned char buf_[64];  // callers pass at most 32: the rest guards overruns
};

// A length of 0 or less returns 0 at once and receives nothing: a queued
// datagram stays queued (a zero-length receive would swallow it), an
// empty socket does not block, and a missing buffer is no error there
// (the length is asked first). Each case runs in a guarded child.
TEST(RecvNonPositiveLength, TouchesNeitherBufferNorSocket) {
  const struct {
    const char *name;
    int type;
    const char *queued;  // nullptr: nothing queued
  } cases[] = {{"stream with data", SOCK_STREAM, "queued"},
               {"empty stream", SOCK_STREAM, nullptr},
               {"datagram queued", SOCK_DGRAM, "datagram"},
               {"empty datagram socket", SOCK_DGRAM, nullptr}};
  for (const auto &c : cases) {
    for (int len : {0, -1, INT_MIN}) {
      for (bool buffer : {true, false}) {
        const std::string at = std::string(c.name) + ", length " + std::to_string(len) +
                               (buffer ? "" : ", no buffer");
        const gorvtest::ChildRun run = gorvtest::run_guarded(
            [&](gorvtest::Child &self) {
              int pair[2];
              if (socketpair(AF_UNIX, c.type | SOCK_CLOEXEC, 0, pair) != 0) self.skip("socketpair");
              if (c.queued != nullptr) (void)!send(pair[1], c.queued, std::strlen(c.queued), 0);
              unsigned char buf[16];
              std::memset(buf, kFill, sizeof buf);
              errno = 0;
              if (gorvrecv(&pair[0], buffer ? buf : nullptr, len) != 0 || errno != 0)
                self.fail("result is not 0, or errno set: " + std::string(std::strerror(errno)));
              for (unsigned char b : buf)
                if (b != kFill) self.fail("buffer touched");
              char left[32] = {};
              const ssize_t n = recv(pair[0], left, sizeof left, MSG_DONTWAIT);
              const std::string still = n > 0 ? std::string(left, static_cast<size_t>(n)) : "";
              if (still != (c.queued != nullptr ? c.queued : "")) self.fail("queue now: " + still);
            },
            5);
        EXPECT_TRUE(run.passed) << at << ": " << run.report;
      }
    }
  }
}

// What one receive leaves: the data, zeros after it up to the length,
// nothing written past the length, and what it did not take still queued.
// A short receive, one that fills the length, and a peer that has closed.
TEST(RecvOnce, DataThenZerosUpToTheLengthAndNoMore) {
  const struct {
    const char *name;
    const char *sent;  // nullptr: the peer closes instead
    size_t length, want;
    const char *left;  // still queued after the call
  } cases[] = {{"short receive", "hello", 32, 5, ""},
               {"fills the length", "0123456789abcdefXYZ", 16, 16, "XYZ"},
               {"peer closed", nullptr, 32, 0, ""}};
  for (const auto &c : cases) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    if (c.sent != nullptr) {
      ASSERT_EQ(send(pair[1], c.sent, std::strlen(c.sent), 0), static_cast<ssize_t>(std::strlen(c.sent)));
    } else {
      close(pair[1]);
    }
    unsigned char buf[64];  // the rest past the length guards overruns
    std::memset(buf, kFill, sizeof buf);
    EXPECT_EQ(gorvrecv(&pair[0], buf, static_cast<int>(c.length)), static_cast<int>(c.want)) << c.name;
    const std::string got(reinterpret_cast<char *>(buf), c.want);
    EXPECT_EQ(got, c.sent != nullptr ? std::string(c.sent, c.want) : "") << c.name;
    for (size_t i = c.want; i < sizeof buf; ++i)
      ASSERT_EQ(buf[i], i < c.length ? 0 : kFill) << c.name << ": byte " << i;
    char left[64];
    const ssize_t n = recv(pair[0], left, sizeof left, MSG_DONTWAIT);
    EXPECT_EQ(std::string(left, n > 0 ? static_cast<size_t>(n) : 0), c.left) << c.name;
    close(pair[0]);
    if (c.sent != nullptr) close(pair[1]);
  }
}

TEST_F(Recv, OneReceiveOnlyNeverToppedUp) {
  send_text("abc");
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    send_text("def");
  });
  const int got = gorvrecv(&pair_[0], buf_, 32);
  later.join();
  EXPECT_EQ(got, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf_)), "abc");
  EXPECT_EQ(pending(), "def");
}

TEST_F(Recv, ErrorsGiveMinusOneWithErrnoAndZeroedBuffer) {
  int pipefd[2];
  ASSERT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
  const struct {
    const char *what;
    int fd;
    int error;
    bool buffer;  // false: no buffer at all, nothing to clear
  } cases[] = {{"closed descriptor", -1, EBADF, true},
               {"pipe, not a socket", pipefd[0], ENOTSOCK, true},
               {"no buffer, data waiting", pair_[0], EFAULT, false}};
  send_text("queued");
  for (const auto &c : cases) {
    // In a guarded child: a receive into no buffer must not take the
    // suite down with it.
    const gorvtest::ChildRun run = gorvtest::run_guarded(
        [&](gorvtest::Child &self) {
          std::memset(buf_, kFill, sizeof buf_);
          int fd = c.fd;
          errno = 0;
          const int got = gorvrecv(&fd, c.buffer ? buf_ : nullptr, 32);
          const int error = errno;
          if (got != -1 || error != c.error)
            self.fail("got " + std::to_string(got) + ", errno " + std::strerror(error));
          if (c.buffer && !all(0, 32, 0)) self.fail("the buffer was not cleared");
          if (!all(c.buffer ? 32 : 0, sizeof buf_, kFill)) self.fail("written past the length");
          if (pending() != "queued") self.fail("the data was taken");
        },
        10);
    EXPECT_TRUE(run.passed) << c.what << ": " << run.report;
  }
  close(pipefd[0]);
  close(pipefd[1]);
}

// --- signals while the call waits ------------------------------------------
//
// Each case runs in a forked child under a guard alarm, so a wait that never
// ends fails the case instead of hanging the suite.

enum class Kind { kNonBlocking, kBlocking, kBlockingWithTimeout };

const char *kind_name(Kind kind) {
  switch (kind) {
    case Kind::kNonBlocking: return "non-blocking";
    case Kind::kBlocking: return "blocking";
    case Kind::kBlockingWithTimeout: return "blocking with SO_RCVTIMEO";
  }
  return "?";
}

std::atomic<int> g_signals{0};
int g_switched_fd = -1;   // where the switching handler points the descriptor
int *g_watched = nullptr;  // the caller's descriptor that it switches

void count_signal(int) { ++g_signals; }
void switch_descriptor(int) { *g_watched = g_switched_fd; }

void install(void (*handler)(int), bool restart) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = restart ? SA_RESTART : 0;
  sigaction(SIGUSR1, &action, nullptr);
}

void make_kind(int fd, Kind kind) {
  if (kind == Kind::kNonBlocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (kind == Kind::kBlockingWithTimeout) {
    const timeval timeout{0, 20 * 1000};  // many time-outs pass during the case
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
}

// Runs `body` in a child with a guard alarm; "" when all held, else what
// went wrong (what `body` returned, or how the child ended).
std::string guarded_failure(const std::function<std::string()> &body) {
  const gorvtest::ChildRun run = gorvtest::run_guarded(
      [&](gorvtest::Child &self) {
        const std::string what = body();
        if (!what.empty()) self.fail(what);
      },
      10);
  return run.passed ? "" : run.report;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct SignalCase {
  Kind kind;
  bool restart;
  bool data;  // true: the data comes once it is sent; false: -1/EINTR at the signal
};

const SignalCase kSignalCases[] = {
    // The wait after EAGAIN is only a pause: a signal goes back to the receive.
    {Kind::kNonBlocking, false, true},
    {Kind::kNonBlocking, true, true},
    // The receive blocks: the kernel reports EINTR, or restarts it.
    {Kind::kBlocking, false, false},
    {Kind::kBlocking, true, true},
    // A receive with a time-out is never restarted, SA_RESTART or not.
    {Kind::kBlockingWithTimeout, false, false},
    {Kind::kBlockingWithTimeout, true, false},
};

TEST(RecvSignals, ResultAndWhenItComesBySocketKindAndRestart) {
  for (const SignalCase &c : kSignalCases) {
    const std::string name = std::string(kind_name(c.kind)) + (c.restart ? ", SA_RESTART" : "");
    const std::string failure = guarded_failure([&]() -> std::string {
      int pair[2];
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
      make_kind(pair[0], c.kind);
      install(count_signal, c.restart);
      const pthread_t reader = pthread_self();
      // Three signals while the call waits (one may land before it starts),
      // then the data.
      std::thread later([&] {
        for (int i = 0; i < 3; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(60));
          pthread_kill(reader, SIGUSR1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)!write(pair[1], "data", 4);
    });
      unsigned char buf[32];
      std::memset(buf, kFill, sizeof buf);
      const double wall0 = wall_seconds();
      const double cpu0 = thread_cpu_seconds();
      errno = 0;
      const int got = gorvrecv(&pair[0], buf, 16);
      const int error = errno;
      const double cpu = thread_cpu_seconds() - cpu0;
      const double wall = wall_seconds() - wall0;
      const int signals_before_return = g_signals;
      later.join();
      if (c.data) {
        if (got != 4 || std::memcmp(buf, "data", 4) != 0)
          return "want the data, got " + std::to_string(got) + " errno " + std::strerror(error);
        if (signals_before_return != 3) return "returned before the data came";
        if (cpu > wall / 4) return "spun while waiting: " + std::to_string(cpu) + " s CPU";
      } else if (got != -1 || error != EINTR) {
        return "want -1/EINTR at the signal, got " + std::to_string(got) + " errno " +
               std::strerror(error);
      }
      for (int i = 4; i < 16; ++i)
        if (buf[i] != 0) return "buffer not cleared up to the length";
      return "";
    });
    EXPECT_EQ(failure, "") << name;
  }
}

// A handler that points the caller's descriptor at another socket: the
// interrupted wait goes back to the receive, which reads it anew.
TEST(RecvSignals, HandlerSwitchingTheDescriptorIsObeyedAtOnce) {
  EXPECT_EQ(guarded_failure([]() -> std::string {
              int idle[2], busy[2];
              socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, idle);
              socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, busy);
              make_kind(idle[0], Kind::kNonBlocking);
              (void)!write(busy[1], "other", 5);
              int fd = idle[0];
              g_watched = &fd;
              g_switched_fd = busy[0];
              install(switch_descriptor, false);
              const pthread_t reader = pthread_self();
              std::thread later([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                pthread_kill(reader, SIGUSR1);
              });
              char buf[16] = {};
              const int got = gorvrecv(&fd, buf, sizeof buf);
              later.join();
              // The idle socket never gets data: only the switch ends the call.
              if (got != 5 || std::string(buf) != "other")
                return "want the other socket's data, got " + std::to_string(got);
              return "";
            }),
            "");
}

// The host changes the socket under a waiting call: a blocking socket with
// a receive time-out is made non-blocking, or another, non-blocking socket
// takes its number or the caller's descriptor. The call must notice at the
// next EAGAIN and wait in poll, not spin on the stale view, and still get
// the data sent to the socket it now reads.
TEST(RecvHostChangesSocket, WaitsWithoutSpinningAfterTheChange) {
  enum class Change { kSetNonBlocking, kOtherSocketSameNumber, kOtherDescriptor };
  const struct {
    const char *name;
    Change change;
  } cases[] = {{"O_NONBLOCK set during the wait", Change::kSetNonBlocking},
               {"a non-blocking socket dup2'd over its number", Change::kOtherSocketSameNumber},
               {"*sockfd switched to a non-blocking socket", Change::kOtherDescriptor}};
  for (const auto &c : cases) {
    const std::string failure = guarded_failure([&]() -> std::string {
      int first[2], other[2];
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, first);
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, other);
      make_kind(first[0], Kind::kBlockingWithTimeout);
      int fd = first[0];
      int sender = first[1];
      std::thread host([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        switch (c.change) {
          case Change::kSetNonBlocking:
            fcntl(first[0], F_SETFL, fcntl(first[0], F_GETFL) | O_NONBLOCK);
            break;
          case Change::kOtherSocketSameNumber:
            dup2(other[0], first[0]);
            sender = other[1];
            break;
          case Change::kOtherDescriptor:
            __atomic_store_n(&fd, other[0], __ATOMIC_RELAXED);
            sender = other[1];
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        (void)!write(sender, "data", 4);
      });
      char buf[16] = {};
      const double wall0 = wall_seconds();
      const double cpu0 = thread_cpu_seconds();
      const int got = gorvrecv(&fd, buf, sizeof buf);
      const double cpu = thread_cpu_seconds() - cpu0;
      const double wall = wall_seconds() - wall0;
      host.join();
      if (got != 4 || std::string(buf) != "data")
        return "want the data, got " + std::to_string(got);
      if (cpu > wall / 4)
        return "spun after the change: " + std::to_string(cpu) + " s CPU in " +
               std::to_string(wall) + " s";
      return "";
    });
    EXPECT_EQ(failure, "") << c.name;
  }
}

// A non-blocking datagram socket shut down for reading polls readable but
// never has data: the call ends with 0, end of stream, instead of spinning.
TEST(RecvSignals, DatagramSocketShutDownForReadingEndsAtOnce) {
  EXPECT_EQ(guarded_failure([]() -> std::string {
              int pair[2];
              socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair);
              make_kind(pair[0], Kind::kNonBlocking);
              shutdown(pair[0], SHUT_RD);
              unsigned char buf[32];
              std::memset(buf, kFill, sizeof buf);
              const double cpu0 = thread_cpu_seconds();
              const int got = gorvrecv(&pair[0], buf, 16);
              const double cpu = thread_cpu_seconds() - cpu0;
              if (got != 0) return "want 0, got " + std::to_string(got);
              for (int i = 0; i < 16; ++i)
                if (buf[i] != 0) return "buffer not cleared";
              if (cpu > 0.5) return "spun for " + std::to_string(cpu) + " s CPU";
              return "";
            }),
            "");
}

// Data that arrives later on a socket that reports EAGAIN meanwhile:
// non-blocking, or blocking with a receive time-out shorter than the wait.
TEST_F(Recv, EagainWaitsForDataWithoutSpinning) {
  for (bool with_timeout : {false, true}) {
    if (with_timeout) {
      const timeval timeout{0, 20 * 1000};
      ASSERT_EQ(setsockopt(pair_[0], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
      fcntl(pair_[0], F_SETFL, fcntl(pair_[0], F_GETFL) & ~O_NONBLOCK);
    } else {
      nonblocking();
    }
    std::memset(buf_, kFill, sizeof buf_);
    std::thread later([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      send_text("late");
    });
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = thread_cpu_seconds();
    const int got = gorvrecv(&pair_[0], buf_, 32);
    const double cpu = thread_cpu_seconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    later.join();
    const char *mode = with_timeout ? "receive time-out" : "non-blocking";
    EXPECT_EQ(got, 4) << mode;
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf_)), "late") << mode;
    EXPECT_TRUE(all(4, 32, 0)) << mode;
    // A spin would burn about all of the wait; a real wait uses almost none.
    EXPECT_LT(cpu, wall / 4) << mode << ": cpu " << cpu << " s of " << wall << " s";
  }
}

}  // namespace
