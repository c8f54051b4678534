// libgorv: the library's single module.
//
// Built without exceptions, RTTI or the C++ runtime, and linked as C, so a
// host pays for libc only. Nothing here allocates, keeps state or runs at load
// or unload time: no globals, no static objects, no function-local statics.

#include "gorv.h"

// The C library's own headers, not the C++ wrappers: the module then builds
// against any C library, musl included.
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr int kBackground = 40;

int foreground_for(pid_t pid) noexcept { return 31 + static_cast<int>(pid & 7); }

// --- trace headers -------------------------------------------------------
//
// A header is formatted here into a stack buffer and written with one fwrite:
// the same bytes as an fprintf of its format, without parsing the format on
// every call. Names too long for the buffer take the fprintf itself.

constexpr size_t kHeaderRoom = 256;

char *put_text(char *at, const char *text, size_t size) noexcept {
  memcpy(at, text, size);
  return at + size;
}

char *put_spaces(char *at, size_t count) noexcept {
  memset(at, ' ', count);
  return at + count;
}

// `value` in decimal, right-aligned in `width` columns, as printf's "%*d".
char *put_decimal(char *at, long long value, size_t width) noexcept {
  char digits[24];
  char *first = digits + sizeof digits;
  // Unsigned arithmetic, so the most negative int has a magnitude too.
  unsigned long long magnitude =
      value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  const size_t size = static_cast<size_t>(digits + sizeof digits - first);
  if (size < width) at = put_spaces(at, width - size);
  return put_text(at, first, size);
}

// `text` of `size` bytes in a column of `width`: left-aligned like "%-*s"
// or right-aligned like "%*s"; never cut.
char *put_column(char *at, const char *text, size_t size, size_t width, bool left) noexcept {
  const size_t pad = size < width ? width - size : 0;
  if (!left) at = put_spaces(at, pad);
  at = put_text(at, text, size);
  return left ? put_spaces(at, pad) : at;
}

size_t max_size(size_t a, size_t b) noexcept { return a > b ? a : b; }

// The formatted write, for headers that do not fit the buffer.
int print_header(FILE *stream, int foreground, pid_t pid, const unsigned *stamp,
                 const char *file, int line, const char *func) {
  if (stamp != nullptr)
    return fprintf(stream, "\033[1m\033[%d;%dm[%4u %5d %-20s:%5d %16s()]:::\033[0m",
                   kBackground, foreground, *stamp, static_cast<int>(pid), file, line, func);
  return fprintf(stream, "\033[1m\033[%d;%dm[%5d %-20s:%5d %16s()]:::\033[0m", kBackground,
                 foreground, static_cast<int>(pid), file, line, func);
}

// What fprintf returns when its write of `size` bytes comes up short, so the
// header's result is fprintf's on every path: glibc's gives -1 whatever the
// reason, musl's the full count unless the stream's error flag is set.
int short_write_result(FILE *stream, size_t size) {
#if defined(__GLIBC__)
  (void)stream;
  (void)size;
  return -1;
#else
  return ferror(stream) ? -1 : static_cast<int>(size);
#endif
}

// Writes a trace header, with the time stamp column when `stamp` is given.
// Returns the bytes written, or what fprintf gives on a short write.
int write_header(FILE *stream, pid_t pid, const unsigned *stamp, const char *file, int line,
                 const char *func) {
  const int foreground = foreground_for(pid);
  // Everything but the two names, at its widest: the escapes, "[", a stamp
  // of 4 and a space, two ints of up to 11 and a space each, ":", "()]:::".
  constexpr size_t kFixed = 4 + 8 + 1 + 5 + 12 + 1 + 12 + 6 + 4;
  const size_t file_size = file != nullptr ? strnlen(file, kHeaderRoom) : kHeaderRoom;
  const size_t func_size = func != nullptr ? strnlen(func, kHeaderRoom) : kHeaderRoom;
  if (kFixed + max_size(file_size, 20) + max_size(func_size, 16) > kHeaderRoom)
    return print_header(stream, foreground, pid, stamp, file, line, func);

  char text[kHeaderRoom];
  char *at = put_text(text, "\033[1m\033[", 6);
  at = put_decimal(at, kBackground, 0);
  *at++ = ';';
  at = put_decimal(at, foreground, 0);
  at = put_text(at, "m[", 2);
  if (stamp != nullptr) {
    at = put_decimal(at, *stamp, 4);
    *at++ = ' ';
  }
  at = put_decimal(at, pid, 5);
  *at++ = ' ';
  at = put_column(at, file, file_size, 20, true);
  *at++ = ':';
  at = put_decimal(at, line, 5);
  *at++ = ' ';
  at = put_column(at, func, func_size, 16, false);
  at = put_text(at, "()]:::\033[0m", 10);

  const size_t size = static_cast<size_t>(at - text);
  if (fwrite(text, 1, size, stream) == size) return static_cast<int>(size);
  return short_write_result(stream, size);
}

// --- checksum --------------------------------------------------------------

constexpr size_t kBlock = 1024;

// Running XOR of whole blocks. XOR commutes with byte reversal, so words are
// put into their defined byte order once, at the end, instead of per word.
#if defined(__GNUC__) || defined(__clang__)
// A generic vector: the compiler emits the target's baseline SIMD (SSE2 on
// x86-64) or plain integer code where there is none, at any optimisation
// level, which auto-vectorisation of scalar lanes does not promise.
typedef uint64_t Lane __attribute__((vector_size(16)));
#else
typedef uint64_t Lane;
#endif

struct Lanes {
  Lane lane[4];
};

inline void xor_block(Lanes &acc, const unsigned char *block) noexcept {
  // Four independent accumulators, held in registers across the block.
  Lane a0 = acc.lane[0], a1 = acc.lane[1], a2 = acc.lane[2], a3 = acc.lane[3];
  for (size_t off = 0; off < kBlock; off += 4 * sizeof(Lane)) {
    Lane w[4];
    memcpy(w, block + off, sizeof w);
    a0 ^= w[0];
    a1 ^= w[1];
    a2 ^= w[2];
    a3 ^= w[3];
  }
  acc.lane[0] = a0;
  acc.lane[1] = a1;
  acc.lane[2] = a2;
  acc.lane[3] = a3;
}

// XOR of all 32-bit words seen, in host byte order.
inline uint32_t fold(const Lanes &acc) noexcept {
  const Lane all = acc.lane[0] ^ acc.lane[1] ^ acc.lane[2] ^ acc.lane[3];
  uint32_t words[sizeof all / sizeof(uint32_t)];
  memcpy(words, &all, sizeof all);
  uint32_t x = 0;
  // No C++ library headers here (std::accumulate): the C runtime only.
  // cppcheck-suppress useStlAlgorithm
  for (uint32_t w : words) x ^= w;
  return x;
}

// Asked of the object representation, so no compiler macro is needed; the
// answer is a compile-time constant after optimisation.
inline bool host_is_big_endian() noexcept {
  const uint32_t probe = 0x01020304u;
  unsigned char first;
  memcpy(&first, &probe, 1);
  return first == 0x01;
}

inline uint32_t reverse_bytes(uint32_t v) noexcept {
  return __builtin_bswap32(v);
}

// Keeps errno as a failing call left it while the failure is reported and
// the file closed.
struct ErrnoKeeper {
  int saved;
  ErrnoKeeper() noexcept : saved(errno) {}
  ~ErrnoKeeper() { errno = saved; }
};

// Closes a stream of the call's own when its thread is cancelled while it
// waits on it, so a cancelled call leaks no descriptor.
void close_on_cancel(void *stream) { (void)fclose(static_cast<FILE *>(stream)); }

// Reads the whole file and reports it on standard output; returns what
// calculate_CRC returns. The caller closes the file.
int checksum_lines(FILE *file) {
  unsigned char block[kBlock];
  memset(block, 0, sizeof block);
  (void)fseeko(file, 0, SEEK_SET);

  Lanes lanes{};
  for (;;) {
    const size_t got = fread(block, 1, sizeof block, file);
    // Only a short count can hide an error: a full block was read.
    if (got < sizeof block && ferror(file)) {
      // Part of the file is unread: a checksum now would be a wrong answer
      // reported as a right one.
      ErrnoKeeper keep;
      puts("can't read file!!!");
      return 1;
    }
    if (got == 0) break;
    if (got < sizeof block) memset(block + got, 0, sizeof block - got);
    xor_block(lanes, block);
  }

  const uint32_t host = fold(lanes);
  // The words are defined most significant byte first.
  const uint32_t checksum = host_is_big_endian() ? host : reverse_bytes(host);
  printf("calculate_CRC checksum = %x\n", static_cast<unsigned>(checksum));

  const uint32_t reversed = reverse_bytes(checksum);
  int result;
  memcpy(&result, &reversed, sizeof result);
  return result;
}

// Longest sleep of a receive that poll keeps waking without data.
constexpr int kMaxNapMs = 4;

}  // namespace

extern "C" {

GORV_API void test(void) noexcept {}

GORV_API int __dbgprintf_info__(FILE *stream, const char *file, int line,
                                const char *func) {
  const pid_t pid = getpid();
  // The clock is read after the process id.
  const unsigned stamp = static_cast<unsigned>(time(nullptr) & 0xfff);
  return write_header(stream, pid, &stamp, file, line, func);
}

GORV_API int __gorvprintf_info__(FILE *stream, const char *file, int line,
                                 const char *func) {
  return write_header(stream, getpid(), nullptr, file, line, func);
}

GORV_API void gorvlog(const char *ident, const char *message) {
  openlog(ident, LOG_PID, LOG_USER);
  syslog(LOG_INFO, "%s\n", message);
  // Also forgets `ident`, so the C library keeps no pointer to caller memory.
  closelog();
}

GORV_API int __gorvsytem(const char * /*file*/, int /*line*/, const char * /*func*/,
                         const char *format, ...) {
  char command[1024];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(command, sizeof command, format, args);
  va_end(args);
  if (length < 0) return -1;
  // A cut-off command could lose a closing quote or a trailing guard and
  // still run: refuse it whole.
  if (static_cast<size_t>(length) >= sizeof command) {
    errno = E2BIG;
    return -1;
  }
  // Running a shell command is this function's job; callers are told never
  // to pass outside text through the format.
  return system(command);  // NOLINT(cert-env33-c)
}

// The interface fixes a pointer to a mutable int (hosts' signal handlers may
// switch the descriptor), so it stays non-const.
// cppcheck-suppress constParameter
GORV_API int gorvrecv(int *sockfd, void *buf, int len) {  // NOLINT(readability-non-const-parameter)
  if (len <= 0) return 0;
  const size_t size = static_cast<size_t>(len);
  // Cleared once: a receive that fails writes nothing, so the buffer ends as
  // if it were cleared before every attempt.
  memset(buf, 0, size);
  int hung_up = -1;  // the descriptor last seen shut down for reading
  int nap_ms = 0;    // back-off while poll says ready but nothing comes
  for (;;) {
    // Read through the pointer for every receive: a signal handler may
    // have switched the caller's descriptor.
    const int fd = *sockfd;
    const ssize_t got = recv(fd, buf, size, 0);
    if (got >= 0) return static_cast<int>(got);
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // Shut down for reading and still nothing: no data can come any more
    // (a datagram socket in that state polls readable but never delivers).
    if (fd == hung_up) return 0;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    // A blocking socket says EAGAIN only when its receive time-out ran out,
    // and that receive already slept: try again, as a signal there ends the
    // call with EINTR from the receive itself.
    if ((flags & O_NONBLOCK) == 0) continue;
    // poll said ready and the receive still has nothing: an entry on the
    // error queue (IP_RECVERR after an ICMP error, zero-copy completions,
    // transmit time stamps) keeps POLLERR up whatever is asked. Sleep a
    // little, doubling up to a few milliseconds, so the wait does not spin
    // and data that comes meanwhile is still taken promptly.
    if (nap_ms > 0) (void)poll(nullptr, 0, nap_ms);
    // Non-blocking: sleep until there is something to read rather than
    // spin. A signal during the wait just goes back to the receive.
    pollfd waiter{};
    waiter.fd = fd;
    waiter.events = POLLIN | POLLRDHUP;
    const int ready = poll(&waiter, 1, -1);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready > 0 && (waiter.revents & (POLLRDHUP | POLLHUP)) != 0) hung_up = fd;
    if (ready > 0) nap_ms = nap_ms == 0 ? 1 : (nap_ms < kMaxNapMs ? 2 * nap_ms : kMaxNapMs);
  }
}

GORV_API int calculate_CRC(const char *path) {
  printf("path = %s\n", path);
  // "e": close-on-exec, so a fork+exec on another thread does not inherit it.
  FILE *file = fopen(path, "rbe");
  if (file == nullptr) {
    ErrnoKeeper keep;
    puts("can't find file!!!");
    return 1;
  }

  int result;
  pthread_cleanup_push(close_on_cancel, file);
  result = checksum_lines(file);
  pthread_cleanup_pop(0);
  // Read-only: a failing close loses nothing, and errno stays as the read
  // left it when that failed.
  ErrnoKeeper keep;
  (void)fclose(file);
  return result;
}

GORV_API int create_sessionID(void) {
  // The identifier is defined as the C library's generator seeded from the
  // clock: predictable by design, documented as no secret.
  srand(static_cast<unsigned>(time(nullptr)));  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  const int id = rand() % 10000 + 2;             // NOLINT(cert-msc30-c,cert-msc50-cpp)

  // Never create a file where the device is missing, and never let the
  // console become the controlling terminal of a host without one.
  // The open itself never waits: a console that would block it (a FIFO
  // nobody reads, a serial line without carrier) counts as missing. The
  // writes that follow block as console writes do.
  const int fd = open("/dev/console", O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return id;
  const int flags = fcntl(fd, F_GETFL);
  FILE *console = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "a")
                                                                              : nullptr;
  if (console == nullptr) {
    (void)close(fd);
    return id;
  }
  pthread_cleanup_push(close_on_cancel, console);
  (void)__gorvprintf_info__(console, "gorvtools.cpp", 251, "create_sessionID");
  (void)fprintf(console, "session ID:%x\n", static_cast<unsigned>(id));
  // Console write errors are ignored by contract: the identifier stands.
  pthread_cleanup_pop(1);
  return id;
}

}  // extern "C"
