// Trace headers for process ids and clocks the test sets (set_clock.cpp):
// the time stamp column, the pid column and its colour, the buffer's edge
// with the widest numbers, and the order of the two reads.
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

std::string header_of(int (*fn)(FILE *, const char *, int, const char *),
                      gorvtest::StreamState state = gorvtest::StreamState::fresh) {
  return gorvtest::written_by([&](FILE *stream) { return fn(stream, "clock.c", 5, "tick"); }, state)
      .bytes;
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
    for (gorvtest::StreamState state : gorvtest::kStreamStates)
      EXPECT_EQ(header_of(__dbgprintf_info__, state), want)
          << "time " << c.now << ", " << gorvtest::name_of(state);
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
  for (gorvtest::StreamState state : gorvtest::kStreamStates) {
    g_fake_pid = true;
    g_pid = pid;
    g_now = now;
    const gorvtest::Written plain = gorvtest::written_by(
        [&](FILE *s) { return __gorvprintf_info__(s, file.c_str(), line, func.c_str()); }, state);
    const gorvtest::Written stamped = gorvtest::written_by(
        [&](FILE *s) { return __dbgprintf_info__(s, file.c_str(), line, func.c_str()); }, state);
    g_fake_pid = false;
    const std::string at = "pid " + std::to_string(pid) + ", line " + std::to_string(line) +
                           ", names of " + std::to_string(file.size()) + " and " +
                           std::to_string(func.size()) + ", " + gorvtest::name_of(state);
    EXPECT_EQ(plain.bytes, reference_header(false, now, pid, file.c_str(), line, func.c_str())) << at;
    EXPECT_EQ(stamped.bytes, reference_header(true, now, pid, file.c_str(), line, func.c_str())) << at;
    // The result is the byte count on either side of the buffer's edge.
    EXPECT_EQ(plain.result, static_cast<int>(plain.bytes.size())) << at;
    EXPECT_EQ(stamped.result, static_cast<int>(stamped.bytes.size())) << at;
  }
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
  for (const gorvtest::StreamState state : gorvtest::kStreamStates) {
    g_reads.clear();
    header_of(__gorvprintf_info__, state);
    EXPECT_EQ(g_reads, "p") << gorvtest::name_of(state);
    g_reads.clear();
    header_of(__dbgprintf_info__, state);
    EXPECT_EQ(g_reads, "pt") << gorvtest::name_of(state);
  }
}

}  // namespace
