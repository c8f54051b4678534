// libgorv: the library's single module.
//
// Built without exceptions, RTTI or the C++ runtime, and linked as C, so a
// host pays for libc only. Nothing here allocates, keeps state or runs at load
// or unload time: no globals, no static objects, no function-local statics.

#include "gorv.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr int kBackground = 40;

int foreground_for(pid_t pid) noexcept { return 31 + static_cast<int>(pid & 7); }

constexpr std::size_t kBlock = 1024;

// Running XOR of whole blocks. XOR commutes with byte reversal, so words are
// put into their defined byte order once, at the end, instead of per word.
#if defined(__GNUC__) || defined(__clang__)
// A generic vector: the compiler emits the target's baseline SIMD (SSE2 on
// x86-64) or plain integer code where there is none, at any optimisation
// level, which auto-vectorisation of scalar lanes does not promise.
typedef std::uint64_t Lane __attribute__((vector_size(16)));
#else
typedef std::uint64_t Lane;
#endif

struct Lanes {
  Lane lane[4];
};

inline void xor_block(Lanes &acc, const unsigned char *block) noexcept {
  // Four independent accumulators, held in registers across the block.
  Lane a0 = acc.lane[0], a1 = acc.lane[1], a2 = acc.lane[2], a3 = acc.lane[3];
  for (std::size_t off = 0; off < kBlock; off += 4 * sizeof(Lane)) {
    Lane w[4];
    std::memcpy(w, block + off, sizeof w);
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
inline std::uint32_t fold(const Lanes &acc) noexcept {
  const Lane all = acc.lane[0] ^ acc.lane[1] ^ acc.lane[2] ^ acc.lane[3];
  std::uint32_t words[sizeof all / sizeof(std::uint32_t)];
  std::memcpy(words, &all, sizeof all);
  std::uint32_t x = 0;
  for (std::uint32_t w : words) x ^= w;
  return x;
}

// Asked of the object representation, so no compiler macro is needed; the
// answer is a compile-time constant after optimisation.
inline bool host_is_big_endian() noexcept {
  const std::uint32_t probe = 0x01020304u;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 0x01;
}

inline std::uint32_t reverse_bytes(std::uint32_t v) noexcept {
  return __builtin_bswap32(v);
}

// Keeps errno as a failing call left it while the failure is reported and
// the file closed.
struct ErrnoKeeper {
  int saved;
  ErrnoKeeper() noexcept : saved(errno) {}
  ~ErrnoKeeper() { errno = saved; }
};

}  // namespace

extern "C" {

GORV_API void test(void) noexcept {}

GORV_API int __dbgprintf_info__(FILE *stream, const char *file, int line,
                                const char *func) noexcept {
  const pid_t pid = getpid();
  const unsigned stamp = static_cast<unsigned>(std::time(nullptr) & 0xfff);
  return std::fprintf(stream, "\033[1m\033[%d;%dm[%4u %5d %-20s:%5d %16s()]:::\033[0m",
                      kBackground, foreground_for(pid), stamp, static_cast<int>(pid),
                      file, line, func);
}

GORV_API int __gorvprintf_info__(FILE *stream, const char *file, int line,
                                 const char *func) noexcept {
  const pid_t pid = getpid();
  return std::fprintf(stream, "\033[1m\033[%d;%dm[%5d %-20s:%5d %16s()]:::\033[0m",
                      kBackground, foreground_for(pid), static_cast<int>(pid), file,
                      line, func);
}

GORV_API void gorvlog(const char *ident, const char *message) noexcept {
  openlog(ident, LOG_PID, LOG_USER);
  syslog(LOG_INFO, "%s\n", message);
  // Also forgets `ident`, so the C library keeps no pointer to caller memory.
  closelog();
}

GORV_API int __gorvsytem(const char * /*file*/, int /*line*/, const char * /*func*/,
                         const char *format, ...) noexcept {
  char command[1024];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(command, sizeof command, format, args);
  va_end(args);
  if (length < 0) return -1;
  // A cut-off command could lose a closing quote or a trailing guard and
  // still run: refuse it whole.
  if (static_cast<std::size_t>(length) >= sizeof command) {
    errno = E2BIG;
    return -1;
  }
  return std::system(command);
}

GORV_API int gorvrecv(int *sockfd, void *buf, int len) noexcept {
  if (len <= 0) return 0;
  const std::size_t size = static_cast<std::size_t>(len);
  // Cleared once: a receive that fails writes nothing, so the buffer ends as
  // if it were cleared before every attempt. Clearing the whole buffer up
  // front also measured no slower than clearing only the unfilled tail.
  std::memset(buf, 0, size);
  for (;;) {
    const ssize_t got = recv(*sockfd, buf, size, 0);
    if (got >= 0) return static_cast<int>(got);
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // Nothing to read yet: sleep until there is, rather than spin.
    pollfd waiter{};
    waiter.fd = *sockfd;
    waiter.events = POLLIN;
    if (poll(&waiter, 1, -1) < 0) return -1;
    // Readable, hung up, in error or closed: the next receive tells which.
  }
}

GORV_API int calculate_CRC(const char *path) noexcept {
  std::printf("path = %s\n", path);
  // "e": close-on-exec, so a fork+exec on another thread does not inherit it.
  FILE *file = std::fopen(path, "rbe");
  if (file == nullptr) {
    ErrnoKeeper keep;
    std::puts("can't find file!!!");
    return 1;
  }

  unsigned char block[kBlock];
  std::memset(block, 0, sizeof block);
  (void)std::fseek(file, 0, SEEK_SET);

  Lanes lanes{};
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof block, file);
    // Only a short count can hide an error: a full block was read.
    if (got < sizeof block && std::ferror(file)) {
      // Part of the file is unread: a checksum now would be a wrong answer
      // reported as a right one.
      ErrnoKeeper keep;
      std::puts("can't read file!!!");
      std::fclose(file);
      return 1;
    }
    if (got == 0) break;
    if (got < sizeof block) std::memset(block + got, 0, sizeof block - got);
    xor_block(lanes, block);
  }

  const std::uint32_t host = fold(lanes);
  // The words are defined most significant byte first.
  const std::uint32_t checksum = host_is_big_endian() ? host : reverse_bytes(host);
  std::printf("calculate_CRC checksum = %x\n", static_cast<unsigned>(checksum));
  std::fclose(file);

  const std::uint32_t reversed = reverse_bytes(checksum);
  int result;
  std::memcpy(&result, &reversed, sizeof result);
  return result;
}

GORV_API int create_sessionID(void) noexcept {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  const int id = std::rand() % 10000 + 2;

  // Never create a file where the device is missing, and never let the
  // console become the controlling terminal of a host without one.
  const int fd = open("/dev/console", O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return id;
  FILE *console = fdopen(fd, "a");
  if (console == nullptr) {
    close(fd);
    return id;
  }
  (void)__gorvprintf_info__(console, "gorvtools.cpp", 251, "create_sessionID");
  (void)std::fprintf(console, "session ID:%x\n", static_cast<unsigned>(id));
  std::fclose(console);
  return id;
}

}  // extern "C"
