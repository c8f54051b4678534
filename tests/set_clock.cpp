// The clock, the process id and the console's open flags, as the tests
// set them (set_clock.h): definitions that replace the C library's for the
// whole executable.
#include "set_clock.h"

#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support.h"

std::atomic<long long> g_now{1766400000};
std::atomic<int> g_console_flags{-1};
Reads g_reads{};
std::atomic<bool> g_fake_pid{false};
std::atomic<pid_t> g_pid{0};

namespace {
// Records the flags of an open of the console.
void note_open(const char *path, int flags) {
  if (std::strcmp(path, "/dev/console") == 0) g_console_flags = flags;
}
}  // namespace

GORV_INTERPOSE_OPENS(note_open(path, flags), (void)0)

extern "C" pid_t getpid() noexcept {
  g_reads.add('p');
  return g_fake_pid ? g_pid.load() : static_cast<pid_t>(syscall(SYS_getpid));
}

extern "C" time_t time(time_t *out) noexcept {
  g_reads.add('t');
  const time_t now = static_cast<time_t>(g_now.load());
  if (out != nullptr) *out = now;
  return now;
}

