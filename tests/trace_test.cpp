// Trace headers: byte-exact layout, return value, failing streams, colour by
// process id and the debug time stamp.
#include <gorv.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace {

using gorvtest::expected_header;
using gorvtest::padded;
using gorvtest::Written;

using gorvtest::StreamState;

using HeaderFn = int (*)(FILE *, const char *, int, const char *);

Written write_header(HeaderFn fn, const char *file, int line, const char *func,
                     StreamState state) {
  return gorvtest::written_by([&](FILE *stream) { return fn(stream, file, line, func); }, state);
}

// The stamp is the low 12 bits of the time in seconds, so it runs from 0 to 4095, fits four
// columns and wraps every 4096 seconds. For example, 1700000000 gives 256.
std::string stamp_of(std::time_t t) { return padded(static_cast<long>(t & 0xfff), 4) + " "; }

struct LayoutCase {
  const char *name;
  const char *file;
  int line;
  const char *func;
  const char *middle;  // file column, ":", line column, function column, "()"
};

// Column widths are minimums: the file is padded on the right to 20, the line on the left to 5 and
// the function on the left to 16. Longer values are written whole and push the rest along, so
// 1234567 takes seven columns.
const LayoutCase kLayouts[] = {
    {"ordinary", "main.c", 42, "main", "main.c              :   42             main()"},
    {"file_over_20_shifts_rest", "a_rather_long_file_name.c", 7, "f",
     "a_rather_long_file_name.c:    7                f()"},
    {"function_over_16_written_whole", "x.c", 3, "a_function_name_over_16",
     "x.c                 :    3 a_function_name_over_16()"},
    {"function_of_16_fills_column", "gorvtools.cpp", 251, "create_sessionID",
     "gorvtools.cpp       :  251 create_sessionID()"},
    {"negative_line", "neg.c", -42, "g", "neg.c               :  -42                g()"},
    {"line_over_5_digits", "big.c", 1234567, "h",
     "big.c               :1234567                h()"},
    {"empty_texts", "", 0, "", "                    :    0                 ()"},
    {"most_negative_line", "min.c", INT_MIN, "m",
     "min.c               :-2147483648                m()"},
    {"largest_line", "max.c", INT_MAX, "m", "max.c               :2147483647                m()"},
};

// Names the case in test output (and keeps gtest from dumping raw bytes).
void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }

class TraceLayout : public ::testing::TestWithParam<std::tuple<LayoutCase, StreamState>> {};

TEST_P(TraceLayout, PlainHeaderIsByteExact) {
  const auto &[c, state] = GetParam();
  const Written w = write_header(__gorvprintf_info__, c.file, c.line, c.func, state);
  const std::string want = expected_header(getpid(), "", c.middle);
  EXPECT_EQ(w.bytes, want);
  EXPECT_EQ(w.result, static_cast<int>(w.bytes.size()));
}

TEST_P(TraceLayout, DebugHeaderIsByteExactWithTimeStamp) {
  const auto &[c, state] = GetParam();
  const std::time_t before = std::time(nullptr);
  const Written w = write_header(__dbgprintf_info__, c.file, c.line, c.func, state);
  const std::time_t after = std::time(nullptr);
  const std::string at_before = expected_header(getpid(), stamp_of(before), c.middle);
  const std::string at_after = expected_header(getpid(), stamp_of(after), c.middle);
  EXPECT_TRUE(w.bytes == at_before || w.bytes == at_after)
      << "got:  " << w.bytes << "\nwant: " << at_before;
  EXPECT_EQ(w.result, static_cast<int>(w.bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceLayout,
                         ::testing::Combine(::testing::ValuesIn(kLayouts),
                                            ::testing::ValuesIn(gorvtest::kStreamStates)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == StreamState::fresh ? "_fresh"
                                                                                 : "_writing");
                         });

// The line column for every count of digits from 1 to 10, of either sign,
// each digit distinct from its neighbours; then every line from -1000 to
// 1000, which uses each two-digit group both as the leading one and below
// another. Headers go one after another into one stream, so that all but
// the first are written by the library's formatter.
TEST(TraceHeader, LineColumnForEveryDigitCountAndSign) {
  const struct {
    int line;
    const char *column;
  } kColumns[] = {
      {5, "    5"},           {-5, "   -5"},           {95, "   95"},
      {-95, "  -95"},         {195, "  195"},         {-195, " -195"},
      {4096, " 4096"},        {-4096, "-4096"},       {12345, "12345"},
      {-12345, "-12345"},     {987654, "987654"},     {-987654, "-987654"},
      {7654321, "7654321"},   {-7654321, "-7654321"}, {23456789, "23456789"},
      {-23456789, "-23456789"}, {198765432, "198765432"}, {-198765432, "-198765432"},
      {1000000000, "1000000000"}, {-1000000000, "-1000000000"}, {1987654320, "1987654320"},
      {-1987654320, "-1987654320"},
  };
  std::vector<std::pair<int, std::string>> lines;
  for (const auto &c : kColumns) lines.emplace_back(c.line, c.column);
  for (int line = -1000; line <= 1000; ++line) lines.emplace_back(line, padded(line, 5));
  for (HeaderFn fn : {__gorvprintf_info__, __dbgprintf_info__}) {
    const bool stamped = fn == __dbgprintf_info__;
    std::vector<int> results;
    std::string got;
    std::time_t now;
    // Again where the clock moved on during the run (the stamp column).
    do {
      FILE *stream = std::tmpfile();
      ASSERT_NE(stream, nullptr);
      results.clear();
      now = std::time(nullptr);
      for (const auto &l : lines) results.push_back(fn(stream, "n.c", l.first, "n"));
      got = gorvtest::read_back(stream);
      std::fclose(stream);
    } while (stamped && std::time(nullptr) != now);
    size_t at = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string want =
          expected_header(getpid(), stamped ? stamp_of(now) : "",
                          "n.c                 :" + lines[i].second + "                n()");
      ASSERT_EQ(got.substr(at, want.size()), want) << "line " << lines[i].first;
      ASSERT_EQ(results[i], static_cast<int>(want.size())) << "line " << lines[i].first;
      at += want.size();
    }
    EXPECT_EQ(at, got.size());
  }
}

TEST(TraceHeader, FailingWriteGivesNegativeResult) {
  const std::string long_name(300, 'n');  // the formatted-write path
  for (HeaderFn fn : {__gorvprintf_info__, __dbgprintf_info__}) {
    for (const char *file : {"main.c", long_name.c_str()}) {
      FILE *full = std::fopen("/dev/full", "w");
      if (full == nullptr) GTEST_SKIP() << "/dev/full is not available";
      std::setvbuf(full, nullptr, _IONBF, 0);  // the write happens inside the call
      // Cleared on each pass, so an ENOSPC left by the previous one cannot satisfy the check
      // below.
      errno = 0;
      EXPECT_LT(fn(full, file, 1, "main"), 0);
      EXPECT_EQ(errno, ENOSPC);
      std::fclose(full);
    }
  }
}

TEST(TraceHeader, HostMacroNamesTheCallSite) {
  FILE *stream = std::tmpfile();
  // The macro call must stay on the very next line; anything inserted between them makes the
  // expected line number wrong.
  const int line = __LINE__ + 1;
  const int result = GORV_TRACE(stream);
  const std::string text = gorvtest::read_back(stream);
  std::fclose(stream);
  // The file column is the source file's base name where the compiler has
  // __FILE_NAME__ (gcc 12, clang 9 and later), the path as compiled
  // elsewhere, as the header says.
#if defined(__FILE_NAME__)
  const char *const file = "trace_test.cpp";
#else
  const char *const file = __FILE__;
#endif
  char middle[4200];
  // gtest compiles a TEST body into a method called TestBody, which is the function name the macro
  // picks up.
  std::snprintf(middle, sizeof middle, "%-20s:%5d %16s()", file, line, "TestBody");
  EXPECT_EQ(text, expected_header(getpid(), "", middle));
  EXPECT_EQ(result, static_cast<int>(text.size()));
}

// Forks until a child's pid has the wanted low three bits; that child writes
// a header into a pipe. Returns the child's pid and what it wrote.
bool header_from_child_with_low_bits(unsigned bits, pid_t *pid, std::string *bytes) {
  // Each attempt gets a new pid, and the limit keeps the search from running forever if the wanted
  // bits never turn up.
  for (int attempt = 0; attempt < 256; ++attempt) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return false;
    // Empties the stdio buffers first, so the child does not inherit pending output and write it a
    // second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(pipefd[0]);
      if ((getpid() & 7) == static_cast<pid_t>(bits)) {
        FILE *out = fdopen(pipefd[1], "w");
        __gorvprintf_info__(out, "colour.c", 1, "paint");
        std::fclose(out);
      }
      gorvtest::child_exit(0);
    }
    // The parent must drop its own write end, or the read below would never see end of file.
    close(pipefd[1]);
    // Reading comes before waitpid; a child with other low bits writes nothing, so an empty result
    // means try again.
    const std::string got = gorvtest::read_all(pipefd[0]);
    close(pipefd[0]);
    waitpid(child, nullptr, 0);
    if (!got.empty()) {
      *pid = child;
      *bytes = got;
      return true;
    }
  }
  return false;
}

TEST(TraceHeader, ForegroundFollowsLowBitsOfProcessId) {
  const struct {
    unsigned bits;
    // The foreground code is 31 plus the low three bits: 0 gives 31, 3 gives 34 and 7 gives 38.
    const char *colour;
  } cases[] = {{0, "\x1b[40;31m"}, {7, "\x1b[40;38m"}, {3, "\x1b[40;34m"}};
  for (const auto &c : cases) {
    pid_t pid = 0;
    std::string bytes;
    ASSERT_TRUE(header_from_child_with_low_bits(c.bits, &pid, &bytes)) << "low bits " << c.bits;
    // The colour sequence is eight bytes long and starts after the header's first four bytes.
    EXPECT_EQ(bytes.substr(4, 8), c.colour) << "pid " << pid;
    EXPECT_EQ(bytes, expected_header(pid, "", "colour.c            :    1            paint()"));
  }
}

TEST(Test, DoesNothingAndWritesNothing) {
  // Counted before the capture and again after it, so a descriptor left open by any of the 1000
  // calls would show as a difference.
  const int fds = gorvtest::open_fd_count();
  const std::string out = gorvtest::capture_stdout([] {
    for (int i = 0; i < 1000; ++i) test();
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(gorvtest::open_fd_count(), fds);
}

}  // namespace
