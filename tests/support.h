// Shared helpers for the test suite: temporary files, captured stdout,
// descriptor counts and children in a private mount namespace.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <dlfcn.h>

#include "private_dev.h"

#include "check_support.h"

namespace gorvtest {

// A fresh directory under TMPDIR (or /tmp), removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool exists(const std::string &path);

// Number of descriptors open in this process right now.
int open_fd_count();

// Runs `body` with the process's standard output sent to a file and returns
// what it wrote there (stdio buffers are flushed on both sides).
std::string capture_stdout(const std::function<void()> &body);

// A decimal number right-aligned in `width` columns, as printf's %Nd.
std::string padded(long value, int width);

// `value` in lower-case hexadecimal without leading zeros, as printf's %x.
std::string hex(unsigned value);

// Everything readable from `fd` until end of file.
std::string read_all(int fd);

// What a write to a stream returned, and the bytes it put there.
struct Written {
  int result;
  std::string bytes;
};

// All that was written to `stream` (a file), from its start.
std::string read_back(FILE *stream);

// The stream a write goes to: fresh from tmpfile(), or already writing,
// with bytes of its own still in its buffer. A trace header on a fresh
// stream is fprintf's of its format; on a writing one with room, the
// library's own formatter writes it: header tests run on both.
enum class StreamState { fresh, writing };
constexpr StreamState kStreamStates[] = {StreamState::fresh, StreamState::writing};
const char *name_of(StreamState state);

// Runs `write` on a temporary stream in `state` and reads back what it
// added to the stream.
Written written_by(const std::function<int(FILE *)> &write,
                   StreamState state = StreamState::fresh);

// A trace header as a host sees it: `stamp` is the time stamp column with
// its space ("" for the plain header), `middle` everything between the
// process id column and the closing "]:::".
std::string expected_header(long pid, const std::string &stamp, const std::string &middle);

// Ends a forked child at once (check_support.h).
using ::child_exit;

// Outcome of a forked child that reports through a Child.
struct ChildRun {
  bool skipped = false;  // namespaces refused here; `report` says why
  bool passed = false;   // the child exited 0
  std::string report;    // what the child reported (failures, skip reason)
};

// What a body running in the isolated child reports back.
class Child {
 public:
  explicit Child(int report_fd) : fd_(report_fd) {}
  void fail(const std::string &what);      // record a failure, go on
  [[noreturn]] void skip(const std::string &why);  // end the child as skipped
  bool failed() const { return failed_; }

 private:
  int fd_;
  bool failed_ = false;
};

// Forks a child that enters a private mount namespace (unshare(CLONE_NEWNS),
// "/" made private recursively) and then runs `body`. Inside `body`, mounts
// affect only the child; it reports through the Child and returns normally.
// A guard alarm of `guard_seconds` ends a child that hangs.
ChildRun run_isolated(const std::function<void(Child &)> &body, unsigned guard_seconds = 60);

// Forks a child that runs `body` in the caller's namespaces, under a guard
// alarm of `guard_seconds`: a child that hangs is ended and reported.
ChildRun run_guarded(const std::function<void(Child &)> &body, unsigned guard_seconds);

// Forks a guarded child whose opens of /dev/console, the library's among
// them, land in `console` (a file, FIFO or terminal of the test's; it may
// be missing), and runs `body` there. The redirect is proven before `body`
// runs, or the child skips saying why, so nothing reaches the machine's
// console; with `opens_console`, a `body` that opened no console through it
// fails.
ChildRun run_with_console(const std::string &console, const std::function<void(Child &)> &body,
                          unsigned guard_seconds = 60, bool opens_console = true);

// Binds `source` over `target` inside the current (private) namespace.
bool bind_over(const std::string &source, const std::string &target, std::string *error);

// The C library's own `name`, for an executable that defines its own to
// inject failures or count calls and forwards to it otherwise.
template <typename Fn>
Fn next_definition(const char *name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace gorvtest

// Defines every name of the open family (open, open64, openat, openat64
// and their fortified forms), for the executables that replace the C
// library's own: `before` runs first (a statement that may return -1,
// errno set), then the kernel's openat (the mode read only where the flags
// carry one; "/dev/console" sent to the stand-in console while one is set,
// see private_dev.h), then `after`, with the result in `fd`. The
// executable exports them (ENABLE_EXPORTS), so that the probe of
// console_redirect_to finds them as the library does.
#define GORV_INTERPOSE_OPENS(before, after) PRIVATE_DEV_OPEN_FAMILY(gorv_interposed, before, after)
// The same, the openat-like ones with a `before` of their own.
#define GORV_INTERPOSE_OPENS_AT(before, at_before, after) \
  PRIVATE_DEV_OPEN_FAMILY_AT(gorv_interposed, before, at_before, after)

// Defines the C library's `name` for an executable that replaces it, under
// a name of its own with the symbol given outright: the C library's headers
// may define `name` inline (fortification) or declare it with an exception
// specification, neither of which a definition of the same name may meet.
#define GORV_INTERPOSE(result, name, parameters)                        \
  extern "C" result gorv_interposed_##name parameters __asm__(#name); \
  extern "C" result gorv_interposed_##name parameters

// Skips or fails the current test from a ChildRun.
#define GORV_EXPECT_ISOLATED(run)                                               \
  do {                                                                          \
    const ::gorvtest::ChildRun &gorv_run_ = (run);                           \
    if (gorv_run_.skipped) GTEST_SKIP() << gorv_run_.report;                    \
    EXPECT_TRUE(gorv_run_.passed) << gorv_run_.report;                          \
  } while (0)
