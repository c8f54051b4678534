// libgorv: the library's single module.
//
// Built without exceptions, RTTI or the C++ runtime, and linked as C, so a
// host pays for libc only. Nothing here allocates, keeps state or runs at load
// or unload time: no globals, no static objects, no function-local statics.

// Fortified wherever the compiler optimises, which fortify needs, whatever
// the build type is called (a parent's empty one, a packager's None with
// -O2); the build names the level, and one the builder defines stands.
#if defined(GORV_FORTIFY_LEVEL) && defined(__OPTIMIZE__) && !defined(_FORTIFY_SOURCE)
#define _FORTIFY_SOURCE GORV_FORTIFY_LEVEL  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#endif

#include "gorv.h"

// The C library's own headers, not the C++ wrappers: the module then builds
// against any C library, musl included.
#include <assert.h>
#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// --- trace headers ----------------------------------------------------------
//
// "\033[1m\033[40;<fg>m[<stamp> <pid> <file>:<line> <func>()]:::\033[0m",
// the stamp column only in the dbg header. The result and the bytes that
// reach the stream, write by write, are fprintf's of the format, by
// construction: the header is formatted on the stack and written with
// fwrite only where the C library's stdio is known to do with it exactly
// what its fprintf of the format does. Which streams those are depends on
// the C library (configure says which way this build goes):
// - glibc: a stream already writing whose buffer holds the header, or a
//   fully buffered one of 128 bytes or more that the header would only fill
//   and flush once; an unbuffered one over a descriptor, for a header that
//   fprintf too writes in one piece. Custom streams count as buffered ones.
// - musl: any buffered stream the header fits, fresh or custom streams
//   included; at the buffer's end of a descriptor stream that is writing,
//   the header in the pieces musl's fprintf writes it in; unbuffered as on
//   glibc.
// - any other C library: always fprintf of the format.
// Everywhere else (a fresh glibc stream, a stream in error or read-only,
// a line-buffered one with a line feed in a name, where musl's fprintf
// would flush differently, names too long for the stack) fprintf of the
// format writes it. The pieces are written with constant-size copies and
// byte loops, which the compiler keeps inline: on a C library whose memcpy
// and strnlen are plain out-of-line calls (musl), those calls cost more
// than the formatting.

// The format's fixed texts and column widths.
#define GORV_HEADER_START "\033[1m\033["  // bold on, then the colour sequence's start
#define GORV_HEADER_COLOURS_END "m["
#define GORV_HEADER_END "()]:::\033[0m"
constexpr int kBackground = 40;
constexpr size_t kStampWidth = 4, kPidWidth = 5, kFileWidth = 20, kLineWidth = 5, kFuncWidth = 16;

// Foreground 31 to 38: always two digits, as the background's 40.
int foreground_for(pid_t pid) noexcept { return 31 + static_cast<int>(pid & 7); }

// Characters of an int at its widest: "-2147483648".
constexpr size_t kIntChars = 11;

// Everything but the two names, at its widest, piece by piece as written
// below: bold and the colours, the stamp column, the pid and a space, ":",
// the line and a space, the end.
constexpr size_t kFixedMax = (sizeof GORV_HEADER_START - 1) + 2 + 1 + 2 +
                             (sizeof GORV_HEADER_COLOURS_END - 1) + (kStampWidth + 1) +
                             (kIntChars + 1) + 1 + (kIntChars + 1) + (sizeof GORV_HEADER_END - 1);
constexpr size_t kHeaderRoom = 256;
static_assert(kFixedMax + kFileWidth + kFuncWidth <= kHeaderRoom,
              "the buffer holds a header with names of their column widths");
// The longest name that fits beside the other at its column width. Names
// are measured to one byte more (a longer one takes fprintf), and the file
// name may be copied that far too.
constexpr size_t kNameMost = kHeaderRoom - kFixedMax - kFuncWidth;
static_assert(kFixedMax + kNameMost + 1 <= kHeaderRoom, "the file name's copy stays in the buffer");

// The header's copies and padding go straight to the compiler's own: the
// budget above bounds every one of them before the first byte is written,
// so fortify's per-copy checks (out-of-line calls under _FORTIFY_SOURCE=3,
// a tenth of the header's cost) would only repeat it.
inline void copy_into(char *at, const char *text, size_t size) noexcept {
  __builtin_memcpy(at, text, size);
}
inline void pad(char *at, size_t columns) noexcept { __builtin_memset(at, ' ', columns); }

// A fixed piece of text; `N` counts the literal's NUL, which is not written.
template <size_t N>
inline char *put_fixed(char *at, const char (&text)[N]) noexcept {
  copy_into(at, text, N - 1);
  return at + N - 1;
}

// "00" to "99": two digits at a time halve the divisions.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number of characters of `value` in decimal, its sign included.
inline size_t decimal_size(int value) noexcept {
  // Unsigned, so the most negative int has a magnitude too.
  const uint32_t magnitude =
      value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  size_t size = 1;
  for (uint32_t bound = 10; size < 10 && magnitude >= bound; bound *= 10) ++size;
  return value < 0 ? size + 1 : size;
}

// `value` in decimal, right-aligned in `Width` columns, as printf's "%*d".
// 32-bit arithmetic: a 64-bit division costs several multiplications per
// digit on a 32-bit CPU. The digits are counted by comparison, and made
// two at a time: each division waits for the one before.
template <size_t Width>
inline char *put_decimal(char *at, int value) noexcept {
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  const size_t size = decimal_size(value);
  pad(at, Width);  // the padding, if any is left
  char *end = at + (size > Width ? size : Width);
  char *digit = end;
  while (magnitude >= 100) {
    const uint32_t pair = magnitude % 100;
    magnitude /= 100;
    digit -= 2;
    copy_into(digit, kDigitPairs + 2 * static_cast<size_t>(pair), 2);
  }
  if (magnitude >= 10) {
    digit -= 2;
    copy_into(digit, kDigitPairs + 2 * static_cast<size_t>(magnitude), 2);
  } else {
    *--digit = static_cast<char>('0' + magnitude);
  }
  if (value < 0) *--digit = '-';
  return end;
}

// The two names' lengths, the columns they take ("never cut"), and
// whether the header then fits the buffer.
struct NameSizes {
  size_t file, func;
  size_t file_columns() const noexcept { return file > kFileWidth ? file : kFileWidth; }
  size_t func_columns() const noexcept { return func > kFuncWidth ? func : kFuncWidth; }
  bool fit() const noexcept { return kFixedMax + file_columns() + func_columns() <= kHeaderRoom; }
};

#if defined(__GLIBC__)
// glibc's strnlen and memcpy are vectorised and cheap to call: both names
// are measured first, then copied.
inline size_t bounded_length(const char *text) noexcept { return strnlen(text, kNameMost + 1); }
inline void put_bytes(char *at, const char *text, size_t size) noexcept {
  copy_into(at, text, size);
}
#else
// Elsewhere they may be plain out-of-line calls (musl's are), which cost
// more than the names: these go by bytes. The file name is copied as it is
// measured, in one pass.
inline size_t put_name(char *at, const char *text) noexcept {
  size_t size = 0;
  for (; size <= kNameMost && text[size] != '\0'; ++size) at[size] = text[size];
  return size;
}

inline size_t bounded_length(const char *text) noexcept {
  size_t size = 0;
  while (size <= kNameMost && text[size] != '\0') ++size;
  return size;
}

// `size` bytes of `text`. The NUL test keeps the loop from being turned
// back into a memcpy call.
inline void put_bytes(char *at, const char *text, size_t size) noexcept {
  for (size_t i = 0; i < size && text[i] != '\0'; ++i) at[i] = text[i];
}
#endif

// The stamp column, "%4u " of a value below 4096: exactly five bytes.
inline char *put_stamp(char *at, unsigned stamp) noexcept {
  at = put_decimal<kStampWidth>(at, static_cast<int>(stamp));
  *at++ = ' ';
  return at;
}

// The header as fprintf of its own format writes it.
int header_by_fprintf(FILE *stream, int foreground, pid_t pid, const unsigned *stamp,
                      const char *file, int line, const char *func) {
  if (stamp != nullptr)
    return fprintf(stream, "\033[1m\033[%d;%dm[%4u %5d %-20s:%5d %16s()]:::\033[0m", kBackground,
                   foreground, *stamp, static_cast<int>(pid), file, line, func);
  return fprintf(stream, "\033[1m\033[%d;%dm[%5d %-20s:%5d %16s()]:::\033[0m", kBackground,
                 foreground, static_cast<int>(pid), file, line, func);
}

// A formatted header: its size (0 where fprintf must write it) and its
// names' lengths.
struct Formatted {
  size_t size;
  NameSizes names;  // cppcheck-suppress unusedStructMember ; read where stdio's rules are known
};

// Formats a trace header into `text`, with the time stamp column when
// `stamp` is given. Its size is 0 where it takes fprintf: a name too long
// for the buffer, or none (fprintf writes "(null)").
// Kept inline in its callers: a call of its own costs the header more than
// its copy of the code does.
__attribute__((always_inline)) inline Formatted format_header(char (&text)[kHeaderRoom],
                                                              int foreground, pid_t pid,
                                                              const unsigned *stamp,
                                                              const char *file, int line,
                                                              const char *func) noexcept {
  if (file == nullptr || func == nullptr) return Formatted{0, NameSizes{0, 0}};
#if defined(__GLIBC__)
  const NameSizes names{bounded_length(file), bounded_length(func)};
  if (!names.fit()) return Formatted{0, names};
#endif
  char *at = put_fixed(text, GORV_HEADER_START);
  *at++ = static_cast<char>('0' + kBackground / 10);
  *at++ = static_cast<char>('0' + kBackground % 10);
  *at++ = ';';
  *at++ = static_cast<char>('0' + foreground / 10);
  *at++ = static_cast<char>('0' + foreground % 10);
  at = put_fixed(at, GORV_HEADER_COLOURS_END);
  if (stamp != nullptr) at = put_stamp(at, *stamp);
  at = put_decimal<kPidWidth>(at, static_cast<int>(pid));
  *at++ = ' ';
  // "%-20s": padded to 20 columns, never cut.
  pad(at, kFileWidth);
#if defined(__GLIBC__)
  put_bytes(at, file, names.file);
#else
  const NameSizes names{put_name(at, file), bounded_length(func)};
  if (!names.fit()) return Formatted{0, names};
#endif
  at += names.file_columns();
  *at++ = ':';
  at = put_decimal<kLineWidth>(at, line);
  *at++ = ' ';
  // "%16s": right-aligned in 16 columns, never cut.
  pad(at, kFuncWidth);
  put_bytes(at + (names.func_columns() - names.func), func, names.func);
  at += names.func_columns();
  at = put_fixed(at, GORV_HEADER_END);
  assert(at <= text + sizeof text);
  return Formatted{static_cast<size_t>(at - text), names};
}

#if defined(GORV_STDIO_GLIBC) || defined(GORV_STDIO_MUSL)
// One fwrite of the whole header, with what fprintf of its format returns.
inline int fwrite_header(FILE *stream, const char *text, size_t size) {
  return fwrite(text, 1, size, stream) == size ? static_cast<int>(size) : -1;
}

// Whether `name`'s `size` bytes hold a line feed, a word at a time (a call
// of memchr costs more: names are short): words may overlap, none reads
// past the name. Names are read where the caller keeps them: the header's
// copy, stored a byte at a time, would make each word's load wait.
template <typename Word>
inline Word line_feed_bits(const char *at) noexcept {
  constexpr Word kOnes = static_cast<Word>(~Word{0} / 0xff), kHighs = static_cast<Word>(kOnes << 7);
  Word word;
  __builtin_memcpy(&word, at, sizeof word);
  word ^= static_cast<Word>(kOnes * '\n');
  return static_cast<Word>((word - kOnes) & ~word & kHighs);
}

inline bool has_line_feed(const char *name, size_t size) noexcept {
  constexpr size_t kWord = sizeof(uintptr_t);
  if (size < 4) {
    bool seen = false;
    for (size_t at = 0; at < size; ++at) seen |= name[at] == '\n';
    return seen;
  }
  if (size < kWord)
    return (line_feed_bits<uint32_t>(name) | line_feed_bits<uint32_t>(name + size - 4)) != 0;
  // Whole words from the start, then the word that ends the name.
  uintptr_t seen = line_feed_bits<uintptr_t>(name + size - kWord);
  for (size_t at = 0; at + kWord < size; at += kWord) seen |= line_feed_bits<uintptr_t>(name + at);
  return seen != 0;
}

// Whether a name holds a line feed, which flushes a line-buffered stream
// at its piece.
inline bool names_have_line_feed(const char *file, const char *func,
                                 const Formatted &header) noexcept {
  return has_line_feed(func, header.names.func) || has_line_feed(file, header.names.file);
}

#endif

#if defined(GORV_STDIO_GLIBC)
// glibc: FILE is public (its getc and putc macros read its pointers), and
// these bits of its flags have kept their values since. Its <stdio_ext.h>
// questions cannot stand in for them: a stream's free space after a read
// is not its buffer less what is pending, a fresh stream has no buffer
// yet, and an unbuffered one looks like a caller's 1-byte buffer; and each
// is a call: asked through them, buffered headers took 1.01-1.05x as long
// (bench_trace, Release, x86-64, paired, spread 0.001-0.008).
constexpr int kUnbuffered = 0x0002, kNoWrites = 0x0008, kErrorSeen = 0x0020,
              kLineBuffered = 0x0200, kWriting = 0x0800;
// The most one fprintf writes at once to an unbuffered stream: from 2.37
// on it formats into a 128-byte stage and passes on each one that fills
// (older releases stage 8 KiB).
constexpr size_t kUnbufferedWriteMost = 128;
// A buffer of this size or more is never bypassed by a write smaller than
// it: what does not fit fills the buffer, which is flushed whole, and the
// rest is buffered, by fwrite as by fprintf, piece by piece or all at once.
// Under it, fwrite writes the rest straight through, fprintf buffers it.
constexpr ptrdiff_t kWholeBlocksFrom = 128;

// Whether one fwrite of the header does what fprintf of its format would,
// judged without the stream's lock (locking would cost single-threaded
// hosts more than the header's formatting).
// Fully buffered and writing: the header fits the free space, or the
// buffer is one fwrite fills and flushes once as fprintf does. Line-
// buffered: it fits the free space, which runs to the buffer's end, and no
// name has a line feed (which flushes). Unbuffered over a descriptor: both
// make the same one write (string streams, which have none, are not
// judged). A stream in error or read-only takes fprintf too.
inline bool fwrite_is_fprintf(FILE *stream, const Formatted &header, const char *file,
                              const char *func) noexcept {
  const size_t size = header.size;
  const int flags = stream->_flags;
  if ((flags & (kNoWrites | kErrorSeen)) != 0) return false;
  if ((flags & kUnbuffered) != 0) return size <= kUnbufferedWriteMost && stream->_fileno >= 0;
  if ((flags & kWriting) == 0) return false;
  const ptrdiff_t need = static_cast<ptrdiff_t>(size);
  if ((flags & kLineBuffered) == 0)
    return stream->_IO_write_end - stream->_IO_write_ptr >= need ||
           (stream->_IO_buf_end - stream->_IO_buf_base >= kWholeBlocksFrom &&
            stream->_IO_buf_end - stream->_IO_buf_base > need);
  return stream->_IO_buf_end - stream->_IO_write_ptr >= need &&
         !names_have_line_feed(file, func, header);
}

// The header, written as fprintf of its format would, or -2 where fprintf
// must write it. (The call's values are for musl's buffer end.)
int put_header(FILE *stream, const char *text, const Formatted &header, pid_t /*unused*/,
               const unsigned * /*unused*/, const char *file, int /*unused*/, const char *func) {
  const size_t size = header.size;
  if (!fwrite_is_fprintf(stream, header, file, func)) return -2;
  return fwrite_header(stream, text, size);
}
#elif defined(GORV_STDIO_MUSL)
// musl: FILE is opaque, and its <stdio_ext.h> questions are calls. So a
// stream that is writing (into its buffer, or unbuffered) is read
// directly, as musl lays its FILE out: the fields below, in its order.
// Asked through the calls instead (and taking fprintf at the buffer's end,
// which they cannot judge), headers took 1.01-1.05x the time with a
// caller's 64 KiB buffer and 1.2-1.27x with musl's own (bench_trace,
// Release, x86-64, paired medians, two runs). The fields are trusted only
// where they hold together as musl keeps them while a stream writes: the
// write pointers inside the stream's own buffer, the line-buffering mark
// one of its two values. A stream that does not show that (one not writing yet, or a
// musl laid out otherwise) is asked through the calls, and takes fprintf
// at its buffer's end.
// (Fields not read here only hold the others' places.)
struct __attribute__((may_alias)) MuslStream {
  unsigned flags;                             // cppcheck-suppress unusedStructMember
  unsigned char *rpos, *rend;                 // cppcheck-suppress unusedStructMember
  int (*close)(FILE *);                       // cppcheck-suppress unusedStructMember
  unsigned char *wend, *wpos;
  unsigned char *unused1;                     // cppcheck-suppress unusedStructMember
  unsigned char *wbase;
  size_t (*read)(FILE *, unsigned char *, size_t);        // cppcheck-suppress unusedStructMember
  size_t (*write)(FILE *, const unsigned char *, size_t);  // cppcheck-suppress unusedStructMember
  off_t (*seek)(FILE *, off_t, int);                      // cppcheck-suppress unusedStructMember
  unsigned char *buf;
  size_t buf_size;
  FILE *prev, *next;                          // cppcheck-suppress unusedStructMember
  int fd;
  int pipe_pid;                               // cppcheck-suppress unusedStructMember
  long lockcount;                             // cppcheck-suppress unusedStructMember
  int mode;                                   // cppcheck-suppress unusedStructMember
  volatile int lock;  // -1: the process had one thread whenever it was asked
  int lbf;            // '\n' when line-buffered, else EOF
};

// How the stream writes, where it is writing as musl keeps a stream: into
// its buffer (its size and the room left), or unbuffered (size 0: musl
// keeps the write pointers at the buffer's start); else not known. Read
// without the stream's lock, as glibc's fields are: another thread writing
// meanwhile moves only where the buffer's end falls, which is asked again
// under the lock before anything is cut.
struct Writing {
  bool known;
  size_t size, room;
  bool line_buffered, locks, descriptor;
};

inline Writing writing_state(FILE *stream) noexcept {
  const MuslStream &f = *reinterpret_cast<const MuslStream *>(stream);
  const uintptr_t buf = reinterpret_cast<uintptr_t>(f.buf), size = f.buf_size,
                  wpos = reinterpret_cast<uintptr_t>(f.wpos);
  const int lbf = f.lbf;
  if (buf == 0 || reinterpret_cast<uintptr_t>(f.wbase) != buf ||
      reinterpret_cast<uintptr_t>(f.wend) != buf + size || wpos < buf || wpos > buf + size ||
      (lbf != EOF && (lbf != '\n' || size == 0)))
    return Writing{false, 0, 0, false, false, false};
  return Writing{true, size, buf + size - wpos, lbf != EOF, f.lock != -1, f.fd >= 0};
}

// What a header was made of, for the rare writer that needs it again.
struct HeaderCall {
  pid_t pid;
  const unsigned *stamp;
  int line;
};

// The most one fprintf writes at once to an unbuffered stream: it lends
// the stream an 80-byte buffer and passes it on once at the end.
constexpr size_t kUnbufferedWriteMost = 80;

// Whether the stream writes to a descriptor (custom and memory streams
// flush their buffer and the new bytes in two writes, not one; fileno then
// sets errno, which is put back).
inline bool has_descriptor(FILE *stream) noexcept {
  int &error = errno;
  const int saved = error;
  if (fileno(stream) >= 0) return true;
  error = saved;
  return false;
}

// Whether one fwrite of a header that fits a line-buffered stream's room
// writes what fprintf of the format does. fprintf flushes at each piece
// with a line feed, fwrite once, through the header's last: the same
// write where one name at most has any, on a descriptor (a custom
// stream's short flush fails fwrite but not fprintf). The function's name,
// the shorter, is looked at first.
inline bool line_buffered_fwrite_is_fprintf(const char *file, const char *func,
                                            const Formatted &header,
                                            const Writing &buffer) noexcept {
  if (!buffer.descriptor) return !names_have_line_feed(file, func, header);
  return !has_line_feed(func, header.names.func) || !has_line_feed(file, header.names.file);
}

// The pieces fprintf of the format writes a header in, by their ends: the
// text between directives, and for each directive its padding, sign and
// digits, or its text and padding, in the format's order.
struct Pieces {
  uint16_t end[32];
  size_t count = 0, at = 0;
  void add(size_t size) noexcept {
    at += size;
    end[count++] = static_cast<uint16_t>(at);
  }
  template <size_t Width>
  void decimal(int value) noexcept {
    const size_t size = decimal_size(value);
    add(size < Width ? Width - size : 0);
    if (value < 0) add(1);
    add(value < 0 ? size - 1 : size);
  }
};

Pieces header_pieces(const HeaderCall &call, const NameSizes &names) noexcept {
  Pieces pieces;
  pieces.add(sizeof GORV_HEADER_START - 1);
  pieces.add(2);  // the background
  pieces.add(1);  // ";"
  pieces.add(2);  // the foreground
  pieces.add(sizeof GORV_HEADER_COLOURS_END - 1);
  if (call.stamp != nullptr) {
    pieces.decimal<kStampWidth>(static_cast<int>(*call.stamp));
    pieces.add(1);
  }
  pieces.decimal<kPidWidth>(static_cast<int>(call.pid));
  pieces.add(1);
  pieces.add(names.file);
  pieces.add(names.file_columns() - names.file);
  pieces.add(1);  // ":"
  pieces.decimal<kLineWidth>(call.line);
  pieces.add(1);
  pieces.add(names.func_columns() - names.func);
  pieces.add(names.func);
  pieces.add(sizeof GORV_HEADER_END - 1);
  return pieces;
}

// The header in fwrites cut after each piece that does not fit the room
// left, which then empties the buffer: see below.
int write_cuts(FILE *stream, const char *text, const Formatted &header, const Pieces &pieces,
               const Writing &buffer) {
  size_t room = buffer.room, from = 0, cut = 0;
  for (size_t i = 0; i <= pieces.count; ++i) {
    const bool last = i == pieces.count;
    const size_t end = last ? header.size : pieces.end[i];
    if (!last && end - from <= room) {
      room -= end - from;
    } else if (end > cut) {
      if (fwrite(text + cut, 1, end - cut, stream) != end - cut) return -1;
      cut = end;
      room = buffer.size;
    }
    from = end;
  }
  return static_cast<int>(header.size);
}

// At a descriptor stream's buffer end. musl's stdio copies each piece the
// format writes that fits the room left; one that does not goes to a single
// writev together with what the buffer holds, and the pieces after it go
// into the emptied buffer. So the header is cut after each such piece, and
// each cut is one fwrite: all but the last are such a piece to musl, the
// last fits. fprintf stops at its first failed write, and so do these.
// fprintf of the format holds the stream's lock throughout where the
// stream locks, and so do these (the room is asked again under it); where
// it does not (the process has had one thread), none is taken: flockfile
// would make the stream lock on every later call (23 ns fwrites became
// 29 ns). musl's stdio is no cancellation point: nothing ends the thread
// while it holds the lock.
int put_at_buffer_end(FILE *stream, const char *text, const Formatted &header,
                      const HeaderCall &call, const Writing &buffer) {
  if (!buffer.descriptor) return -2;
  const Pieces pieces = header_pieces(call, header.names);
  if (pieces.at != header.size) return -2;  // (never: the same columns as formatted)
  if (!buffer.locks) return write_cuts(stream, text, header, pieces, buffer);
  flockfile(stream);
  const Writing now = writing_state(stream);
  const int result = now.size == 0 ? -2 : write_cuts(stream, text, header, pieces, now);
  funlockfile(stream);
  return result;
}

// The header, written as fprintf of its format would, or -2 where fprintf
// must write it. Buffered, a header that fits the free space is copied by
// either (a stream not writing yet is set up the same way by both); a line
// feed in a name flushes a line-buffered one. Unbuffered, over a
// descriptor and writable (fprintf of a read-only stream tries the write,
// fwrite does not).
int put_header(FILE *stream, const char *text, const Formatted &header, pid_t pid,
               const unsigned *stamp, const char *file, int line, const char *func) {
  const size_t size = header.size;
  const Writing buffer = writing_state(stream);
  if (buffer.known && buffer.size != 0) {
    if (buffer.room >= size) {
      if (buffer.line_buffered && !line_buffered_fwrite_is_fprintf(file, func, header, buffer))
        return -2;
      return fwrite_header(stream, text, size);
    }
    if (buffer.line_buffered && names_have_line_feed(file, func, header)) return -2;
    return put_at_buffer_end(stream, text, header, HeaderCall{pid, stamp, line}, buffer);
  }
  // Unbuffered and writing, so writable (a stream opened read-only never
  // gets its write pointers).
  if (buffer.known) {
    if (size > kUnbufferedWriteMost || !buffer.descriptor) return -2;
    return fwrite_header(stream, text, size);
  }
  const size_t buffer_size = __fbufsize(stream);
  if (buffer_size != 0) {
    if (__flbf(stream) != 0 && names_have_line_feed(file, func, header)) return -2;
    if (buffer_size - __fpending(stream) < size) return -2;
    return fwrite_header(stream, text, size);
  }
  if (size > kUnbufferedWriteMost || __fwritable(stream) == 0 || !has_descriptor(stream))
    return -2;
  return fwrite_header(stream, text, size);
}
#endif

// Writes a trace header and returns what fprintf of its format would.
int write_header(FILE *stream, pid_t pid, const unsigned *stamp, const char *file, int line,
                 const char *func) {
  const int foreground = foreground_for(pid);
#if defined(GORV_STDIO_GLIBC) || defined(GORV_STDIO_MUSL)
  char text[kHeaderRoom];
  const Formatted header = format_header(text, foreground, pid, stamp, file, line, func);
  if (header.size != 0) {
    const int result = put_header(stream, text, header, pid, stamp, file, line, func);
    if (result != -2) return result;
  }
#endif
  return header_by_fprintf(stream, foreground, pid, stamp, file, line, func);
}

// --- clean-ups: what every call that opens something shares -----------------

// Keeps errno as a failing call left it while the failure is reported and
// the file closed.
struct ErrnoKeeper {
  int saved;
  ErrnoKeeper() noexcept : saved(errno) {}
  ~ErrnoKeeper() { errno = saved; }
};

// The clean-ups below run both when the call ends and when a cancel
// unwinds it (pthread_cleanup_pop(1)), and must never stop half-way: a close
// can be a cancellation point, and a pending cancel acting there would leak
// what it was closing. So they run with cancellation off.
struct CancelOff {
  int saved;
  CancelOff() noexcept { (void)pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &saved); }
  ~CancelOff() { (void)pthread_setcancelstate(saved, nullptr); }
};

// Whether the descriptor may be a FIFO, asked for its pipe size, which
// anything else refuses with EBADF: cheaper than fstat (whose empty path the
// kernel copies in first; a statx on 32-bit musl). One that cannot be asked
// is taken for a FIFO, which costs the caller only caution. A question, not
// a failure: errno stays as it was.
inline bool may_be_fifo(int fd) noexcept {
  const ErrnoKeeper keep;
  return fcntl(fd, F_GETPIPE_SZ) >= 0 || errno != EBADF;
}

// Longest nap of a wait that asks again and again (a lease being broken).
constexpr int kMaxLeaseNapMs = 8;
inline int next_nap(int nap_ms) noexcept { return nap_ms < kMaxLeaseNapMs ? 2 * nap_ms : kMaxLeaseNapMs; }

// --- checksum ---------------------------------------------------------------

constexpr size_t kBlock = 1024;

// Running XOR of whole blocks. XOR commutes with byte reversal, so words are
// put into their defined byte order once, at the end, instead of per word.
//
// A chunk is the widest load the target XORs at once: a generic 16-byte
// vector where the target's baseline has vector registers, and its native
// word elsewhere. Of the targets built here that is x86-64 (SSE2), arm64
// (NEON) and ppc64el (AltiVec); the others' baselines have none (i686,
// armhf and armel, the MIPS, big-endian POWER, s390x, RISC-V, SPARC), and a
// vector there is lowered to word code that keeps its accumulators on the
// stack, slower than plain words. The macros below also take a vector
// unit a compiler is asked for (-mcpu, -march).
#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__ALTIVEC__) || defined(__VEC__) || \
    defined(__mips_msa) || defined(__riscv_vector)
typedef uint64_t Chunk __attribute__((vector_size(16)));
#else
typedef unsigned long Chunk;  // the native word on Linux, 32 or 64 bits
#endif

inline void xor_chunk(Chunk &acc, const unsigned char *at) noexcept {
  Chunk chunk;
  memcpy(&chunk, at, sizeof chunk);  // one load, whatever the alignment
  acc ^= chunk;
}

// Bytes XORed per step of the loop: four loads of a 16-byte vector, or
// sixteen of a 4-byte word (four per accumulator), which is what keeps a
// 32-bit CPU's loads in flight.
constexpr size_t kStride = 64;
static_assert(kBlock % kStride == 0 && kStride % (4 * sizeof(Chunk)) == 0, "whole steps");

// XOR of every 32-bit word of the file, in host byte order, into `*host`,
// reading it in blocks into `block`. False on a read error.
bool xor_blocks(FILE *file, unsigned char *block, uint32_t *host) {
  // Four independent accumulators, held in registers across the file.
  Chunk a0{}, a1{}, a2{}, a3{};
  for (;;) {
    const size_t got = fread(block, 1, kBlock, file);
    // Only a short count can hide an error: a full block was read.
    if (got < kBlock && ferror(file)) return false;
    if (got == 0) break;
    if (got < kBlock) memset(block + got, 0, kBlock - got);
    for (size_t step = 0; step < kBlock; step += kStride) {
      // Unrolled: a loop here keeps an accumulator in memory on i686.
#pragma GCC unroll 4
      for (size_t off = step; off < step + kStride; off += 4 * sizeof(Chunk)) {
        xor_chunk(a0, block + off);
        xor_chunk(a1, block + off + sizeof(Chunk));
        xor_chunk(a2, block + off + 2 * sizeof(Chunk));
        xor_chunk(a3, block + off + 3 * sizeof(Chunk));
      }
    }
  }
  const Chunk all = a0 ^ a1 ^ a2 ^ a3;
  uint32_t words[sizeof all / sizeof(uint32_t)];
  memcpy(words, &all, sizeof all);
  uint32_t x = 0;
  // No C++ library headers here (std::accumulate): the C runtime only.
  // cppcheck-suppress useStlAlgorithm
  for (uint32_t w : words) x ^= w;
  *host = x;
  return true;
}

// Asked of the object representation, so no compiler macro is needed; the
// answer is a compile-time constant after optimisation.
inline bool host_is_big_endian() noexcept {
  const uint32_t probe = 0x01020304u;
  unsigned char first;
  memcpy(&first, &probe, 1);
  return first == 0x01;
}

// Plain shifts, which compilers turn into the target's byte swap.
inline uint32_t reverse_bytes(uint32_t v) noexcept {
  return (v >> 24) | (v >> 8 & 0xff00u) | (v << 8 & 0xff0000u) | (v << 24);
}

// --- the checksum's file: opened, made a stream, read and closed ------------

// Clean-up handlers of the file being checksummed: first its descriptor,
// then the stream made of it. Each is handed what it closes by value, so
// it is complete before its push: with exceptions off the push is a
// setjmp, and a store after it may never reach the handler. Read-only: a
// failing close loses nothing, and errno stays as the read left it.
void close_descriptor(void *arg) {
  const CancelOff off;
  const ErrnoKeeper keep;
  (void)close(*static_cast<const int *>(arg));
}

void close_stream(void *arg) {
  const CancelOff off;
  const ErrnoKeeper keep;
  (void)fclose(static_cast<FILE *>(arg));
}

// Opens `path` for reading as fopen's "rbe" does, but with no cancellation
// point between the kernel's descriptor and the caller's clean-up (glibc
// acts on a cancel that arrives inside a cancellable call even after the
// kernel has returned, and fopen would leak its stream there). Every open
// is made without waiting, with cancellation off: a FIFO's wait for its
// writer comes later, in poll. openat, not open: musl's open follows an
// O_CLOEXEC open with an fcntl for kernels that ignore the flag (those
// before 2.6.23), a system call its openat and glibc's both leave out.
//
// Another process's lease on the file fails the open with EWOULDBLOCK and
// starts the lease's break. The wait for the break is cancellable, as
// fopen's is, but sleeps in naps between opens rather than in a blocking
// open: a cancel then acts where nothing is open. A signal does not end it.
int open_for_reading(const char *path) {
  const int before = errno;
  for (int nap_ms = 1;; nap_ms = next_nap(nap_ms)) {
    {
      const CancelOff off;
      const int fd = openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd >= 0) errno = before;  // the naps' EWOULDBLOCK is no failure
      if (fd >= 0 || errno != EWOULDBLOCK) return fd;
    }
    (void)poll(nullptr, 0, nap_ms);
  }
}

#ifdef __GLIBC__
// The checksum's stream on glibc: its reads and its close go straight to the
// descriptor, carried in the cookie itself (nothing to keep or free). glibc's
// fdopen asks the descriptor's flags, and its first read asks the file's
// size for a buffer (fstat), two system calls that fopen's stream makes one;
// a custom stream makes neither, and reads in BUFSIZ pieces. musl's fdopen
// asks nothing for a read-only stream, and its own reads gather into the
// caller's block and the buffer at once, which a custom stream's cannot.
int descriptor_of(void *cookie) noexcept { return static_cast<int>(reinterpret_cast<intptr_t>(cookie)); }

ssize_t read_descriptor(void *cookie, char *to, size_t size) { return read(descriptor_of(cookie), to, size); }

int close_cookie_descriptor(void *cookie) { return close(descriptor_of(cookie)); }

FILE *reading_stream(int fd) {
  cookie_io_functions_t io{};
  io.read = read_descriptor;
  io.close = close_cookie_descriptor;
  // The descriptor travels as the pointer itself: nothing to store.
  return fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)),  // NOLINT(performance-no-int-to-ptr)
                     "rb", io);
}
#else
FILE *reading_stream(int fd) { return fdopen(fd, "rb"); }
#endif

// Makes the descriptor opened by open_for_reading a stream as fopen would
// have given. A FIFO waits here for a writer, cancellably; a signal there
// does not end the wait. Null on failure, with errno set.
FILE *stream_for_reading(int fd) {
  // (poll returns at once for a regular file taken for a FIFO.)
  if (may_be_fifo(fd)) {
    const int before = errno;
    pollfd writer{};
    writer.fd = fd;
    writer.events = POLLIN;
    while (poll(&writer, 1, -1) < 0)
      if (errno != EINTR) return nullptr;
    errno = before;  // a signal ridden out is no failure
  }
  // The description is this call's own, and of the flags F_SETFL sets it
  // was opened with O_NONBLOCK alone: clearing them all clears that, which
  // every non-regular file needs (a terminal, a FIFO) and a regular one
  // ignores.
  if (fcntl(fd, F_SETFL, 0) != 0) return nullptr;
  return reading_stream(fd);
}

// The stream for the descriptor, through *stream (null, with the
// descriptor closed and errno set, on failure). A cancel in the FIFO's
// wait closes the descriptor. Results leave through memory, not a local
// of this frame, which a longjmp out of the push may clobber.
void stream_or_close(const int fd, FILE **stream) {
  pthread_cleanup_push(close_descriptor, const_cast<int *>(&fd));
  *stream = stream_for_reading(fd);
  pthread_cleanup_pop(*stream == nullptr);
}

// Checksums the whole file and reports the checksum on standard output;
// returns what calculate_CRC returns. The caller closes the file.
int checksum_result(FILE *file) {
  unsigned char block[kBlock];
  uint32_t host;
  if (!xor_blocks(file, block, &host)) {
    // Part of the file is unread: a checksum now would be a wrong answer
    // reported as a right one.
    const ErrnoKeeper keep;
    puts("can't read file!!!");
    return 1;
  }
  // The words are defined most significant byte first.
  const uint32_t checksum = host_is_big_endian() ? host : reverse_bytes(host);
  printf("calculate_CRC checksum = %x\n", static_cast<unsigned>(checksum));

  const uint32_t reversed = reverse_bytes(checksum);
  int result;
  memcpy(&result, &reversed, sizeof result);
  return result;
}

// Checksums the stream into *result and closes it, however the call ends:
// a cancel in a read closes it too.
void checksum_and_close(FILE *stream, int *result) {
  pthread_cleanup_push(close_stream, stream);
  *result = checksum_result(stream);
  pthread_cleanup_pop(1);
}

// --- console: the session identifier's announcement -------------------------
//
// The line is written with the library's own write(2), never inside stdio:
// the write runs with cancellation off on a non-blocking descriptor, and
// the wait for room is a poll, where a cancel acts with nothing written
// half-way. So the call always sees what its write did, EPIPE included,
// which stdio under a cancel does not tell (glibc acts on a cancel after
// the kernel failed the write, before the stream's error flag is set).

// The console's descriptor and, where its write can raise SIGPIPE (a
// FIFO), what the call must know to take back that SIGPIPE alone.
struct Console {
  int fd;
  bool fifo;  // a write can raise SIGPIPE: it is blocked meanwhile
  // The calling thread itself had a SIGPIPE pending (or that cannot be
  // ruled out): a SIGPIPE of the write merges into it.
  bool thread_had_sigpipe;
  sigset_t mask;  // the thread's mask from before SIGPIPE was blocked
};

// The set holding SIGPIPE alone.
inline sigset_t sigpipe_only() noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

// Whether SIGPIPE is pending for the calling thread itself, not the
// process: the thread's own set ("SigPnd") of its status in /proc. True
// when that cannot be read, or shows SIGPIPE pending in neither set while
// the thread sees one (an emulator's /proc): the caller then takes back
// nothing, which never destroys a host's signal.
bool thread_has_sigpipe() {
  char status[4096];
  const int fd = openat(AT_FDCWD, "/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  size_t size = 0;
  ssize_t got;
  while (size < sizeof status - 1 &&
         ((got = read(fd, status + size, sizeof status - 1 - size)) > 0 || (got < 0 && errno == EINTR)))
    if (got > 0) size += static_cast<size_t>(got);
  (void)close(fd);
  status[size] = '\0';
  // The sets are 64 bits in hexadecimal, signal 1 the lowest bit.
  const auto pending_in = [&](const char *name) {
    const char *at = strstr(status, name);
    if (at == nullptr) return -1;
    at += strlen(name);
    while (*at == '\t' || *at == ' ') ++at;
    size_t digits = 0;
    while ((at[digits] >= '0' && at[digits] <= '9') || (at[digits] >= 'a' && at[digits] <= 'f')) ++digits;
    const size_t bit = SIGPIPE - 1;
    if (digits <= bit / 4) return -1;
    const char c = at[digits - 1 - bit / 4];
    const int digit = c <= '9' ? c - '0' : c - 'a' + 10;
    return (digit >> (bit % 4)) & 1;
  };
  const int thread = pending_in("\nSigPnd:"), process = pending_in("\nShdPnd:");
  return thread != 0 || process != 1;
}

// Blocks SIGPIPE in the calling thread for a FIFO console's write: one
// whose reader has left fails the write with EPIPE instead of killing a
// host that never asked for a console. False when it cannot be blocked.
bool block_sigpipe(Console *console) {
  const sigset_t pipe_only = sigpipe_only();
  if (pthread_sigmask(SIG_BLOCK, &pipe_only, &console->mask) != 0) return false;
  // Only a host that blocks SIGPIPE itself can hold one pending now; one
  // sent to the thread later cannot be the kernel's (see below).
  sigset_t pending;
  console->thread_had_sigpipe = sigismember(&console->mask, SIGPIPE) == 1 && sigpending(&pending) == 0 &&
                                sigismember(&pending, SIGPIPE) == 1 && thread_has_sigpipe();
  return true;
}

// After the console's write failed with EPIPE: takes back the SIGPIPE the
// kernel raised for it, and only that one. The kernel sends it to the
// writing thread alone, as SI_USER; a SIGPIPE already pending for the
// thread absorbs it (ordinary signals do not queue), and then nothing is
// taken. Otherwise the thread's own set, taken first, holds one: the
// write's, unless another sent to the thread during the write absorbed
// it, and that one goes back exactly as it was. No sender but the kernel
// gives one thread an SI_USER SIGPIPE (pthread_kill gives SI_TKILL,
// pthread_sigqueue SI_QUEUE, kill goes to the process), so si_code alone
// tells them apart. A process-directed SIGPIPE is never touched.
void take_back_write_sigpipe(const Console *console) {
  if (console->thread_had_sigpipe) return;
  const ErrnoKeeper keep;  // errno stays the write's EPIPE
  const sigset_t pipe_only = sigpipe_only();
  siginfo_t info;
  const timespec now{};  // zeros, whatever width the kernel reads
  long taken;
  // The system call itself: glibc's sigtimedwait reports pthread_kill's
  // SI_TKILL as SI_USER, which would make it look like the write's.
#ifdef SYS_rt_sigtimedwait
  constexpr long kTimedWait = SYS_rt_sigtimedwait;
#else
  constexpr long kTimedWait = SYS_rt_sigtimedwait_time64;
#endif
  do
    taken = syscall(kTimedWait, &pipe_only, &info, &now, static_cast<long>(_NSIG / 8));
  while (taken < 0 && errno == EINTR);
  if (taken == SIGPIPE && info.si_code != SI_USER)
    (void)syscall(SYS_rt_tgsigqueueinfo, static_cast<long>(getpid()), syscall(SYS_gettid),
                  static_cast<long>(SIGPIPE), &info);
}

// Writes the whole line to the console, waiting for room in poll. Console
// write errors are ignored by contract: what a failed write left is lost,
// and errno stays the write's; a line written whole leaves errno as it was.
void write_console(const Console *console, const char *line, size_t size) {
  const int before = errno;
  while (size > 0) {
    ssize_t wrote;
    {
      const CancelOff off;
      wrote = write(console->fd, line, size);
      if (wrote < 0 && errno == EPIPE && console->fifo) take_back_write_sigpipe(console);
    }
    if (wrote > 0) {
      line += wrote;
      size -= static_cast<size_t>(wrote);
      continue;
    }
    if (wrote == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
    if (errno == EINTR) continue;
    pollfd room{};
    room.fd = console->fd;
    room.events = POLLOUT;
    if (poll(&room, 1, -1) < 0 && errno != EINTR) return;
  }
  errno = before;
}

// The console's clean-up, however the call ends (a cancel in the wait for
// room included): closes the console and, on a FIFO console, gives the
// thread its signal mask back.
void finish_console(void *arg) {
  const CancelOff off;
  const ErrnoKeeper keep;
  const Console *console = static_cast<const Console *>(arg);
  (void)close(console->fd);
  if (console->fifo) (void)pthread_sigmask(SIG_SETMASK, &console->mask, nullptr);
}

// The console line: the header, naming this module at the line it has
// always named (hosts' console parsers may expect it), then the
// identifier. Its length, or 0 should it not fit.
size_t session_line(char (&text)[kHeaderRoom], int id) {
  const pid_t pid = getpid();
  const size_t size = format_header(text, foreground_for(pid), pid, nullptr, "gorvtools.cpp",
                                    251, "create_sessionID")
                          .size;
  static const char kIdLabel[] = "session ID:";
  constexpr size_t kIdRoom = sizeof kIdLabel - 1 + 8 + 1;  // eight hex digits and the line feed
  if (size == 0 || size + kIdRoom > kHeaderRoom) return 0;
  char *at = text + size;
  memcpy(at, kIdLabel, sizeof kIdLabel - 1);
  at += sizeof kIdLabel - 1;
  const unsigned value = static_cast<unsigned>(id);
  int shift = 28;
  while (shift > 0 && (value >> shift) == 0) shift -= 4;  // no leading zeros
  for (; shift >= 0; shift -= 4) *at++ = "0123456789abcdef"[(value >> shift) & 0xf];
  *at++ = '\n';
  return static_cast<size_t>(at - text);
}

// --- system log -------------------------------------------------------------

// Closes the system-log connection, which also makes the C library forget
// the caller's identity text.
void close_log(void * /*unused*/) {
  const CancelOff off;
  closelog();
}

// --- receive ----------------------------------------------------------------

// Longest sleep of a receive that poll keeps waking without data.
constexpr int kMaxNapMs = 4;

}  // namespace

extern "C" {

GORV_API void test(void) noexcept {}

GORV_API int __dbgprintf_info__(FILE *stream, const char *file, int line,
                                const char *func) {
  // The process id before the clock, as documented: a host that interposes
  // or traces the two calls sees them in that order, the header's own.
  const pid_t pid = getpid();
  const unsigned stamp = static_cast<unsigned>(time(nullptr) & 0xfff);
  return write_header(stream, pid, &stamp, file, line, func);
}

GORV_API int __gorvprintf_info__(FILE *stream, const char *file, int line,
                                 const char *func) {
  return write_header(stream, getpid(), nullptr, file, line, func);
}

GORV_API void gorvlog(const char *ident, const char *message) {
  // Closed however the call ends, a cancel in the record's send included:
  // the C library then keeps no pointer to `ident`.
  pthread_cleanup_push(close_log, nullptr);
  openlog(ident, LOG_PID, LOG_USER);
  syslog(LOG_INFO, "%s\n", message);
  pthread_cleanup_pop(1);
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
  // What the receive itself would say of a missing buffer, before anything
  // is written through it.
  if (buf == nullptr) {
    errno = EFAULT;
    return -1;
  }
  const size_t size = static_cast<size_t>(len);
  // Cleared once: a receive that fails writes nothing, so the buffer ends as
  // if it were cleared before every attempt.
  memset(buf, 0, size);
  int shut_fd = -1;    // the descriptor last seen shut down for reading
  int nap_ms = 0;      // back-off while poll says ready but nothing comes
  for (;;) {
    // Read through the pointer for every receive: a signal handler may
    // have switched the caller's descriptor.
    const int fd = *sockfd;
    const ssize_t got = recv(fd, buf, size, 0);
    if (got >= 0) return static_cast<int>(got);
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // Shut down for reading and still nothing: no data can come any more
    // (a datagram socket in that state polls readable but never delivers).
    if (fd == shut_fd) return 0;
    // Asked after every EAGAIN: the host may make the socket non-blocking,
    // or put another one under the same number, while the call waits. The
    // path sleeps either way (in the time-out or in poll).
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    // A blocking socket says EAGAIN only when its receive time-out ran out,
    // and that receive already slept: try again, as a signal there ends the
    // call with EINTR from the receive itself.
    if ((flags & O_NONBLOCK) == 0) continue;
    // poll said ready last time and the receive still has nothing: an entry
    // on the error queue (IP_RECVERR after an ICMP error, zero-copy
    // completions, transmit time stamps) keeps POLLERR up whatever is
    // asked. Sleep a little, doubling up to a few milliseconds, so the wait
    // does not spin and data that comes meanwhile is still taken promptly.
    if (nap_ms > 0) (void)poll(nullptr, 0, nap_ms);
    // Non-blocking: sleep until there is something to read rather than
    // spin. A signal during the wait just goes back to the receive.
    pollfd waiter{};
    waiter.fd = fd;
    waiter.events = POLLIN | POLLRDHUP;
    const int ready = poll(&waiter, 1, -1);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready > 0 && (waiter.revents & (POLLRDHUP | POLLHUP)) != 0) shut_fd = fd;
    if (ready > 0) nap_ms = nap_ms == 0 ? 1 : (nap_ms < kMaxNapMs ? 2 * nap_ms : kMaxNapMs);
  }
}

GORV_API int calculate_CRC(const char *path) {
  printf("path = %s\n", path);
  const int fd = open_for_reading(path);
  FILE *stream = nullptr;
  if (fd >= 0) stream_or_close(fd, &stream);
  if (stream == nullptr) {
    const ErrnoKeeper keep;
    puts("can't find file!!!");
    return 1;
  }
  int result;
  checksum_and_close(stream, &result);
  return result;
}

GORV_API int create_sessionID(void) {
  // The identifier is defined as the C library's generator seeded from the
  // clock: predictable by design, documented as no secret.
  srand(static_cast<unsigned>(time(nullptr)));  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  const int id = rand() % 10000 + 2;             // NOLINT(cert-msc30-c,cert-msc50-cpp)

  Console console{};
  {
    // Never create a file where the device is missing, and never let the
    // console become the controlling terminal of a host without one.
    // The open never waits: a console that would block it (a FIFO nobody
    // reads, a serial line without carrier) counts as missing. So it runs
    // with cancellation off: glibc acts on a cancel that arrives inside a
    // cancellable call even after the kernel has returned the descriptor,
    // which would leak it. The description is this call's own, and stays
    // non-blocking: the write waits in poll, cancellably.
    const CancelOff off;
    console.fd = open("/dev/console", O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (console.fd < 0) return id;
    // Only a FIFO's writes raise SIGPIPE.
    console.fifo = may_be_fifo(console.fd);
    if (console.fifo && !block_sigpipe(&console)) {
      (void)close(console.fd);
      return id;
    }
  }
  char line[kHeaderRoom];
  const size_t size = session_line(line, id);
  pthread_cleanup_push(finish_console, &console);
  write_console(&console, line, size);
  pthread_cleanup_pop(1);
  return id;
}

}  // extern "C"
