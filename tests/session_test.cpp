// Session identifiers for clocks the test sets (set_clock.cpp): the seed,
// the draw, and the console line, on a stand-in console (see
// run_with_console), never the machine's.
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

#include "set_clock.h"

namespace {

using gorvtest::Child;
using gorvtest::expected_header;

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

// The line appended whole to what the console held; errno stays as the
// host left it, as fopen, fprintf and fclose leave it on a file.
TEST_F(SessionId, ConsoleLineIsByteExactAndAppended) {
  make_console("earlier line\n");
  GORV_EXPECT_ISOLATED(with_console([&](Child &self) {
    g_now = 1766400000;
    errno = ENOTRECOVERABLE;
    const int id = create_sessionID();
    const int error = errno;
    expect_eq(self, id, reference_draws(1766400000).id, "identifier");
    expect_eq(self, console(), "earlier line\n" + console_line(id), "console");
    expect_eq(self, std::string(std::strerror(error)), std::string(std::strerror(ENOTRECOVERABLE)), "errno");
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

// A console that cannot be taken on, whether it cannot be opened for
// writing (a directory there) or its open would wait (a FIFO nobody reads,
// as a serial line without carrier): nothing is written, the identifier is
// returned and no descriptor stays open. The guard alarm ends a call that
// hangs.
TEST_F(SessionId, UnusableConsoleCountsAsMissing) {
  const struct {
    const char *name;
    bool fifo;  // else a directory
  } cases[] = {{"a directory", false}, {"FIFO nobody reads", true}};
  for (const auto &c : cases) {
    const std::string console_path = dev_.file("console");
    std::remove(console_path.c_str());
    ASSERT_EQ(c.fifo ? mkfifo(console_path.c_str(), 0600) : mkdir(console_path.c_str(), 0700), 0);
    GORV_EXPECT_ISOLATED(with_console([&](Child &self) {
      alarm(5);
      g_now = 1766400000;
      const int fds = gorvtest::open_fd_count();
      g_console_flags = -1;
      const int id = create_sessionID();
      alarm(0);
      expect_eq(self, id, reference_draws(1766400000).id, std::string(c.name) + ": identifier");
      expect_eq(self, gorvtest::open_fd_count(), fds, std::string(c.name) + ": open descriptors");
      // The console was tried, for writing only, and without waiting.
      const int flags = g_console_flags;
      expect_eq(self, flags >= 0 ? flags & (O_ACCMODE | O_NONBLOCK) : -1, O_WRONLY | O_NONBLOCK,
                std::string(c.name) + ": console open");
    }));
    std::remove(console_path.c_str());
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
    // A terminal tells its session only to that session's members, and
    // only if it is their controlling terminal: no /proc needed.
    const pid_t session = tcgetsid(slave);
    if (session >= 0) self.fail("the console became the controlling terminal of session " + std::to_string(session));
    // Where there is a /proc: the controlling terminal's device, field 7 of
    // /proc/self/stat, 0 for none.
    if (gorvtest::exists("/proc/self/stat")) {
      std::istringstream stat(gorvtest::read_file("/proc/self/stat"));
      std::string field;
      for (int i = 0; i < 7 && stat >> field; ++i) {
      }
      expect_eq(self, field, std::string("0"), "controlling terminal (tty_nr)");
    }
    const int want = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC;
    expect_eq(self, g_console_flags & (want | O_CREAT | O_RDWR), want, "console open flags");
    close(slave);
  }));
  close(master);
}

}  // namespace
