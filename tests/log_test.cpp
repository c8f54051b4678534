// System log line, read back raw from a stand-in log socket in a private
// mount namespace, so the machine's own log never sees it.
#include <gorv.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "support.h"

namespace {

using gorvtest::Child;

struct LogCase {
  // Used as the test name's suffix, so it must be unique among the rows and hold only letters,
  // digits and underscores, as gtest requires.
  const char *name;
  const char *ident;
  const char *message;
};

const LogCase kLogCases[] = {
    {"plain", "gorv-test", "hello log"},
    {"percent_signs_are_literal", "gorv-test", "100% %s %n %d %%"},
    {"empty_message", "gorv-test", ""},
    {"another_identity", "other_ident", "second identity"},
};

// Names the case in test output (and keeps gtest from dumping raw bytes).
void PrintTo(const LogCase &c, std::ostream *os) { *os << c.name; }

class Log : public ::testing::TestWithParam<LogCase> {};

TEST_P(Log, RecordIsUserInfoWithIdentityPidAndMessage) {
  const LogCase c = GetParam();
  gorvtest::TempDir dev;
  // The socket is bound inside the temporary directory before that directory is mounted over /dev,
  // so the same socket then answers at /dev/log, where syslog connects.
  GORV_EXPECT_ISOLATED(gorvtest::run_isolated([&](Child &self) {
    const int receiver = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dev.file("log");
    // Equal length is refused too, because the copy below also needs room for the terminating NUL.
    if (path.size() >= sizeof addr.sun_path) self.skip("temporary path too long for a socket");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (bind(receiver, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
      self.skip(std::string("bind log socket: ") + std::strerror(errno));
    std::string error;
    if (!gorvtest::bind_over(dev.path(), "/dev", &error)) self.skip(error);

    // Counted with the receiver already open, so a difference after the call can only come from
    // the call itself.
    const int fds = gorvtest::open_fd_count();
    gorvlog(c.ident, c.message);
    if (gorvtest::open_fd_count() != fds) self.fail("the log connection was left open");

    pollfd ready{receiver, POLLIN, 0};
    char record[2048];
    ssize_t n = -1;
    // Waits at most five seconds; on a timeout n stays -1 and the next check reports it.
    if (poll(&ready, 1, 5000) == 1) n = recv(receiver, record, sizeof record, MSG_DONTWAIT);
    if (n <= 0) {
      self.fail("no record reached the log socket");
      // Leaving here keeps a negative n from being cast to size_t, where -1 would become a huge
      // length.
      return;
    }
    const std::string got(record, static_cast<size_t>(n));
    const std::string tag = std::string(c.ident) + "[" + std::to_string(getpid()) + "]: ";
    // The priority is facility times 8 plus severity: user is 1 and info is 6, so 1 * 8 + 6 = 14.
    if (got.rfind("<14>", 0) != 0) self.fail("priority is not user.info <14>: " + got);
    // Searched for, not expected at a fixed offset, since syslog puts a timestamp between the
    // priority and the tag.
    const size_t at = got.find(tag);
    if (at == std::string::npos) {
      self.fail("no \"" + tag + "\" in: " + got);
    } else if (got.substr(at + tag.size()) != std::string(c.message) + "\n") {
      self.fail("text after the tag is not the message and a line feed: " + got);
    }
    // The receive does not block, so a negative result, meaning an empty queue, is the passing
    // one.
    if (recv(receiver, record, sizeof record, MSG_DONTWAIT) >= 0) self.fail("more than one record");
    close(receiver);
  }));
}

// Without a log receiver the record is lost, never diverted to the console
// (no LOG_CONS): a host's console is no place for its log lines.
TEST(LogWithoutReceiver, WritesNothingToTheConsole) {
  gorvtest::TempDir dev;
  // This directory gets a console file but no log socket, so a diverted record would land in a
  // file that can be read back.
  gorvtest::write_file(dev.file("console"), "");
  GORV_EXPECT_ISOLATED(gorvtest::run_isolated([&](Child &self) {
    std::string error;
    if (!gorvtest::bind_over(dev.path(), "/dev", &error)) self.skip(error);
    const int fds = gorvtest::open_fd_count();
    gorvlog("gorv-test", "nobody listens");
    if (gorvtest::open_fd_count() != fds) self.fail("the log connection was left open");
    const std::string console = gorvtest::read_file(dev.file("console"));
    if (!console.empty()) self.fail("the record went to the console: " + console);
  }));
}

INSTANTIATE_TEST_SUITE_P(Records, Log, ::testing::ValuesIn(kLogCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
