// Shell command runner: exit status, formatting, the never-read call-site
// parameters, the 1023-character limit and signalled children.
#include <gorv.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cwchar>
#include <string>

#include <sys/wait.h>

#include "support.h"

namespace {

// A command that leaves `marker` behind when it runs, padded with a shell
// no-op to exactly `length` characters.
std::string marking_command(const std::string &marker, size_t length) {
  std::string command = "touch '" + marker + "'; : ";
  if (command.size() < length) command.append(length - command.size(), 'x');
  return command;
}

TEST(Runner, ReturnsTheShellStatusUnchanged) {
  const struct {
    const char *what;
    int status;
    int exit_code;
  } cases[] = {
      {"exit 3", __gorvsytem("f.c", 1, "f", "exit 3"), 3},
      {"format with arguments", __gorvsytem("f.c", 1, "f", "exit %d%s", 4, "2"), 42},
      {"success", __gorvsytem("f.c", 1, "f", "true"), 0},
      {"null call site", __gorvsytem(nullptr, 0, nullptr, "exit 3"), 3},
      {"odd call site", __gorvsytem("", -7, "not read", "exit 3"), 3},
      {"host macro", GORV_SYSTEM("exit %u", 5u), 5},
      {"%% reaches the shell as %", __gorvsytem("f.c", 1, "f", "test 100%% = '100%%' && exit 9"), 9},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(WIFEXITED(c.status)) << c.what << ": status " << c.status;
    EXPECT_EQ(WEXITSTATUS(c.status), c.exit_code) << c.what;
  }
}

TEST(Runner, SignalledChildShowsAsSignalled) {
  const int status = GORV_SYSTEM("kill -9 $$");
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), 9);
}

TEST(Runner, CommandsThatDoNotFitAreRefusedWhole) {
  const struct {
    size_t length;
    bool runs;
  } cases[] = {{1022, true}, {1023, true}, {1024, false}, {1025, false}, {4000, false}};
  for (const auto &c : cases) {
    gorvtest::TempDir dir;
    const std::string marker = dir.file("ran");
    const std::string command = marking_command(marker, c.length);
    ASSERT_EQ(command.size(), c.length);
    errno = 0;
    const int status = GORV_SYSTEM("%s", command.c_str());
    if (c.runs) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.length << ": " << status;
      EXPECT_TRUE(gorvtest::exists(marker)) << c.length;
    } else {
      EXPECT_EQ(status, -1) << c.length;
      EXPECT_EQ(errno, E2BIG) << c.length;
      EXPECT_FALSE(gorvtest::exists(marker)) << c.length << ": a cut-off command ran";
    }
  }
}

// In the C locale a wide character beyond ASCII cannot be encoded: the
// format fails to expand, and nothing at all may run.
TEST(Runner, FormatThatFailsToExpandRunsNothing) {
  gorvtest::TempDir dir;
  const std::string marker = dir.file("ran");
  errno = 0;
  const int status =
      GORV_SYSTEM("touch '%s'; : %lc", marker.c_str(), static_cast<wint_t>(0x20AC));
  EXPECT_EQ(status, -1);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_FALSE(gorvtest::exists(marker));
}

}  // namespace
