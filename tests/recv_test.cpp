// Socket receive against a real unix socketpair: lengths, zero fill, one
// receive only, end of stream, errors, interruption and waiting on EAGAIN.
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
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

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

TEST_F(Recv, NonPositiveLengthTouchesNothing) {
  send_text("queued");
  for (int len : {0, -1, INT_MIN}) {
    EXPECT_EQ(gorvrecv(&pair_[0], buf_, len), 0) << len;
    EXPECT_TRUE(all(0, sizeof buf_, kFill)) << len;
    EXPECT_EQ(pending(), "queued") << len;
  }
}

TEST_F(Recv, ShortReceiveIsDataThenZerosUpToLength) {
  send_text("hello");
  ASSERT_EQ(gorvrecv(&pair_[0], buf_, 32), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf_), 5), "hello");
  EXPECT_TRUE(all(5, 32, 0));
  EXPECT_TRUE(all(32, sizeof buf_, kFill)) << "written past length";
}

TEST_F(Recv, FullReceiveFillsLengthAndNoMore) {
  send_text("0123456789abcdefXYZ");
  ASSERT_EQ(gorvrecv(&pair_[0], buf_, 16), 16);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf_), 16), "0123456789abcdef");
  EXPECT_TRUE(all(16, sizeof buf_, kFill));
  EXPECT_EQ(pending(), "XYZ");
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

TEST_F(Recv, PeerClosedGivesZeroAndZeroedBuffer) {
  close(pair_[1]);
  pair_[1] = -1;
  EXPECT_EQ(gorvrecv(&pair_[0], buf_, 32), 0);
  EXPECT_TRUE(all(0, 32, 0));
  EXPECT_TRUE(all(32, sizeof buf_, kFill));
}

TEST_F(Recv, ErrorsGiveMinusOneWithErrnoAndZeroedBuffer) {
  int pipefd[2];
  ASSERT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
  const struct {
    const char *what;
    int fd;
    int error;
  } cases[] = {{"closed descriptor", -1, EBADF}, {"pipe, not a socket", pipefd[0], ENOTSOCK}};
  for (const auto &c : cases) {
    std::memset(buf_, kFill, sizeof buf_);
    int fd = c.fd;
    errno = 0;
    EXPECT_EQ(gorvrecv(&fd, buf_, 32), -1) << c.what;
    EXPECT_EQ(errno, c.error) << c.what;
    EXPECT_TRUE(all(0, 32, 0)) << c.what;
    EXPECT_TRUE(all(32, sizeof buf_, kFill)) << c.what;
  }
  close(pipefd[0]);
  close(pipefd[1]);
}

void on_alarm(int) {}

// A signal without SA_RESTART interrupts both the blocking receive and the
// wait that follows EAGAIN on a non-blocking socket: -1/EINTR either way.
TEST_F(Recv, SignalWithoutRestartGivesEintr) {
  struct sigaction action {};
  action.sa_handler = on_alarm;  // no SA_RESTART
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  for (bool nb : {false, true}) {
    if (nb) nonblocking();
    const pthread_t self = pthread_self();
    std::atomic<bool> done{false};
    std::thread poker([&] {
      // Keep signalling until the call returns: one signal could land
      // before the call has started waiting.
      while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done) pthread_kill(self, SIGUSR1);
      }
    });
    errno = 0;
    const int got = gorvrecv(&pair_[0], buf_, 32);
    const int error = errno;
    done = true;
    poker.join();
    EXPECT_EQ(got, -1) << (nb ? "non-blocking" : "blocking");
    EXPECT_EQ(error, EINTR) << (nb ? "non-blocking" : "blocking");
    EXPECT_TRUE(all(0, 32, 0));
  }
  sigaction(SIGUSR1, &previous, nullptr);
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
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
