// File checksum: printed lines and result against a reference computed here,
// for sizes around the 1024-byte block, plus unopenable and unreadable paths.
#include <gorv.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "check_support.h"
#include "support.h"

namespace {

std::uint32_t reference_of(const std::string &bytes) {
  return reference_checksum(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

using gorvtest::hex;

std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char &c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

struct CrcCase {
  const char *name;
  std::string content;
  const char *printed;  // known value where the case has one, else computed
  std::uint32_t result;
};

std::vector<CrcCase> crc_cases() {
  std::vector<CrcCase> cases = {
      {"empty", "", "0", 0},
      {"abc", "abc", "61626300", 0x00636261},
      {"abcd", "abcd", "61626364", 0x64636261},
      {"high_bytes", "\xff\x80\x01\x7f", "ff80017f", 0x7f0180ff},
  };
  const struct {
    const char *name;
    size_t size;
  } sizes[] = {{"size_1", 1},       {"size_1023", 1023}, {"size_1024", 1024},
               {"size_1025", 1025}, {"size_2048", 2048}, {"size_1MiB_plus_3", (1u << 20) + 3}};
  unsigned seed = 1;
  for (const auto &s : sizes) cases.push_back({s.name, random_bytes(s.size, seed++), nullptr, 0});
  return cases;
}

// Names the case in test output (and keeps gtest from dumping raw bytes).
void PrintTo(const CrcCase &c, std::ostream *os) { *os << c.name; }

class Checksum : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Checksum, PrintsPathAndChecksumAndReturnsItReversed) {
  const CrcCase &c = GetParam();
  gorvtest::TempDir dir;
  const std::string path = dir.file("data.bin");
  gorvtest::write_file(path, c.content);
  const std::uint32_t want = reference_of(c.content);
  if (c.printed != nullptr) {
    ASSERT_EQ(hex(want), c.printed) << "reference disagrees with the table";
  }
  const std::uint32_t want_result = c.printed != nullptr ? c.result : reversed_bytes(want);

  const int fds = gorvtest::open_fd_count();
  int result = 0;
  const std::string out = gorvtest::capture_stdout([&] { result = calculate_CRC(path.c_str()); });
  EXPECT_EQ(out, "path = " + path + "\ncalculate_CRC checksum = " + hex(want) + "\n");
  EXPECT_EQ(static_cast<std::uint32_t>(result), want_result);
  EXPECT_EQ(gorvtest::open_fd_count(), fds);
}

INSTANTIATE_TEST_SUITE_P(Files, Checksum, ::testing::ValuesIn(crc_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ChecksumFailure, MissingFileSaysSoAndReturnsOne) {
  gorvtest::TempDir dir;
  const std::string path = dir.file("absent");
  const int fds = gorvtest::open_fd_count();
  int result = 0;
  const std::string out = gorvtest::capture_stdout([&] { result = calculate_CRC(path.c_str()); });
  EXPECT_EQ(out, "path = " + path + "\ncan't find file!!!\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(gorvtest::open_fd_count(), fds);
}

TEST(ChecksumFailure, UnreadableFileIsNotReportedAsAChecksum) {
  gorvtest::TempDir dir;  // a directory opens but does not read
  const int fds = gorvtest::open_fd_count();
  int result = 0;
  int error = 0;
  const std::string out = gorvtest::capture_stdout([&] {
    errno = 0;
    result = calculate_CRC(dir.path().c_str());
    error = errno;
  });
  EXPECT_EQ(out, "path = " + dir.path() + "\ncan't read file!!!\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(gorvtest::open_fd_count(), fds);
}

// Open flags of this process's descriptor for `path` other than `except`,
// or -1 when there is none.
long open_flags_of(const std::string &path, int except) {
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64], target[512];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (fd == except || n <= 0 || std::string(target, n) != path) continue;
    std::snprintf(link, sizeof link, "/proc/self/fdinfo/%d", fd);
    const std::string info = gorvtest::read_file(link);
    const size_t at = info.find("flags:");
    if (at != std::string::npos) return std::strtol(info.c_str() + at + 6, nullptr, 8);
  }
  return -1;
}

// A FIFO holds the call inside its read long enough to look at the
// library's descriptor from another thread: it must be close-on-exec.
TEST(ChecksumFile, IsOpenedCloseOnExec) {
  gorvtest::TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Guarded: a call that returned before the writer came would leave the
  // writer's open waiting for ever.
  const gorvtest::ChildRun run = gorvtest::run_guarded(
      [&](gorvtest::Child &self) {
        long flags = -1;
        std::thread feeder([&] {
          const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
          // The reader's descriptor appears as its open returns: look a while.
          for (int tries = 0; tries < 2000 && flags < 0; ++tries) {
            flags = open_flags_of(fifo, writer);
            if (flags < 0) usleep(1000);
          }
          if (write(writer, "abcd", 4) != 4) flags = -2;
          close(writer);
        });
        int result = 0;
        const std::string out = gorvtest::capture_stdout([&] { result = calculate_CRC(fifo.c_str()); });
        feeder.join();
        if (flags < 0) self.fail("the library's descriptor was not found");
        if (flags >= 0 && (flags & O_CLOEXEC) == 0) self.fail("not close-on-exec: flags " + std::to_string(flags));
        if (result != 0x64636261) self.fail("result " + hex(static_cast<std::uint32_t>(result)) + ": " + out);
      },
      10);
  EXPECT_TRUE(run.passed) << run.report;
}

// A FIFO whose writer comes only later: the call waits for it (its open
// does not, so the wait lies elsewhere) and checksums what it writes.
TEST(ChecksumFile, FifoWaitsForALateWriter) {
  gorvtest::TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const gorvtest::ChildRun run = gorvtest::run_guarded(
      [&](gorvtest::Child &self) {
        std::thread writer([&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
          if (fd < 0 || write(fd, "abcd", 4) != 4) self.fail("the writer could not write");
          if (fd >= 0) close(fd);
        });
        int result = 0;
        const std::string out = gorvtest::capture_stdout([&] { result = calculate_CRC(fifo.c_str()); });
        writer.join();
        if (result != 0x64636261) self.fail("result " + hex(static_cast<std::uint32_t>(result)) + ": " + out);
      },
      10);
  EXPECT_TRUE(run.passed) << run.report;
}

}  // namespace
