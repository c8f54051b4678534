// Failures the library must survive, injected by interposing the C library
// calls it makes: this executable defines them itself and forwards them to
// the C library unless a test arms a failure.
//
// The harness fails the Nth call that the library itself makes (the call's
// return address lies in libgorv), with each errno that call can really
// give, for N = 1, 2, ... until a run makes fewer than N calls, and checks
// each run: the result and errno as documented, nothing written that the
// contract forbids, no descriptor or stream left open, and the next call
// works.
#include <gorv.h>

#include <gtest/gtest.h>

#include <cctype>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include "check_support.h"
#include "support.h"

namespace {
std::atomic<int> g_puts_error{0};   // non-zero: puts fails with this errno
std::atomic<int> g_fread_error{0};  // non-zero: fread reads nothing, fails with this
std::atomic<int> g_fdopen_error{0};  // non-zero: fdopen and fopencookie fail with this
std::atomic<FILE *> g_failed_stream{nullptr};  // the stream fread failed on
std::atomic<long> g_recv_calls{0};

// --- the library's own calls, counted and failed -------------------------

// The calls that can fail, each with the errors it really gives.
struct CallKind {
  const char *name;
  std::vector<int> errors;
};
const CallKind kCalls[] = {
    {"open", {EMFILE, ENFILE, ENOENT, EACCES, ENXIO}},
    {"fdopen", {EMFILE, ENOMEM}},
    {"fopencookie", {ENOMEM}},
    {"fcntl", {EBADF}},
    // Asked of a descriptor for its pipe size: EBADF for anything but a
    // pipe, EINVAL where the kernel does not know the request.
    {"pipe size", {EBADF, EINVAL}},
    {"fstat", {ENOMEM, EOVERFLOW}},
    {"close", {EIO, EINTR}},
    {"fread", {EIO, EISDIR, EINTR}},
    // The checksum's own stream reads its descriptor (glibc), and the
    // console line reads the thread's pending signals.
    {"read", {EIO, EINTR}},
    {"fwrite", {EIO, ENOSPC, EINTR}},
    {"fprintf", {EIO, ENOSPC, EINTR}},
    {"printf", {EIO, ENOSPC, EINTR}},
    {"puts", {EIO, ENOSPC, EINTR}},
    {"fflush", {EIO, ENOSPC, EINTR}},
    {"write", {EIO, ENOSPC, EINTR, EAGAIN}},
    {"fclose", {EIO, ENOSPC, EINTR}},
    {"vsnprintf", {EOVERFLOW, EILSEQ}},
    {"system", {EAGAIN, ENOMEM}},
    {"recv", {EINTR, ECONNRESET, ENOMEM, EAGAIN}},
    {"poll", {EINTR, ENOMEM}},
    {"pthread_sigmask", {EINVAL}},
    {"sigpending", {EFAULT}},
};

const CallKind &kind_of(const char *name) {
  for (const CallKind &k : kCalls)
    if (std::strcmp(k.name, name) == 0) return k;
  std::abort();
}

// Where libgorv's code lies in this process.
struct CodeRange {
  uintptr_t begin = 0, end = 0;
};
CodeRange library_code() {
  CodeRange range;
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *out) {
        if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libgorv.so") == nullptr)
          return 0;
        auto *r = static_cast<CodeRange *>(out);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr) &ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
          r->begin = info->dlpi_addr + ph.p_vaddr;
          r->end = r->begin + ph.p_memsz;
        }
        return 1;
      },
      &range);
  return range;
}

struct Injection {
  bool armed = false;    // count the library's calls (and fail one)
  int fail_at = 0;       // the counted call that fails, from 1; 0: none
  // Instead of failing call `fail_at`, a cancel arrives as it ends, after
  // the C library call itself has done its work (glibc acts on a cancel that
  // comes during a cancellable system call even after the kernel returned).
  bool cancel = false;
  bool cancel_due = false;  // the call under way is the one the cancel ends
  // After the first failure, every close fails too (with another errno).
  bool closes_fail = false;
  const char *second = nullptr;  // the close failed after the first failure
  size_t error_index = 0;  // which of its errors
  int count = 0;         // calls counted in this run
  const char *failed = nullptr;  // the call that was failed
  int error = 0;                 // with this errno
  bool past_errors = false;      // the Nth call has fewer errors than error_index
  std::vector<const char *> calls;  // the calls counted, in order
  int streams = 0;       // streams the library opened minus those it closed
};
Injection g_inject;
CodeRange g_code;
// The descriptor the library opened last, until it is closed: a read of it
// is the library's wherever it comes from (the library's stream reads it
// through a function of its own that may end in a jump to read).
std::atomic<int> g_library_descriptor{-1};

// The calls that are cancellation points, where a cancel can act.
bool is_cancellation_point(const char *name) {
  for (const char *point :
       {"open", "close", "fclose", "fread", "read", "fflush", "write", "recv", "poll", "system"})
    if (std::strcmp(point, name) == 0) return true;
  return false;
}

// True when this call, made from `caller`, is to fail; errno is then set.
bool fails(const char *name, const void *caller) {
  const auto at = reinterpret_cast<uintptr_t>(caller);
  if (!g_inject.armed || at < g_code.begin || at >= g_code.end) return false;
  g_inject.calls.push_back(name);
  const CallKind &kind = kind_of(name);
  const bool is_close = std::strcmp(name, "close") == 0 || std::strcmp(name, "fclose") == 0;
  if (++g_inject.count != g_inject.fail_at) {
    if (!g_inject.closes_fail || g_inject.failed == nullptr || !is_close) return false;
    // A second failure, with an errno other than the first one's.
    for (int error : kind.errors) {
      if (error == g_inject.error) continue;
      g_inject.second = name;
      errno = error;
      return true;
    }
    return false;
  }
  if (g_inject.cancel) {
    g_inject.cancel_due = is_cancellation_point(name);
    return false;
  }
  if (g_inject.error_index >= kind.errors.size()) {
    g_inject.past_errors = true;
    return false;
  }
  g_inject.failed = name;
  g_inject.error = kind.errors[g_inject.error_index];
  errno = g_inject.error;
  return true;
}
bool from_library(const void *caller) {
  const auto at = reinterpret_cast<uintptr_t>(caller);
  return g_inject.armed && at >= g_code.begin && at < g_code.end;
}
#define GORV_FAILS(name) fails(name, __builtin_return_address(0))

// At the end of an interposed cancellation point: the cancel arrives now,
// and acts unless the library turned cancellation off around the call.
void cancel_tail() {
  if (!g_inject.cancel_due) return;
  g_inject.cancel_due = false;
  pthread_cancel(pthread_self());
  pthread_testcancel();
}

// Called when an open of the library's has given a descriptor.
void (*g_after_open)() = nullptr;
// Opens of the library's made without waiting that still fail with
// EWOULDBLOCK, as while another process's lease on the file is broken.
int g_lease_refusals = 0;
bool lease_refuses(int flags, const void *caller) {
  const auto at = reinterpret_cast<uintptr_t>(caller);
  if (g_lease_refusals == 0 || (flags & O_NONBLOCK) == 0 || at < g_code.begin || at >= g_code.end) return false;
  --g_lease_refusals;
  errno = EWOULDBLOCK;
  return true;
}

template <typename Fn>
Fn next(const char *name) {
  return gorvtest::next_definition<Fn>(name);
}

// --- the receive's naps, seen through poll --------------------------------

std::atomic<bool> g_fake_naps{false};  // naps return at once and are recorded
std::vector<int> g_polls;              // -1: a wait for the socket; else a nap's ms
int g_data_peer = -1;                  // sends "late" after the 30th nap
}  // namespace

extern "C" int puts(const char *text) {
  static const auto real = next<int (*)(const char *)>("puts");
  if (g_puts_error != 0) {
    errno = g_puts_error;
    return EOF;
  }
  if (GORV_FAILS("puts")) return EOF;
  return real(text);
}

namespace {
// Whether a read from `stream` by `caller` fails: it then reads nothing and
// the stream reports an error (ferror below).
bool read_fails(FILE *stream, const void *caller) {
  if (g_fread_error == 0 && !fails("fread", caller)) return false;
  if (g_fread_error != 0) errno = g_fread_error;
  g_failed_stream = stream;
  return true;
}

// A stream the library opened, counted until it closes it.
FILE *counted(FILE *stream, const void *caller) {
  if (stream != nullptr && from_library(caller)) ++g_inject.streams;
  return stream;
}
}  // namespace

GORV_INTERPOSE(size_t, fread, (void *to, size_t size, size_t count, FILE *stream)) {
  static const auto real = next<size_t (*)(void *, size_t, size_t, FILE *)>("fread");
  if (read_fails(stream, __builtin_return_address(0))) return 0;
  const size_t got = real(to, size, count, stream);
  cancel_tail();
  return got;
}

GORV_INTERPOSE(size_t, __fread_chk, (void *to, size_t room, size_t size, size_t count, FILE *stream)) {
  static const auto real = next<size_t (*)(void *, size_t, size_t, size_t, FILE *)>("__fread_chk");
  if (read_fails(stream, __builtin_return_address(0))) return 0;
  const size_t got = real(to, room, size, count, stream);
  cancel_tail();
  return got;
}

extern "C" int ferror(FILE *stream) noexcept {
  static const auto real = next<int (*)(FILE *)>("ferror");
  return stream == g_failed_stream.load() ? 1 : real(stream);
}

namespace {
// The receive and the wait under each of their names (plain, and fortified
// where the buffer's size is known), with the library's `caller`.
ssize_t receive(int fd, void *buf, size_t size, int flags, const void *caller) {
  static const auto real = next<ssize_t (*)(int, void *, size_t, int)>("recv");
  ++g_recv_calls;
  if (fails("recv", caller)) return -1;
  const ssize_t got = real(fd, buf, size, flags);
  cancel_tail();
  return got;
}

int wait_for(pollfd *fds, nfds_t count, int timeout, const void *caller) {
  static const auto real = next<int (*)(pollfd *, nfds_t, int)>("poll");
  if (fails("poll", caller)) return -1;
  if (g_fake_naps && from_library(caller)) {
    g_polls.push_back(count == 0 ? timeout : -1);
    if (count == 0) {
      if (std::count_if(g_polls.begin(), g_polls.end(), [](int p) { return p >= 0; }) == 30)
        (void)!send(g_data_peer, "late", 4, 0);
      return 0;
    }
  }
  const int ready = real(fds, count, timeout);
  cancel_tail();
  return ready;
}
}  // namespace

GORV_INTERPOSE(ssize_t, recv, (int fd, void *buf, size_t size, int flags)) {
  return receive(fd, buf, size, flags, __builtin_return_address(0));
}
GORV_INTERPOSE(ssize_t, __recv_chk, (int fd, void *buf, size_t size, size_t room, int flags)) {
  if (size > room) std::abort();  // as the C library's check does
  return receive(fd, buf, size, flags, __builtin_return_address(0));
}
GORV_INTERPOSE(int, poll, (pollfd * fds, nfds_t count, int timeout)) {
  return wait_for(fds, count, timeout, __builtin_return_address(0));
}
GORV_INTERPOSE(int, __poll_chk, (pollfd * fds, nfds_t count, int timeout, size_t room)) {
  if (room / sizeof(pollfd) < count) std::abort();  // as the C library's check does
  return wait_for(fds, count, timeout, __builtin_return_address(0));
}

#define GORV_FSTAT_LIKE(name, type)                                  \
  extern "C" int name(int fd, type *st) noexcept {                   \
    static const auto real = next<int (*)(int, type *)>(#name);      \
    if (GORV_FAILS("fstat")) return -1;                              \
    return real(fd, st);                                             \
  }
GORV_FSTAT_LIKE(fstat, struct stat)
GORV_FSTAT_LIKE(fstat64, struct stat64)
// Their 64-bit time forms on 32-bit hosts (glibc's, musl's).
GORV_FSTAT_LIKE(__fstat64_time64, void)
GORV_FSTAT_LIKE(__fstat_time64, void)

// Fails as the C library's does: the error is the result.
extern "C" int pthread_sigmask(int how, const sigset_t *set, sigset_t *old) noexcept {
  static const auto real = next<int (*)(int, const sigset_t *, sigset_t *)>("pthread_sigmask");
  if (GORV_FAILS("pthread_sigmask")) return errno;
  return real(how, set, old);
}

extern "C" int sigpending(sigset_t *set) noexcept {
  static const auto real = next<int (*)(sigset_t *)>("sigpending");
  if (GORV_FAILS("sigpending")) return -1;
  return real(set);
}

extern "C" FILE *fdopen(int fd, const char *mode) noexcept {
  static const auto real = next<FILE *(*)(int, const char *)>("fdopen");
  if (GORV_FAILS("fdopen")) return nullptr;
  if (g_fdopen_error != 0) {
    errno = g_fdopen_error;
    return nullptr;
  }
  return counted(real(fd, mode), __builtin_return_address(0));
}

extern "C" FILE *fopencookie(void *cookie, const char *mode, cookie_io_functions_t io) noexcept {
  static const auto real = next<FILE *(*)(void *, const char *, cookie_io_functions_t)>("fopencookie");
  if (GORV_FAILS("fopencookie")) return nullptr;
  if (g_fdopen_error != 0) {
    errno = g_fdopen_error;
    return nullptr;
  }
  return counted(real(cookie, mode, io), __builtin_return_address(0));
}

// A failing close still closes: the kernel releases the descriptor (and
// the C library the stream) whatever it reports.
extern "C" int fclose(FILE *stream) {
  static const auto real = next<int (*)(FILE *)>("fclose");
  if (from_library(__builtin_return_address(0))) --g_inject.streams;
  const bool fail = GORV_FAILS("fclose");
  const int error = errno;
  const int result = real(stream);
  cancel_tail();
  if (!fail) return result;
  errno = error;
  return EOF;
}

extern "C" int close(int fd) {
  int open = fd;
  g_library_descriptor.compare_exchange_strong(open, -1);
  const bool fail = GORV_FAILS("close");
  const int error = errno;
  const int result = static_cast<int>(syscall(SYS_close, fd));
  cancel_tail();
  if (!fail) return result;
  errno = error;
  return -1;
}

extern "C" size_t fwrite(const void *from, size_t size, size_t count, FILE *stream) {
  static const auto real = next<size_t (*)(const void *, size_t, size_t, FILE *)>("fwrite");
  if (GORV_FAILS("fwrite")) return 0;
  return real(from, size, count, stream);
}

extern "C" int fflush(FILE *stream) {
  static const auto real = next<int (*)(FILE *)>("fflush");
  if (GORV_FAILS("fflush")) return EOF;
  const int result = real(stream);
  cancel_tail();
  return result;
}

namespace {
ssize_t read_for(int fd, void *to, size_t size, const void *caller) {
  static const auto real = next<ssize_t (*)(int, void *, size_t)>("read");
  const bool library_descriptor = fd >= 0 && fd == g_library_descriptor;
  if (fails("read", library_descriptor ? reinterpret_cast<const void *>(g_code.begin) : caller))
    return -1;
  const ssize_t got = real(fd, to, size);
  cancel_tail();
  return got;
}
}  // namespace

GORV_INTERPOSE(ssize_t, read, (int fd, void *to, size_t size)) {
  return read_for(fd, to, size, __builtin_return_address(0));
}
GORV_INTERPOSE(ssize_t, __read_chk, (int fd, void *to, size_t size, size_t room)) {
  if (size > room) std::abort();  // as the C library's check does
  return read_for(fd, to, size, __builtin_return_address(0));
}

extern "C" ssize_t write(int fd, const void *from, size_t size) {
  static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
  if (GORV_FAILS("write")) return -1;
  const ssize_t wrote = real(fd, from, size);
  cancel_tail();
  return wrote;
}

extern "C" int gorv_vfprintf(FILE *stream, const char *format, va_list args) __asm__("vfprintf");
extern "C" int gorv_vfprintf_chk(FILE *stream, int flag, const char *format, va_list args)
    __asm__("__vfprintf_chk");

// The printf family, plain and fortified: fails as call `kind`, else
// forwards to its v- form.
#define GORV_PRINTF_LIKE(name, parameters, kind, forward) \
  GORV_INTERPOSE(int, name, parameters) {                 \
    if (GORV_FAILS(kind)) return -1;                      \
    va_list args;                                         \
    va_start(args, format);                               \
    const int result = forward;                           \
    va_end(args);                                         \
    return result;                                        \
  }
GORV_PRINTF_LIKE(fprintf, (FILE * stream, const char *format, ...), "fprintf",
                 gorv_vfprintf(stream, format, args))
GORV_PRINTF_LIKE(__fprintf_chk, (FILE * stream, int flag, const char *format, ...), "fprintf",
                 gorv_vfprintf_chk(stream, flag, format, args))
GORV_PRINTF_LIKE(printf, (const char *format, ...), "printf", gorv_vfprintf(stdout, format, args))
GORV_PRINTF_LIKE(__printf_chk, (int flag, const char *format, ...), "printf",
                 gorv_vfprintf_chk(stdout, flag, format, args))

GORV_INTERPOSE(int, vsnprintf, (char *to, size_t size, const char *format, va_list args)) {
  static const auto real = next<int (*)(char *, size_t, const char *, va_list)>("vsnprintf");
  if (GORV_FAILS("vsnprintf")) return -1;
  return real(to, size, format, args);
}

GORV_INTERPOSE(int, __vsnprintf_chk,
               (char *to, size_t size, int flag, size_t room, const char *format, va_list args)) {
  static const auto real =
      next<int (*)(char *, size_t, int, size_t, const char *, va_list)>("__vsnprintf_chk");
  if (GORV_FAILS("vsnprintf")) return -1;
  return real(to, size, flag, room, format, args);
}

extern "C" int system(const char *command) {
  static const auto real = next<int (*)(const char *)>("system");
  if (GORV_FAILS("system")) return -1;
  const int status = real(command);
  cancel_tail();
  return status;
}

namespace {
int forward_fcntl(int fd, int command, va_list args) {
  // An int, a pointer or nothing: passed on as the word it came in.
  return static_cast<int>(syscall(SYS_fcntl, fd, command, va_arg(args, unsigned long)));
}
}  // namespace

namespace {
void after_open(int fd, const void *caller) {
  if (fd >= 0 && from_library(caller)) g_library_descriptor = fd;
  if (fd >= 0 && g_after_open != nullptr && from_library(caller)) g_after_open();
  cancel_tail();
}
}  // namespace

// The checksum opens with openat: the same call to the harness, under
// every name of the family. A lease's refusal ends the call as a
// cancellation point's end does.
#define GORV_OPENAT_FAILS                                       \
  if (GORV_FAILS("open")) return -1;                            \
  if (lease_refuses(flags, __builtin_return_address(0))) {      \
    cancel_tail();                                              \
    return -1;                                                  \
  }
GORV_INTERPOSE_OPENS_AT(if (GORV_FAILS("open")) return -1, GORV_OPENAT_FAILS,
                        after_open(fd, __builtin_return_address(0)))

#define GORV_FCNTL_LIKE(name)                                               \
  extern "C" int name(int fd, int command, ...) {                           \
    if (GORV_FAILS(command == F_GETPIPE_SZ ? "pipe size" : "fcntl")) return -1; \
    va_list args;                                                           \
    va_start(args, command);                                                \
    const int result = forward_fcntl(fd, command, args);                    \
    va_end(args);                                                           \
    return result;                                                          \
  }
GORV_FCNTL_LIKE(fcntl)
GORV_FCNTL_LIKE(fcntl64)
GORV_FCNTL_LIKE(__fcntl_time64)

namespace {
// Outside a private /dev the system log cannot be moved: glibc's syslog
// connects to /dev/log inside the C library. A harness row run there ends
// its child at the first log call, before anything is sent, saying so, and
// runs again in the sandbox.
gorvtest::Child *g_log_unsandboxed = nullptr;
const char kNeedsLogSandbox[] = "the row writes to the system log";
void log_guard() {
  if (g_log_unsandboxed != nullptr) g_log_unsandboxed->skip(kNeedsLogSandbox);
}
}  // namespace

extern "C" void openlog(const char *ident, int option, int facility) {
  static const auto real = next<void (*)(const char *, int, int)>("openlog");
  log_guard();
  real(ident, option, facility);
}

extern "C" void __vsyslog_chk(int priority, int flag, const char *format, va_list args);
extern "C" void __syslog_chk(int priority, int flag, const char *format, ...) {
  log_guard();
  va_list args;
  va_start(args, format);
  __vsyslog_chk(priority, flag, format, args);
  va_end(args);
}

extern "C" void syslog(int priority, const char *format, ...) {
  log_guard();
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}

namespace {

// A socket whose error queue holds an entry, after the receive that reports
// the queued error itself, and the peer that can send to it.
void error_queue_ready(gorvtest::Child &self, int *sock, int *peer) {
  if (error_queue_socket(sock, peer) != 0) self.skip("no UDP error queue on loopback");
  char buf[16];
  if (gorvrecv(sock, buf, sizeof buf) != -1 || errno != ECONNREFUSED)
    self.fail("the queued error is not reported first");
}

// Both failure lines of calculate_CRC keep errno as the failing call left
// it, even when writing that line fails too (standard output on a full
// disk): the caller learns why the file failed, not why the report did.
TEST(ChecksumFailure, ErrnoIsTheFilesEvenWhenTheReportFails) {
  gorvtest::TempDir dir;
  const std::string file = dir.file("data");
  gorvtest::write_file(file, "abcd");
  const struct {
    const char *name;
    std::string path;
    std::atomic<int> *fault;  // the call to fail, nullptr for none
    int want_errno;           // which fails with this
    const char *line;
  } cases[] = {{"missing file", dir.file("absent"), nullptr, ENOENT, "can't find file!!!\n"},
               {"stream cannot be made", file, &g_fdopen_error, ENOMEM, "can't find file!!!\n"},
               {"read error", file, &g_fread_error, EIO, "can't read file!!!\n"}};
  for (const auto &c : cases) {
    for (bool report_fails : {false, true}) {
      const std::string at = std::string(c.name) + (report_fails ? ", report fails" : "");
      int result = 0, error = 0;
      const std::string out = gorvtest::capture_stdout([&] {
        if (c.fault != nullptr) *c.fault = c.want_errno;
        g_puts_error = report_fails ? ENOSPC : 0;
        errno = 0;
        result = calculate_CRC(c.path.c_str());
        error = errno;
        g_puts_error = 0;
        if (c.fault != nullptr) *c.fault = 0;
        g_failed_stream = nullptr;
      });
      EXPECT_EQ(result, 1) << at;
      EXPECT_EQ(error, c.want_errno) << at << ": " << std::strerror(error);
      EXPECT_EQ(out, "path = " + c.path + "\n" + (report_fails ? "" : c.line)) << at;
    }
  }
}

// On a non-blocking socket whose error queue holds an entry, poll says
// POLLERR at once, every time, while the receive says EAGAIN: the wait
// must not spin there, and data that comes later is still returned. A
// spinning wait makes some hundred thousand receives in the 200 ms before
// the data comes; one that backs off, a few dozen.
TEST(RecvErrorQueue, WaitsWithoutSpinningAndStillGetsLaterData) {
  GORV_EXPECT_ISOLATED(gorvtest::run_guarded(
      [](gorvtest::Child &self) {
        int sock = -1, peer = -1;
        error_queue_ready(self, &sock, &peer);
        char buf[16];
        std::thread later([peer] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          (void)!send(peer, "late", 4, 0);
        });
        g_recv_calls = 0;
        const int got = gorvrecv(&sock, buf, sizeof buf);
        const long calls = g_recv_calls;
        later.join();
        if (got != 4 || std::string(buf, 4) != "late") self.fail("the later datagram was lost");
        if (calls > 1000) self.fail("spun: " + std::to_string(calls) + " receives in 200 ms");
        close(sock);
        close(peer);
      },
      10));
}

}  // namespace

namespace {

int g_fifo_writer = -1;     // the FIFO's writer, until the library has opened it
int g_terminal_master = -1, g_terminal = -1;  // a pseudo-terminal, opened before /dev is hidden
char g_terminal_name[128];                    // its other end's path

bool open_terminal() {
  g_terminal_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (g_terminal_master < 0 || grantpt(g_terminal_master) != 0 || unlockpt(g_terminal_master) != 0 ||
      ptsname_r(g_terminal_master, g_terminal_name, sizeof g_terminal_name) != 0)
    return false;
  g_terminal = open(g_terminal_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  return g_terminal >= 0;
}
int g_console_reader = -1;  // the FIFO console's reader, until it leaves

// SIGPIPEs the host's handler saw.
std::atomic<int> g_sigpipes{0};
void count_sigpipe(int) { ++g_sigpipes; }

// The FIFO console's reader leaves (at the library's first open, the
// console's).
void leave_console() {
  if (g_console_reader >= 0) ::close(g_console_reader);
  g_console_reader = -1;
}

// --- every C library failure, injected ------------------------------------

// What one run of an export gave.
struct Outcome {
  int result = 0;
  int error = 0;        // errno after the call
  std::string written;  // what it wrote where it writes (stdout, stream, console)
  std::string path;     // the path it was given, where the run makes one
};

// An export as the harness drives it: `run` makes one call in a fresh
// setting, `check` says what is wrong with its outcome when call `failed`
// (nullptr: none) failed with `error`, or "" when it is as documented.
struct Export {
  std::string name;
  std::function<Outcome()> run;
  std::function<std::string(const Outcome &, const char *failed, int error)> check;
  // `run` may be unwound by a cancel (it holds no joinable thread).
  bool cancellable = true;
};

using gorvtest::hex;

bool same(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }

std::string expect(bool ok, const std::string &what) { return ok ? "" : what; }

std::string result_and_errno(const Outcome &o, int result, int error) {
  if (o.result != result) return "result " + std::to_string(o.result) + ", want " + std::to_string(result);
  if (error != 0 && o.error != error)
    return "errno " + std::string(std::strerror(o.error)) + ", want " + std::strerror(error);
  return "";
}

// What create_sessionID left on its console with `failed` failing with
// `error`: a valid identifier always; no line where the console cannot be
// taken on (its open, flags or write failing, or `not_taken_on`), else the
// whole line (a write that is interrupted or finds no room is made again).
std::string console_outcome(const Outcome &o, const char *failed, int error, bool not_taken_on) {
  if (o.result < 2 || o.result > 10001) return "identifier " + std::to_string(o.result);
  const std::string id_line = "session ID:" + hex(static_cast<unsigned>(o.result)) + "\n";
  const std::string header =
      gorvtest::expected_header(getpid(), "", "gorvtools.cpp       :  251 create_sessionID()");
  const bool write_failed = same(failed, "write") && error != EINTR && error != EAGAIN;
  if (not_taken_on || same(failed, "open") || same(failed, "fcntl") || write_failed)
    return expect(o.written.empty(), "wrote: " + o.written);
  return expect(o.written == header + id_line, "wrote: " + o.written);
}

std::vector<Export> exports(const gorvtest::TempDir &dir) {
  const std::string data = dir.file("abcd");
  gorvtest::write_file(data, "abcd");
  std::vector<Export> all;

  // The checksum of a regular file, one under a lease, a FIFO and a
  // terminal: the second waits for the lease's break, the last two wait in
  // poll or read, and need O_NONBLOCK cleared.
  const struct {
    const char *name;
    const char *content;
    int (*source)(const std::string &data, std::string *path);  // a descriptor to close after
    bool leased;  // the call naps while the lease is broken
  } files[] = {
      {"calculate_CRC", "abcd", [](const std::string &data, std::string *path) {
         *path = data;
         return -1;
       }, false},
      {"calculate_CRC, leased", "abcd", [](const std::string &data, std::string *path) {
         // Its first two opens find the lease not yet broken.
         *path = data;
         g_lease_refusals = 2;
         return -1;
       }, true},
      {"calculate_CRC, FIFO", "abcd", [](const std::string &data, std::string *path) {
         // Written before the call by a writer that leaves once the call
         // has opened it: the data, then the end.
         *path = data + ".fifo";
         (void)unlink(path->c_str());
         if (mkfifo(path->c_str(), 0600) != 0) std::abort();
         g_fifo_writer = open(path->c_str(), O_RDWR | O_CLOEXEC);
         if (g_fifo_writer < 0 || write(g_fifo_writer, "abcd", 4) != 4) std::abort();
         g_after_open = [] {
           ::close(g_fifo_writer);
           g_fifo_writer = -1;
         };
         return -1;
       }, false},
      {"calculate_CRC, terminal", "abcd\n", [](const std::string &, std::string *path) {
         // A line and two ends of file, in canonical mode: one for the read
         // that fills the block, one for the next block's. What an earlier
         // run left unread goes first.
         if (tcflush(g_terminal, TCIFLUSH) != 0 || write(g_terminal_master, "abcd\n\x04\x04", 7) != 7)
           std::abort();
         *path = g_terminal_name;
         return -1;
       }, false},
  };
  for (const auto &f : files) {
    const std::string content = f.content;
    const auto source = f.source;
    const bool leased = f.leased;
    const std::uint32_t sum =
        reference_checksum(reinterpret_cast<const unsigned char *>(content.data()), content.size());
    all.push_back({f.name,
                   [data, source] {
                     Outcome o;
                     std::string path;
                     const int keep = source(data, &path);
                     o.path = path;
                     o.written = gorvtest::capture_stdout([&] {
                       o.result = calculate_CRC(path.c_str());
                       o.error = errno;
                     });
                     g_after_open = nullptr;
                     g_lease_refusals = 0;
                     if (g_fifo_writer >= 0) ::close(g_fifo_writer);
                     g_fifo_writer = -1;
                     if (keep >= 0) ::close(keep);
                     return o;
                   },
                   [sum, leased](const Outcome &o, const char *failed, int error) {
                     const std::string checksum = "calculate_CRC checksum = " + hex(sum) + "\n";
                     const std::string path_line = "path = " + o.path + "\n";
                     // The file cannot be taken on: opened, asked, waited for
                     // (a signal there is ridden out, and so is any failure
                     // of a nap while a lease is broken) or made a stream.
                     if (same(failed, "open") || same(failed, "fcntl") || same(failed, "fdopen") ||
                         same(failed, "fopencookie") || same(failed, "fstat") ||
                         (same(failed, "poll") && error != EINTR && !leased))
                       return result_and_errno(o, 1, error) +
                              expect(o.written == path_line + "can't find file!!!\n", "wrote: " + o.written);
                     if (same(failed, "fread") || same(failed, "read"))
                       return result_and_errno(o, 1, error) +
                              expect(o.written == path_line + "can't read file!!!\n", "wrote: " + o.written);
                     // A report line that fails is missing; the checksum stands.
                     const bool first = same(failed, "printf") && o.written.find("path = ") != 0;
                     const std::string want = same(failed, "printf")
                                                  ? (first ? checksum : path_line)
                                                  : path_line + checksum;
                     return result_and_errno(o, static_cast<int>(reversed_bytes(sum)), 0) +
                            expect(o.written == want, "wrote: " + o.written);
                   }});
  }

  for (bool stamped : {false, true}) {
    for (bool long_names : {false, true}) {
      const std::string file = long_names ? std::string(300, 'f') : "main.c";
      std::string name = stamped ? "__dbgprintf_info__" : "__gorvprintf_info__";
      name += long_names ? ", names past the buffer" : "";
      all.push_back({name,
                     [stamped, file] {
                       Outcome o;
                       const gorvtest::Written w = gorvtest::written_by([&](FILE *s) {
                         const int r = stamped ? __dbgprintf_info__(s, file.c_str(), 1, "main")
                                               : __gorvprintf_info__(s, file.c_str(), 1, "main");
                         o.error = errno;
                         return r;
                       });
                       o.result = w.result;
                       o.written = w.bytes;
                       return o;
                     },
                     [](const Outcome &o, const char *failed, int error) {
                       if (failed == nullptr)
                         return expect(o.result == static_cast<int>(o.written.size()) && o.result > 0,
                                       "result " + std::to_string(o.result));
                       return result_and_errno(o, -1, error) +
                              expect(o.written.empty(), "wrote: " + o.written);
                     }});
    }
  }

  all.push_back({"gorvlog",
                 [] {
                   gorvlog("gorv-fault", "a record");  // /dev/log is missing: it is lost
                   return Outcome{};
                 },
                 [](const Outcome &, const char *, int) { return std::string(); }});

  all.push_back({"__gorvsytem",
                 [] {
                   Outcome o;
                   o.result = __gorvsytem("f.c", 1, "f", "exit %d", 3);
                   o.error = errno;
                   return o;
                 },
                 [](const Outcome &o, const char *failed, int error) {
                   if (failed != nullptr) return result_and_errno(o, -1, error);
                   return expect(WIFEXITED(o.result) && WEXITSTATUS(o.result) == 3,
                                 "status " + std::to_string(o.result));
                 }});

  for (bool blocking : {true, false}) {
    all.push_back({blocking ? "gorvrecv, data waiting" : "gorvrecv, non-blocking, data a moment later",
                   [blocking] {
                     Outcome o;
                     int pair[2];
                     const int type = SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK);
                     if (socketpair(AF_UNIX, type, 0, pair) != 0) std::abort();
                     std::thread later([&] {
                       if (!blocking) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                       (void)!send(pair[1], "hi", 2, 0);
                     });
                     char buf[8];
                     o.result = gorvrecv(&pair[0], buf, sizeof buf);
                     o.error = errno;
                     later.join();
                     if (o.result > 0) o.written.assign(buf, static_cast<size_t>(o.result));
                     ::close(pair[0]);
                     ::close(pair[1]);
                     return o;
                   },
                   [](const Outcome &o, const char *failed, int error) {
                     // EAGAIN is ridden out, and so is a signal during the wait.
                     const bool ridden = failed == nullptr || (same(failed, "recv") && error == EAGAIN) ||
                                         (same(failed, "poll") && error == EINTR);
                     if (ridden) return result_and_errno(o, 2, 0) + expect(o.written == "hi", "got " + o.written);
                     return result_and_errno(o, -1, error);
                   },
                   false});
  }

  all.push_back({"create_sessionID",
                 [] {
                   Outcome o;
                   // The console as the library reaches it: the stand-in, or /dev/console
                   // in the private /dev.
                   const std::string console =
                       console_stand_in()[0] != '\0' ? console_stand_in() : "/dev/console";
                   gorvtest::write_file(console, "");
                   const time_t before = std::time(nullptr);
                   o.result = create_sessionID();
                   o.error = errno;
                   const time_t after = std::time(nullptr);
                   for (time_t t : {before, after}) {
                     std::srand(static_cast<unsigned>(t));
                     if (o.result == std::rand() % 10000 + 2) o.error = 0;  // marks "identifier right"
                   }
                   if (o.error != 0) o.result = -o.result;
                   o.written = gorvtest::read_file(console);
                   return o;
                 },
                 [](const Outcome &o, const char *failed, int error) {
                   // A console that says it is no pipe, or cannot say, is
                   // written as any other. Else it cannot be taken on, or
                   // its line is dropped.
                   return console_outcome(o, failed, error, false);
                 }});

  // A FIFO console, for a host that blocks SIGPIPE itself and reads it,
  // and for one that leaves SIGPIPE at its default and whose reader leaves
  // once the call has opened it: the write fails with EPIPE, and its
  // SIGPIPE would end the host. SIGPIPE is blocked around the write and a
  // pending one asked about, and those calls fail too.
  for (bool reader_leaves : {false, true}) {
    all.push_back({reader_leaves ? "create_sessionID, FIFO console, reader gone" : "create_sessionID, FIFO console",
                   [reader_leaves] {
                     Outcome o;
                     // The console as the library reaches it: the stand-in, or
                     // /dev/console in the private /dev; never the machine's.
                     static std::string console;
                     console = console_stand_in()[0] != '\0' ? console_stand_in() : "/dev/console";
                     // (Outside the private /dev there is always a stand-in.)
                     if (console == "/dev/console" && g_log_unsandboxed != nullptr) std::abort();
                     (void)unlink(console.c_str());
                     if (mkfifo(console.c_str(), 0600) != 0) std::abort();
                     // Closed and restored however the run ends, a cancel's
                     // unwind included.
                     struct Host {
                       bool blocks;
                       sigset_t mask{};
                       explicit Host(bool blocks_sigpipe) : blocks(blocks_sigpipe) {
                         // Where it would end the host, it does, when a cancel
                         // comes (its run has no check); else it is counted.
                         if (!blocks) signal(SIGPIPE, g_inject.cancel ? SIG_DFL : count_sigpipe);
                         g_sigpipes = 0;
                         g_console_reader = open(console.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                         sigset_t pipe_only;
                         sigemptyset(&pipe_only);
                         sigaddset(&pipe_only, SIGPIPE);
                         pthread_sigmask(blocks ? SIG_BLOCK : SIG_UNBLOCK, &pipe_only, &mask);
                       }
                       Host(const Host &) = delete;
                       Host &operator=(const Host &) = delete;
                       ~Host() {
                         if (g_console_reader >= 0) ::close(g_console_reader);
                         g_console_reader = -1;
                         g_after_open = nullptr;
                         pthread_sigmask(SIG_SETMASK, &mask, nullptr);
                       }
                     } host(!reader_leaves);
                     if (g_console_reader < 0) std::abort();
                     if (reader_leaves) g_after_open = leave_console;
                     o.result = create_sessionID();
                     o.error = errno;
                     if (g_console_reader >= 0) {
                       char buf[512];
                       ssize_t got;
                       while ((got = read(g_console_reader, buf, sizeof buf)) > 0)
                         o.written.append(buf, static_cast<size_t>(got));
                     }
                     // What a SIGPIPE left pending would become once the host
                     // unblocks it.
                     sigset_t pending;
                     if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1)
                       o.written += "(a SIGPIPE pending)";
                     if (g_sigpipes != 0) o.written += "(SIGPIPE reached the host)";
                     if (reader_leaves) o.path = "reader gone";
                     return o;
                   },
                   [](const Outcome &o, const char *failed, int error) {
                     // (A console that says it is no pipe is written with
                     // SIGPIPE as the host has it.)
                     if (o.path == "reader gone")
                       return expect(o.result >= 2 && o.result <= 10001, "identifier " + std::to_string(o.result)) +
                              expect(o.written.empty() || (same(failed, "pipe size") && error == EBADF),
                                     "left: " + o.written);
                     // SIGPIPE cannot be blocked: the console is not taken
                     // on. Its mask cannot be given back after the line: the
                     // line stands (the host blocks SIGPIPE anyway). Nothing
                     // else stops the line: a console that says it is no pipe
                     // is written as any other, and a pending SIGPIPE that
                     // cannot be asked about is taken for none.
                     const std::vector<const char *> &calls = g_inject.calls;
                     const auto failing = calls.begin() + std::min<std::ptrdiff_t>(g_inject.fail_at, calls.size());
                     const bool before_write = std::none_of(calls.begin(), failing, [](const char *c) {
                       return same(c, "write");
                     });
                     return console_outcome(o, failed, error, same(failed, "pthread_sigmask") && before_write);
                   }});
  }
  return all;
}

// Signals 1..64 that `a` and `b` disagree on, as text ("" if none).
std::string mask_difference(const sigset_t &a, const sigset_t &b) {
  std::string differ;
  for (int sig = 1; sig < 65; ++sig)
    if (sigismember(&a, sig) != sigismember(&b, sig)) differ += " " + std::to_string(sig);
  return differ;
}


// Runs `body` in a guarded child whose console is a FIFO of the test's,
// reached through the redirected open, with its reader open in
// g_console_reader, under a guard alarm of `guard_seconds`.
gorvtest::ChildRun run_with_fifo_console(const std::function<void(gorvtest::Child &)> &body,
                                         unsigned guard_seconds) {
  gorvtest::TempDir dev;
  const std::string console = dev.file("console");
  if (mkfifo(console.c_str(), 0600) != 0) return {false, false, "mkfifo " + console + " failed"};
  return gorvtest::run_with_console(
      console,
      [&](gorvtest::Child &self) {
        g_console_reader = open(console.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        body(self);
      },
      guard_seconds);
}

// A FIFO console whose reader leaves between the library's open and its
// write: the write fails with EPIPE, and the SIGPIPE it raises neither ends
// the host nor stays pending, while the thread's mask and a SIGPIPE that
// the host already had pending stay as they were.
TEST(ConsoleReaderLeaves, TheWritesSigpipeNeverReachesTheHost) {
  const struct {
    const char *name;
    bool blocked;  // the host blocks SIGPIPE itself
    bool pending;  // and has one pending already
  } cases[] = {{"SIGPIPE not blocked", false, false},
               {"SIGPIPE blocked", true, false},
               {"SIGPIPE blocked and already pending", true, true}};
  g_code = library_code();
  for (const auto &c : cases) {
    const gorvtest::ChildRun run = run_with_fifo_console(
        [&](gorvtest::Child &self) {
          sigset_t pipe_only, before, after, pending;
          sigemptyset(&pipe_only);
          sigaddset(&pipe_only, SIGPIPE);
          if (c.blocked) pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
          if (c.pending) pthread_kill(pthread_self(), SIGPIPE);
          pthread_sigmask(SIG_SETMASK, nullptr, &before);
          g_after_open = leave_console;
          g_inject = Injection{};
          g_inject.armed = true;  // fails nothing: marks the library's calls
          const int id = create_sessionID();
          g_inject.armed = false;
          g_after_open = nullptr;
          pthread_sigmask(SIG_SETMASK, nullptr, &after);
          sigpending(&pending);
          if (id < 2 || id > 10001) self.fail("identifier " + std::to_string(id));
          const std::string changed = mask_difference(before, after);
          if (!changed.empty()) self.fail("the thread's mask changed for signals" + changed);
          if (sigismember(&pending, SIGPIPE) != (c.pending ? 1 : 0))
            self.fail(c.pending ? "the host's own pending SIGPIPE was taken"
                                : "the SIGPIPE of the call's write was left pending");
        },
        10);
    if (run.skipped) GTEST_SKIP() << run.report;
    EXPECT_TRUE(run.passed) << c.name << ": " << run.report;
  }
}

// Per export: the calls it makes, the runs made and the faults injected.
struct Tally {
  std::vector<const char *> calls;
  int runs = 0, faults = 0;
};

// Runs `e` with its Nth call failing with each of that call's errors, for
// every N it reaches; with `closes_fail`, every close after that failure
// fails too. Reports what is wrong through `self`.
Tally inject_every_failure(const Export &e, bool closes_fail, gorvtest::Child &self) {
  Tally tally;
  auto one_run = [&](int fail_at, size_t error_index) {
    g_inject = Injection{};
    g_inject.fail_at = fail_at;
    g_inject.error_index = error_index;
    g_inject.closes_fail = closes_fail;
    const int fds = gorvtest::open_fd_count();
    g_inject.armed = true;
    Outcome o = e.run();
    g_inject.armed = false;
    g_failed_stream = nullptr;
    ++tally.runs;
    const std::string at = e.name + ", call " + std::to_string(fail_at) +
                           (g_inject.failed != nullptr
                                ? std::string(" (") + g_inject.failed + ") failing with " +
                                      std::strerror(g_inject.error)
                                : std::string(" (none failed)")) +
                           (g_inject.second != nullptr
                                ? std::string(", then ") + g_inject.second + " failing too"
                                : std::string());
    const std::string wrong = e.check(o, g_inject.failed, g_inject.error);
    if (!wrong.empty()) self.fail(at + ": " + wrong);
    if (gorvtest::open_fd_count() != fds) self.fail(at + ": a descriptor was left open");
    if (g_inject.streams != 0) self.fail(at + ": a stream was left open");
    return g_inject;
  };
  const Injection dry = one_run(0, 0);
  tally.calls = dry.calls;
  for (int n = 1;; ++n) {
    bool reached = false;
    for (size_t k = 0;; ++k) {
      const Injection done = one_run(n, k);
      if (done.count < n) break;  // the run ended before its Nth call
      reached = true;
      if (done.past_errors) break;
      ++tally.faults;
      // The next call, with nothing failing, works.
      one_run(0, 0);
    }
    if (!reached) break;
  }
  return tally;
}

void *run_export(void *e) {
  (void)static_cast<const Export *>(e)->run();
  return nullptr;
}

// Runs `e` on a thread of its own with a cancel arriving at the end of its
// Nth call, for every N it reaches: whether the cancel acts there or later,
// the thread ends and nothing the call opened stays open.
Tally cancel_at_every_call(const Export &e, gorvtest::Child &self) {
  Tally tally;
  for (int n = 1;; ++n) {
    g_inject = Injection{};
    g_inject.fail_at = n;
    g_inject.cancel = true;
    const int fds = gorvtest::open_fd_count();
    g_inject.armed = true;
    pthread_t thread;
    void *result = nullptr;
    if (pthread_create(&thread, nullptr, run_export, const_cast<Export *>(&e)) != 0 ||
        pthread_join(thread, &result) != 0)
      self.skip("no thread");
    g_inject.armed = false;
    g_failed_stream = nullptr;
    if (g_inject.count < n) break;
    ++tally.runs;
    const std::string at = e.name + ", cancelled at the end of call " + std::to_string(n) + " (" +
                           g_inject.calls.at(static_cast<size_t>(n) - 1) + ")";
    if (result == PTHREAD_CANCELED) ++tally.faults;
    if (gorvtest::open_fd_count() != fds) self.fail(at + ": a descriptor was left open");
    if (g_inject.streams != 0) self.fail(at + ": a stream was left open");
  }
  return tally;
}

// The calls that every run of an export makes, by the start of its row's
// name.
std::vector<const char *> calls_made(const std::string &row) {
  static const struct {
    const char *row;
    std::vector<const char *> calls;
  } kMade[] = {{"calculate_CRC", {"open", "fread", "fclose"}},
               {"create_sessionID", {"open", "write"}},
               {"gorvrecv", {"recv"}},
               {"gorvrecv, non-blocking", {"poll"}},
               {"__gorvsytem", {"vsnprintf", "system"}}};
  std::vector<const char *> made;
  for (const auto &m : kMade)
    if (row.rfind(m.row, 0) == 0) made.insert(made.end(), m.calls.begin(), m.calls.end());
  return made;
}

// The call kind that an import of the library is, under whatever name its
// C library and compiler gave it (fortified: __poll_chk, __openat64_2;
// 64-bit: fcntl64, fstat64), or nullptr where the harness fails no such
// call.
const char *kind_of_import(std::string name) {
  name.erase(0, name.find_first_not_of('_'));
  for (const char *suffix : {"_time64", "_chk", "_2", "64"}) {
    const std::string end = suffix;
    if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
      name.erase(name.size() - end.size());
  }
  if (name == "openat") name = "open";
  for (const CallKind &k : kCalls)
    if (name == k.name) return k.name;
  return nullptr;
}

// Every import of the library that is a call the harness fails binds to
// this executable's own definition: a name it misses (a fortified or
// 64-bit one) fails here, naming it, before any row could pass unseen.
struct ImportsSeen {
  void *executable = nullptr;     // where this executable lies
  std::string seen, missed;       // the imports that are harness calls; those it misses
};

int note_import(const char *name, void *context) {
  auto *imports = static_cast<ImportsSeen *>(context);
  if (kind_of_import(name) == nullptr) return 0;
  imports->seen += std::string(imports->seen.empty() ? "" : ", ") + name;
  Dl_info where{};
  void *found = dlsym(RTLD_DEFAULT, name);
  if (found == nullptr || dladdr(found, &where) == 0 || where.dli_fbase != imports->executable)
    imports->missed += std::string(imports->missed.empty() ? "" : ", ") + name;
  return 0;
}

TEST(Harness, DefinesEveryNameTheLibraryImportsForItsCalls) {
  Dl_info self{};
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&note_import), &self), 0);
  ImportsSeen imports;
  imports.executable = self.dli_fbase;
  ASSERT_EQ(private_dev_each_import(note_import, &imports), 0) << "the library's imports cannot be read";
  std::printf("the harness's calls as the library imports them: %s\n", imports.seen.c_str());
  EXPECT_NE(imports.seen, "");
  EXPECT_EQ(imports.missed, "") << "imported by the library, not defined by the harness";
}

class EveryFailure : public ::testing::TestWithParam<size_t> {};

// Each row runs in the caller's namespaces, its console a stand-in; a row
// that writes to the system log runs again in a private /dev, the only
// place its record cannot reach the machine's log.
TEST_P(EveryFailure, ResultsAsDocumentedNothingLeftOpen) {
  gorvtest::TempDir dir, dev;
  g_code = library_code();
  ASSERT_LT(g_code.begin, g_code.end) << "libgorv's code not found";
  const auto row = [&](gorvtest::Child &self) {
    // Opened while /dev is the machine's: only the log rows run with it
    // hidden, and they need no terminal.
    const bool terminal = open_terminal();
    const std::vector<Export> all = exports(dir);
    const Export &e = all.at(GetParam());
    if (!terminal && e.name == "calculate_CRC, terminal") self.skip(PRIVATE_DEV_WHY_NO_DEVPTS);
    const Tally t = inject_every_failure(e, false, self);
    std::string calls;
    for (const char *c : t.calls) calls += std::string(calls.empty() ? "" : ", ") + c;
    // A call the harness does not interpose (under the name this build of
    // the library gives it) would be neither failed nor cancelled, and its
    // rows would pass unseen.
    for (const char *call : calls_made(e.name))
      if (std::none_of(t.calls.begin(), t.calls.end(), [&](const char *c) { return same(c, call); }))
        self.fail(e.name + ": its " + call + " went past the harness: [" + calls + "]");
    std::printf("%s: calls [%s]: %d faults injected, %d runs\n", e.name.c_str(), calls.c_str(), t.faults,
                t.runs);
    // Two faults in one run: the closes after the first failure fail too,
    // and errno still tells of the first.
    const Tally twice = inject_every_failure(e, true, self);
    std::printf("%s: %d runs with the later closes failing too\n", e.name.c_str(), twice.runs);
    // AddressSanitizer's runtime misreads the stack that a forced unwind
    // leaves; the cancellation runs only in plain builds.
    if (e.cancellable && !GORV_SANITIZED) {
      const Tally cancelled = cancel_at_every_call(e, self);
      std::printf("%s: %d runs cancelled at the end of each call, %d unwound\n", e.name.c_str(),
                  cancelled.runs, cancelled.faults);
    }
  };
  const std::string console = dev.file("console");
  gorvtest::write_file(console, "");
  gorvtest::ChildRun run = gorvtest::run_with_console(
      console,
      [&](gorvtest::Child &self) {
        g_log_unsandboxed = &self;
        row(self);
      },
      60, false);
  if (run.skipped && run.report == kNeedsLogSandbox) {
    run = gorvtest::run_isolated([&](gorvtest::Child &self) {
      std::string error;
      if (!gorvtest::bind_over(dev.path(), "/dev", &error)) self.skip(error);
      row(self);
    });
  }
  GORV_EXPECT_ISOLATED(run);
}

// The rows' names, from the exports table itself: each name's words run
// together, capitalised ("calculate_CRC, FIFO" gives CalculateCRCFIFO).
std::vector<std::string> export_names() {
  const gorvtest::TempDir dir;
  std::vector<std::string> names;
  for (const Export &e : exports(dir)) {
    std::string id;
    bool word_start = true;
    for (const char c : e.name) {
      if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
        word_start = true;
      } else {
        id += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        word_start = false;
      }
    }
    names.push_back(id);
  }
  return names;
}

// Worked out once: each look builds the table, files and all.
const std::vector<std::string> &row_names() {
  static const std::vector<std::string> names = export_names();
  return names;
}

std::string export_name(const ::testing::TestParamInfo<size_t> &info) {
  return row_names().at(info.param);
}

INSTANTIATE_TEST_SUITE_P(Exports, EveryFailure, ::testing::Range<size_t>(0, row_names().size()),
                         export_name);

// The receive's back-off on a socket that poll keeps waking (an error-queue
// entry): however long the wait, no nap exceeds the 4 ms cap, and a fresh
// call waits for the socket before it ever naps. The naps are recorded and
// return at once, so nothing here depends on time.
TEST(RecvBackOff, CappedAndStartedAfreshByEachCall) {
  GORV_EXPECT_ISOLATED(gorvtest::run_guarded(
      [](gorvtest::Child &self) {
        int sock = -1, peer = -1;
        error_queue_ready(self, &sock, &peer);
        g_code = library_code();
        char buf[16];
        g_data_peer = peer;
        for (int call = 0; call < 2; ++call) {
          g_polls.clear();
          g_inject = Injection{};
          g_inject.armed = true;  // counts nothing, fails nothing: marks the library's calls
          g_fake_naps = true;
          const int got = gorvrecv(&sock, buf, sizeof buf);
          g_fake_naps = false;
          g_inject.armed = false;
          const std::string at = "call " + std::to_string(call + 1) + ": ";
          if (got != 4) self.fail(at + "the datagram sent after the naps was lost");
          if (g_polls.empty() || g_polls.front() != -1)
            self.fail(at + "napped before its first wait for the socket");
          int longest = 0, naps = 0;
          for (int p : g_polls)
            if (p >= 0) longest = std::max(longest, p), ++naps;
          if (naps < 30) self.fail(at + "only " + std::to_string(naps) + " naps");
          if (longest > 4) self.fail(at + "a nap of " + std::to_string(longest) + " ms");
          const auto first_nap = std::find_if(g_polls.begin(), g_polls.end(), [](int p) { return p >= 0; });
          if (first_nap != g_polls.end() && *first_nap != 1)
            self.fail(at + "the first nap was " + std::to_string(*first_nap) + " ms, not 1");
        }
        close(sock);
        close(peer);
      },
      10));
}

}  // namespace
