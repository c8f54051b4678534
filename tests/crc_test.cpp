// File checksum: printed lines and result against a reference computed here,
// for sizes around the 1024-byte block, files that are not regular or are
// leased, plus unopenable and unreadable paths.
#include <gorv.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// A checksum that succeeds leaves errno as the host left it, as fopen and
// fread do, on a regular file and on the kernel's files, which report no
// size.
TEST(ChecksumFile, SuccessLeavesErrnoAsItWas) {
  gorvtest::TempDir dir;
  const std::string regular = dir.file("data");
  gorvtest::write_file(regular, "abcd");
  for (const char *path : {regular.c_str(), "/proc/self/stat", "/sys/kernel/mm/transparent_hugepage/enabled",
                           "/sys/devices/system/cpu/possible"}) {
    if (access(path, R_OK) != 0) continue;  // not every kernel has each
    int error = 0;
    (void)gorvtest::capture_stdout([&] {
      errno = ENOTRECOVERABLE;
      (void)calculate_CRC(path);
      error = errno;
    });
    EXPECT_EQ(error, ENOTRECOVERABLE) << path << ": " << std::strerror(error);
  }
}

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

// Open flags of this process's descriptor for `path` other than `except`
// (O_CLOEXEC among them where it is set), or -1 when there is none. Asked of
// each descriptor itself, so no /proc is needed.
long open_flags_of(const std::string &path, int except) {
  struct stat want;
  if (stat(path.c_str(), &want) != 0) return -1;
  for (int fd = 0; fd < 1024; ++fd) {
    struct stat st;
    if (fd == except || fstat(fd, &st) != 0 || st.st_dev != want.st_dev || st.st_ino != want.st_ino)
      continue;
    const int status = fcntl(fd, F_GETFL), descriptor = fcntl(fd, F_GETFD);
    if (status < 0 || descriptor < 0) continue;
    return status | ((descriptor & FD_CLOEXEC) != 0 ? O_CLOEXEC : 0);
  }
  return -1;
}

// A FIFO whose writer comes only later: the call waits for it (its open
// does not, so the wait lies elsewhere) and checksums what it writes. With
// the writer there at once, its open returns as the call's does, and holds
// the call inside its read long enough to look at the library's descriptor
// from the writer's thread: it must be close-on-exec.
TEST(ChecksumFile, FifoIsReadWholeThroughACloseOnExecDescriptor) {
  const struct {
    const char *name;
    bool writer_late;  // else the descriptor's flags are looked at
  } cases[] = {{"writer comes later", true}, {"descriptor looked at", false}};
  for (const auto &c : cases) {
    gorvtest::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Guarded: a call that returned before the writer came would leave the
    // writer's open waiting for ever.
    const gorvtest::ChildRun run = gorvtest::run_guarded(
        [&](gorvtest::Child &self) {
          long flags = -1;
          std::thread writer([&] {
            if (c.writer_late) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
            // The reader's descriptor appears as its open returns: look a while.
            for (int tries = 0; !c.writer_late && tries < 2000 && flags < 0; ++tries) {
              flags = open_flags_of(fifo, fd);
              if (flags < 0) usleep(1000);
            }
            if (fd < 0 || write(fd, "abcd", 4) != 4) self.fail("the writer could not write");
            if (fd >= 0) close(fd);
          });
          int result = 0;
          const std::string out = gorvtest::capture_stdout([&] { result = calculate_CRC(fifo.c_str()); });
          writer.join();
          if (!c.writer_late && flags < 0) self.fail("the library's descriptor was not found");
          if (flags >= 0 && (flags & O_CLOEXEC) == 0) self.fail("not close-on-exec: flags " + std::to_string(flags));
          if (result != 0x64636261) self.fail("result " + hex(static_cast<std::uint32_t>(result)) + ": " + out);
        },
        10);
    EXPECT_TRUE(run.passed) << c.name << ": " << run.report;
  }
}

// --- files that are not plain regular files -------------------------------
//
// Each is read as fopen would read it: the call waits where fopen's read
// would wait, and gives the checksum of everything the file's writer gave.

enum class Source {
  kLeased,    // a regular file on which another process holds a write lease
  kTerminal,  // a pseudo-terminal whose data comes later
  kFifo,      // a FIFO whose writer comes later
};

struct SpecialCase {
  const char *name;
  Source source;
  std::vector<std::string> pieces;  // written in turn, a pause before each
  bool signal_in_wait;              // a handled signal while the call waits for the writer
};

void PrintTo(const SpecialCase &c, std::ostream *os) { *os << c.name; }

std::vector<SpecialCase> special_cases() {
  return {
      {"write_lease", Source::kLeased, {"abcd"}, false},
      // Canonical mode: a line, then the end-of-file character.
      {"terminal_data_later", Source::kTerminal, {"ab", "cd\n"}, false},
      {"fifo_writer_pauses", Source::kFifo, {"ab", "cd"}, false},
      // Four times what a pipe holds: a wait for the hang-up alone never ends.
      {"fifo_more_than_the_pipe_holds", Source::kFifo, {random_bytes(256 * 1024, 7)}, false},
      {"fifo_signal_while_waiting", Source::kFifo, {"abcd"}, true},
  };
}

std::atomic<int> g_handled{0};
void count_handled(int) { ++g_handled; }

void pause_a_little() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

void write_all(int fd, const std::string &bytes, gorvtest::Child &self) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return self.fail("the writer could not write");
    at += static_cast<size_t>(n);
  }
}

// Takes a write lease on `path` in a process of its own, which gives it up
// when the lease is broken. Returns the holder's pid, or skips.
pid_t hold_write_lease(const std::string &path, gorvtest::Child &self) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) self.skip("pipe");
  const pid_t holder = fork();
  if (holder == 0) {
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    sigprocmask(SIG_BLOCK, &io, nullptr);  // the break's notice, taken below
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    const char held = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &held, 1);
    if (held == 'y') {
      alarm(10);
      siginfo_t info;
      sigwaitinfo(&io, &info);
      fcntl(fd, F_SETLEASE, F_UNLCK);
    }
    gorvtest::child_exit(0);
  }
  close(ready[1]);
  char held = 'n';
  if (holder < 0 || read(ready[0], &held, 1) != 1 || held != 'y') {
    close(ready[0]);
    if (holder > 0) waitpid(holder, nullptr, 0);
    self.skip("no write lease here");
  }
  close(ready[0]);
  return holder;
}

class SpecialFile : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialFile, ChecksumOfAllItsWriterGave) {
  const SpecialCase &c = GetParam();
  gorvtest::TempDir dir;
  std::string content;
  for (const std::string &piece : c.pieces) content += piece;
  const gorvtest::ChildRun run = gorvtest::run_guarded(
      [&](gorvtest::Child &self) {
        std::string path = dir.file("data");
        pid_t holder = -1;
        int master = -1;
        if (c.source == Source::kLeased) {
          gorvtest::write_file(path, content);
          holder = hold_write_lease(path, self);
        } else if (c.source == Source::kTerminal) {
          master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
          char name[128];
          if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
              ptsname_r(master, name, sizeof name) != 0)
            self.skip(PRIVATE_DEV_WHY_NO_DEVPTS);
          path = name;
        } else if (mkfifo(path.c_str(), 0600) != 0) {
          self.skip("no FIFO here");
        }
        if (c.signal_in_wait) {
          struct sigaction action {};
          action.sa_handler = count_handled;  // no SA_RESTART
          sigaction(SIGUSR1, &action, nullptr);
        }
        const pthread_t caller = pthread_self();
        std::thread writer([&] {
          // A call that gave up early fails this writer's writes: reported, not fatal.
          sigset_t pipe_only;
          sigemptyset(&pipe_only);
          sigaddset(&pipe_only, SIGPIPE);
          pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
          if (c.signal_in_wait) {
            pause_a_little();
            pthread_kill(caller, SIGUSR1);
          }
          if (c.source == Source::kLeased) return;
          // The FIFO's open waits for the call's own.
          const int fd = master >= 0 ? master : open(path.c_str(), O_WRONLY | O_CLOEXEC);
          for (const std::string &piece : c.pieces) {
            pause_a_little();
            write_all(fd, piece, self);
          }
          // End of file at a line's start: once for the read that fills the
          // block, once for the next block's (stdio does not remember it).
          if (master >= 0) write_all(fd, "\x04\x04", self);
          if (fd != master) close(fd);
        });
        int result = 0, error = 0;
        const std::string out = gorvtest::capture_stdout([&] {
          errno = ENOTRECOVERABLE;
          result = calculate_CRC(path.c_str());
          error = errno;
        });
        writer.join();
        if (holder > 0) waitpid(holder, nullptr, 0);
        // errno stays as the host left it, whatever the wait met (a lease not
        // yet broken, a signal).
        if (error != ENOTRECOVERABLE) self.fail(std::string("errno ") + std::strerror(error));
        if (master >= 0) close(master);
        const std::uint32_t want = reference_of(content);
        if (out != "path = " + path + "\ncalculate_CRC checksum = " + hex(want) + "\n") self.fail("printed: " + out);
        if (static_cast<std::uint32_t>(result) != reversed_bytes(want))
          self.fail("result " + hex(static_cast<std::uint32_t>(result)));
        if (c.signal_in_wait && g_handled == 0) self.fail("the signal never came");
      },
      20);
  if (run.skipped) GTEST_SKIP() << run.report;
  EXPECT_TRUE(run.passed) << run.report;
}

INSTANTIATE_TEST_SUITE_P(Files, SpecialFile, ::testing::ValuesIn(special_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
