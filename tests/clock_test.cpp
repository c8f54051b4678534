// Behaviour that depends on the clock or the process id, run against values
// the test sets: this executable defines time() and getpid() itself, and the
// library's calls bind to them. It also sees the flags of every open() the
// library makes and can make fdopen() fail. Console cases send the library's
// open of the console to a stand-in (see run_with_console).
#include <gorv.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <climits>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include "check_support.h"
#include "support.h"

namespace {
std::atomic<long long> g_now{1766400000};
std::atomic<int> g_console_flags{-1};  // flags of the last open of the console
std::string g_reads;  // 'p' for each process id read, 't' for each clock read
std::atomic<int> g_fdopen_error{0};  // non-zero: fdopen fails with this errno
std::atomic<bool> g_fake_pid{false};  // getpid gives g_pid instead of the real one
std::atomic<pid_t> g_pid{0};

// Records the flags of an open of the console.
void note_open(const char *path, int flags) {
  if (std::strcmp(path, "/dev/console") == 0) g_console_flags = flags;
}
}  // namespace

GORV_INTERPOSE_OPEN(open, note_open(path, flags), (void)0)
GORV_INTERPOSE_OPEN(open64, note_open(path, flags), (void)0)

extern "C" FILE *fdopen(int fd, const char *mode) noexcept {
  static const auto real = gorvtest::next_definition<FILE *(*)(int, const char *)>("fdopen");
  if (g_fdopen_error != 0) {
    errno = g_fdopen_error;
    return nullptr;
  }
  return real(fd, mode);
}

extern "C" pid_t getpid() noexcept {
  g_reads += 'p';
  return g_fake_pid ? g_pid.load() : static_cast<pid_t>(syscall(SYS_getpid));
}

extern "C" time_t time(time_t *out) noexcept {
  g_reads += 't';
  const time_t now = static_cast<time_t>(g_now.load());
  if (out != nullptr) *out = now;
  return now;
}

namespace {

using gorvtest::Child;
using gorvtest::expected_header;

std::string header_of(int (*fn)(FILE *, const char *, int, const char *)) {
  return gorvtest::written_by([&](FILE *stream) { return fn(stream, "clock.c", 5, "tick"); }).bytes;
}

TEST(DebugTimeStamp, IsSecondsAndFfffWrappingAt4096) {
  const struct {
    long long now;
    const char *stamp;
  } cases[] = {
      {0, "   0"},          {4095, "4095"},   {4096, "   0"},
      {4097, "   1"},       {8191, "4095"},   {1766400001, "   1"}, {1766402559, "2559"},
      {0x7fffffffLL, "4095"}, {0x100000000LL + 17, "  17"},  // past 32-bit seconds
  };
  for (const auto &c : cases) {
    g_now = c.now;
    const std::string want = expected_header(getpid(), std::string(c.stamp) + " ",
                                             "clock.c             :    5             tick()");
    EXPECT_EQ(header_of(__dbgprintf_info__), want) << "time " << c.now;
  }
}

// Both headers, compared whole with what snprintf makes of their formats,
// for process ids `pid` (the C library's getpid is replaced).
std::string reference_header(bool stamped, long long now, pid_t pid, const char *file, int line,
                             const char *func) {
  std::vector<char> text(std::strlen(file) + std::strlen(func) + 128);
  if (stamped)
    std::snprintf(text.data(), text.size(), "\033[1m\033[%d;%dm[%4u %5d %-20s:%5d %16s()]:::\033[0m",
                  40, 31 + (pid & 7), static_cast<unsigned>(now & 0xfff), pid, file, line, func);
  else
    std::snprintf(text.data(), text.size(), "\033[1m\033[%d;%dm[%5d %-20s:%5d %16s()]:::\033[0m", 40,
                  31 + (pid & 7), pid, file, line, func);
  return text.data();
}

void expect_headers(pid_t pid, long long now, const std::string &file, int line,
                    const std::string &func) {
  g_fake_pid = true;
  g_pid = pid;
  g_now = now;
  const gorvtest::Written plain =
      gorvtest::written_by([&](FILE *s) { return __gorvprintf_info__(s, file.c_str(), line, func.c_str()); });
  const gorvtest::Written stamped =
      gorvtest::written_by([&](FILE *s) { return __dbgprintf_info__(s, file.c_str(), line, func.c_str()); });
  g_fake_pid = false;
  const std::string at = "pid " + std::to_string(pid) + ", line " + std::to_string(line) +
                         ", names of " + std::to_string(file.size()) + " and " +
                         std::to_string(func.size());
  EXPECT_EQ(plain.bytes, reference_header(false, now, pid, file.c_str(), line, func.c_str())) << at;
  EXPECT_EQ(stamped.bytes, reference_header(true, now, pid, file.c_str(), line, func.c_str())) << at;
  // The result is the byte count on either side of the buffer's edge.
  EXPECT_EQ(plain.result, static_cast<int>(plain.bytes.size())) << at;
  EXPECT_EQ(stamped.result, static_cast<int>(stamped.bytes.size())) << at;
}

// The pid column is five wide and grows for longer pids; its low three bits
// choose the foreground, each of the eight.
TEST(TraceHeaders, ProcessIdColumnAndColourForAnyPid) {
  for (pid_t pid : {7, 9999, 10000, 99999, 4194303, 8, 9, 10, 11, 12, 13, 14, 15})
    expect_headers(pid, 1766400000, "pid.c", 3, "column");
}

// The widest header that still goes through the stack buffer, and the
// narrowest past it, for name sizes around the buffer's edge, in either
// name or split between both: the widest numbers (line and pid INT_MIN, a
// 7-digit pid, a 4-digit stamp) must never write past it, and both sides
// of the edge give the same bytes. A wrong budget shows as stack smashing,
// or under ASan as a buffer overflow; names of nothing or of thousands of
// bytes go the same way.
TEST(TraceHeaders, WidestHeadersAtTheBuffersEdge) {
  for (pid_t pid : {INT_MIN, 4194303, 42}) {
    for (size_t size = 150; size <= 260; ++size) {
      expect_headers(pid, 4095, std::string(size, 'f'), INT_MIN, "create_sessionID");
      expect_headers(pid, 4095, "widest.c", INT_MIN, std::string(size, 'g'));
      expect_headers(pid, 4095, std::string(size / 2, 'f'), INT_MIN, std::string(size - size / 2, 'g'));
    }
    for (size_t file : {0, 1, 4000})
      expect_headers(pid, 4095, std::string(file, 'f'), 9, std::string(file == 1 ? 4000 : 0, 'g'));
  }
}

// The process id is read first, then the clock, and only the dbg header
// reads the clock at all.
TEST(TraceHeaders, ReadProcessIdThenClock) {
  g_reads.clear();
  header_of(__gorvprintf_info__);
  EXPECT_EQ(g_reads, "p");
  g_reads.clear();
  header_of(__dbgprintf_info__);
  EXPECT_EQ(g_reads, "pt");
}

// --- session identifiers ------------------------------------------------

struct Draws {
  int id;
  int second;
};

Draws reference_draws(long long seconds) {
  std::srand(static_cast<unsigned>(seconds));
  const int first = std::rand();
  return {first % 10000 + 2, std::rand()};
}


std::string console_line(int id) {
  return expected_header(getpid(), "", "gorvtools.cpp       :  251 create_sessionID()") +
         "session ID:" + gorvtest::hex(static_cast<unsigned>(id)) + "\n";
}


template <typename T>
void expect_eq(Child &self, const T &got, const T &want, const std::string &what) {
  if (!(got == want)) {
    std::ostringstream text;
    text << what << ": got [" << got << "] want [" << want << "]";
    self.fail(text.str());
  }
}

class SessionId : public ::testing::Test {
 protected:
  // Runs `body` in a child whose console is dev_'s "console", so the
  // machine's console is never touched.
  gorvtest::ChildRun with_console(const std::function<void(Child &)> &body) {
    return gorvtest::run_with_console(dev_.file("console"), body);
  }
  void make_console(const std::string &contents) {
    gorvtest::write_file(dev_.file("console"), contents);
  }
  std::string console() const { return gorvtest::read_file(dev_.file("console")); }

  gorvtest::TempDir dev_;
};

TEST_F(SessionId, ConsoleLineIsByteExactAndAppended) {
  make_console("earlier line\n");
  GORV_EXPECT_ISOLATED(with_console([&](Child &self) {
    g_now = 1766400000;
    const int id = create_sessionID();
    expect_eq(self, id, reference_draws(1766400000).id, "identifier");
    expect_eq(self, console(), "earlier line\n" + console_line(id), "console");
  }));
}

TEST_F(SessionId, SeededFromTheSecondWithOneDraw) {
  make_console("");
  GORV_EXPECT_ISOLATED(with_console([&](Child &self) {
    for (long long seconds : {0LL, 1LL, 4096LL, 1766400000LL, 0xffffffffLL}) {
      g_now = seconds;
      const Draws want = reference_draws(seconds);
      const int id = create_sessionID();
      const int next = std::rand();  // the host's generator was restarted
      const std::string at = " at second " + std::to_string(seconds);
      expect_eq(self, id, want.id, "identifier" + at);
      expect_eq(self, next, want.second, "next rand()" + at);
      if (id < 2 || id > 10001) self.fail("identifier out of 2..10001" + at);
    }
  }));
}

TEST_F(SessionId, SameSecondSameIdentifierEachAnnounced) {
  make_console("");
  GORV_EXPECT_ISOLATED(with_console([&](Child &self) {
    g_now = 1766400123;
    const int first = create_sessionID();
    std::rand();  // a host drawing in between changes nothing
    const int second = create_sessionID();
    expect_eq(self, second, first, "second identifier");
    expect_eq(self, console(), console_line(first) + console_line(first), "console");
    g_now = 1766400124;
    expect_eq(self, create_sessionID(), reference_draws(1766400124).id, "next second");
  }));
}

TEST_F(SessionId, MissingConsoleWritesNothingAndCreatesNothing) {
  GORV_EXPECT_ISOLATED(with_console([&](Child &self) {  // no console at all
    g_now = 1766400000;
    const int fds = gorvtest::open_fd_count();
    int id = 0;
    const std::string out = gorvtest::capture_stdout([&] { id = create_sessionID(); });
    expect_eq(self, id, reference_draws(1766400000).id, "identifier");
    expect_eq(self, out, std::string(), "standard output");
    expect_eq(self, gorvtest::exists(dev_.file("console")), false, "console created");
    expect_eq(self, gorvtest::open_fd_count(), fds, "open descriptors");
  }));
}

// A console that cannot be taken on, whether the device is missing, its
// stream cannot be made, or its open would wait (a FIFO nobody reads, as a
// serial line without carrier): nothing is written, the identifier is
// returned and no descriptor stays open. The guard alarm ends a call that
// hangs.
TEST_F(SessionId, UnusableConsoleCountsAsMissing) {
  const struct {
    const char *name;
    bool fifo;
    int fdopen_error;
  } cases[] = {{"stream cannot be made", false, EMFILE}, {"FIFO nobody reads", true, 0}};
  for (const auto &c : cases) {
    const std::string console_path = dev_.file("console");
    std::remove(console_path.c_str());
    if (c.fifo) {
      ASSERT_EQ(mkfifo(console_path.c_str(), 0600), 0);
    } else {
      make_console("");
    }
    GORV_EXPECT_ISOLATED(with_console([&](Child &self) {
      alarm(5);
      g_now = 1766400000;
      const int fds = gorvtest::open_fd_count();
      g_fdopen_error = c.fdopen_error;
      const int id = create_sessionID();
      g_fdopen_error = 0;
      alarm(0);
      expect_eq(self, id, reference_draws(1766400000).id, std::string(c.name) + ": identifier");
      expect_eq(self, gorvtest::open_fd_count(), fds, std::string(c.name) + ": open descriptors");
      if (!c.fifo) expect_eq(self, console(), std::string(), std::string(c.name) + ": console");
    }));
  }
}

// A console busy for a moment (a FIFO whose reader is behind): the write
// waits for room, as console writes do, and the line arrives whole instead
// of being dropped with EAGAIN.
TEST_F(SessionId, BusyConsoleGetsTheLineOnceItHasRoom) {
  const std::string console_path = dev_.file("console");
  ASSERT_EQ(mkfifo(console_path.c_str(), 0600), 0);
  GORV_EXPECT_ISOLATED(with_console([&](Child &self) {
    const int reader = open(console_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int filler = open(console_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0 || filler < 0) self.skip(std::string("FIFO: ") + std::strerror(errno));
    if (fill_until_full(filler) != 0) self.skip(std::string("cannot fill the FIFO: ") + std::strerror(errno));
    close(filler);
    alarm(10);
    g_now = 1766400000;
    const std::string want = console_line(reference_draws(1766400000).id);
    std::string got;
    std::thread drain([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      pollfd ready{reader, POLLIN, 0};
      char chunk[4096];
      while (got.find(want) == std::string::npos && poll(&ready, 1, 2000) > 0) {
        const ssize_t n = read(reader, chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
      }
    });
    (void)create_sessionID();
    drain.join();
    alarm(0);
    if (got.size() < want.size() || got.compare(got.size() - want.size(), want.size(), want) != 0)
      self.fail("the console line did not arrive after the fill: got " +
                std::to_string(got.size()) + " bytes");
    close(reader);
  }));
}

// A pseudo-terminal as the console, as containers have. The child becomes a
// session leader without a terminal first: opening the console must not make
// it the child's controlling terminal. Recent kernels never hand a write-only
// opener a controlling terminal, so the open flags are checked as well.
TEST_F(SessionId, PseudoTerminalConsoleReceivesLineAndStaysUncontrolling) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    GTEST_SKIP() << PRIVATE_DEV_WHY_NO_DEVPTS << " (" << std::strerror(errno) << ")";
  }
  const std::string slave_path = ptsname(master);
  GORV_EXPECT_ISOLATED(gorvtest::run_with_console(slave_path, [&](Child &self) {
    const int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    tcgetattr(slave, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // bytes through unchanged
    tcsetattr(slave, TCSANOW, &mode);
    if (setsid() < 0) self.fail(std::string("setsid: ") + std::strerror(errno));

    g_now = 1766400000;
    const int id = create_sessionID();
    std::string got;
    pollfd ready{master, POLLIN, 0};
    while (got.size() < console_line(id).size() && poll(&ready, 1, 2000) > 0) {
      char chunk[256];
      const ssize_t n = read(master, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
    }
    expect_eq(self, got, console_line(id), "terminal");
    // The controlling terminal's device, field 7 of /proc/self/stat: 0 for none.
    std::istringstream stat(gorvtest::read_file("/proc/self/stat"));
    std::string field;
    for (int i = 0; i < 7 && stat >> field; ++i) {
    }
    expect_eq(self, field, std::string("0"), "controlling terminal (tty_nr)");
    const int want = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC;
    expect_eq(self, g_console_flags & (want | O_CREAT | O_RDWR), want, "console open flags");
    close(slave);
  }));
  close(master);
}

}  // namespace
