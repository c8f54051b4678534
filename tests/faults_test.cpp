// Failures the library must survive, injected by interposing the C library
// calls it makes: this executable defines puts(), fread(), ferror() and
// recv() itself and forwards them to the C library unless a test arms a
// failure or counts calls.
#include <gorv.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "check_support.h"
#include "support.h"

namespace {
std::atomic<int> g_puts_error{0};   // non-zero: puts fails with this errno
std::atomic<int> g_fread_error{0};  // non-zero: fread reads nothing, fails with this
std::atomic<FILE *> g_failed_stream{nullptr};  // the stream fread failed on
std::atomic<long> g_recv_calls{0};
}  // namespace

extern "C" int puts(const char *text) {
  static const auto next = gorvtest::next_definition<int (*)(const char *)>("puts");
  if (g_puts_error != 0) {
    errno = g_puts_error;
    return EOF;
  }
  return next(text);
}

extern "C" size_t fread(void *to, size_t size, size_t count, FILE *stream) {
  static const auto next = gorvtest::next_definition<size_t (*)(void *, size_t, size_t, FILE *)>("fread");
  if (g_fread_error != 0) {
    g_failed_stream = stream;
    errno = g_fread_error;
    return 0;
  }
  return next(to, size, count, stream);
}

extern "C" int ferror(FILE *stream) noexcept {
  static const auto next = gorvtest::next_definition<int (*)(FILE *)>("ferror");
  return stream == g_failed_stream.load() ? 1 : next(stream);
}

extern "C" ssize_t recv(int fd, void *buf, size_t size, int flags) {
  static const auto next = gorvtest::next_definition<ssize_t (*)(int, void *, size_t, int)>("recv");
  ++g_recv_calls;
  return next(fd, buf, size, flags);
}

namespace {

// Both failure lines of calculate_CRC keep errno as the failing call left
// it, even when writing that line fails too (standard output on a full
// disk): the caller learns why the file failed, not why the report did.
TEST(ChecksumFailure, ErrnoIsTheFilesEvenWhenTheReportFails) {
  gorvtest::TempDir dir;
  const std::string file = dir.file("data");
  gorvtest::write_file(file, "abcd");
  const struct {
    const char *name;
    std::string path;
    int read_error;  // injected into fread, 0 for none
    int want_errno;
    const char *line;
  } cases[] = {{"missing file", dir.file("absent"), 0, ENOENT, "can't find file!!!\n"},
               {"read error", file, EIO, EIO, "can't read file!!!\n"}};
  for (const auto &c : cases) {
    for (bool report_fails : {false, true}) {
      const std::string at = std::string(c.name) + (report_fails ? ", report fails" : "");
      int result = 0, error = 0;
      const std::string out = gorvtest::capture_stdout([&] {
        g_fread_error = c.read_error;
        g_puts_error = report_fails ? ENOSPC : 0;
        errno = 0;
        result = calculate_CRC(c.path.c_str());
        error = errno;
        g_puts_error = 0;
        g_fread_error = 0;
        g_failed_stream = nullptr;
      });
      EXPECT_EQ(result, 1) << at;
      EXPECT_EQ(error, c.want_errno) << at << ": " << std::strerror(error);
      EXPECT_EQ(out, "path = " + c.path + "\n" + (report_fails ? "" : c.line)) << at;
    }
  }
}

// On a non-blocking socket whose error queue holds an entry, poll says
// POLLERR at once, every time, while the receive says EAGAIN: the wait
// must not spin there, and data that comes later is still returned. A
// spinning wait makes some hundred thousand receives in the 200 ms before
// the data comes; one that backs off, a few dozen.
TEST(RecvErrorQueue, WaitsWithoutSpinningAndStillGetsLaterData) {
  const gorvtest::ChildRun run = gorvtest::run_guarded(
      [](gorvtest::Child &self) {
        int sock = -1, peer = -1;
        if (error_queue_socket(&sock, &peer) != 0) self.skip("no UDP error queue on loopback");
        char buf[16];
        if (gorvrecv(&sock, buf, sizeof buf) != -1 || errno != ECONNREFUSED)
          self.fail("the queued error is not reported first");
        std::thread later([peer] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          (void)!send(peer, "late", 4, 0);
        });
        g_recv_calls = 0;
        const int got = gorvrecv(&sock, buf, sizeof buf);
        const long calls = g_recv_calls;
        later.join();
        if (got != 4 || std::string(buf, 4) != "late") self.fail("the later datagram was lost");
        if (calls > 1000) self.fail("spun: " + std::to_string(calls) + " receives in 200 ms");
        close(sock);
        close(peer);
      },
      10);
  if (run.skipped) GTEST_SKIP() << run.report;
  EXPECT_TRUE(run.passed) << run.report;
}

}  // namespace
