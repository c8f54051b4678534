/*
 * gorv.h - public interface of libgorv, small Linux utility routines with a
 * plain C interface.
 *
 * Every function here has C linkage, never throws, never aborts and never
 * allocates from the heap itself. Texts are NUL-terminated byte strings owned
 * by the caller; the library keeps no pointer to them after a call returns.
 * No function keeps state between calls. Pointer parameters must not be NULL
 * unless a function says otherwise.
 *
 * Cancellation: every function but test() can wait in a C library
 * cancellation point (a receive, poll, a write, the shell's wait, an open).
 * A host thread cancelled there (pthread_cancel) is unwound through the
 * library, which carries unwind tables on every target: the host's cleanup
 * handlers and destructors run, pthread_join() gives PTHREAD_CANCELED, and
 * the call leaves nothing behind: what it had opened (a file, the console,
 * the log connection) is closed on the way, a console announcement cut
 * short is dropped (never written later by a close, a flush or exit()),
 * and the C library keeps no pointer to the caller's identity text. So
 * those functions are not noexcept in C++, although none of them throws.
 *
 * Where the C library matters:
 * - glibc kills the shell of a cancelled __gorvsytem. musl lets it run on,
 *   and SIGINT and SIGQUIT stay ignored in the whole process afterwards
 *   (its system() ignores them while it waits).
 * - musl runs cleanup handlers but no C++ destructors on cancellation, and
 *   its stdio and syslog are no cancellation points, by its design: a
 *   thread waiting in a stream's write or read or the log's send waits on
 *   there. (The console line's wait for room is a poll, cancellable on
 *   both.)
 * - musl's syslog copies at most 31 bytes of the identity and sends at
 *   most 1024 bytes of record; glibc keeps the identity whole (until the
 *   log is closed) and sends the record whole. On musl the identity of the
 *   last gorvlog() stays with the process's later syslog() calls that have
 *   no openlog() of their own.
 * - glibc: a thread cancelled while gorvlog() connects to the log leaves
 *   the C library one unconnected log socket, which closelog() does not
 *   close; the process's next record connects and uses it.
 */
#ifndef GORV_H
#define GORV_H

#include <stdio.h>

/* The one place the version is written; the build reads it from here. */
#define GORV_VERSION_MAJOR 1
#define GORV_VERSION_MINOR 3
#define GORV_VERSION_PATCH 5
#define GORV_VERSION_STRING "1.3.5"

/* Default visibility only while building the shared object; the build hides
 * everything else. Hosts see plain declarations. */
#if defined(GORV_BUILDING_LIBRARY) && (defined(__GNUC__) || defined(__clang__))
#  define GORV_API __attribute__((visibility("default")))
#else
#  define GORV_API
#endif

/* Only for functions that can never wait, and so never be cancelled. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#  define GORV_NOEXCEPT noexcept
#else
#  define GORV_NOEXCEPT
#endif

/* Lets the compiler check printf-style arguments (-Wformat). */
#if defined(__GNUC__) || defined(__clang__)
#  define GORV_PRINTF_FORMAT(fmt_index, first_arg) \
     __attribute__((format(printf, fmt_index, first_arg)))
#else
#  define GORV_PRINTF_FORMAT(fmt_index, first_arg)
#endif

/* The call-site macros need __func__ (C99, C++11) and, for GORV_SYSTEM,
 * variadic macros; under C89 and C++98 the functions alone are declared. */
#if (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L) || \
    (defined(__cplusplus) && __cplusplus >= 201103L)
#  define GORV_HAVE_CALL_SITE_MACROS 1
#else
#  define GORV_HAVE_CALL_SITE_MACROS 0
#endif

/* The call site's file name: the base name where the compiler defines
 * __FILE_NAME__, elsewhere the path as compiled (__FILE__). */
#if defined(__FILE_NAME__)
#  define GORV_CALL_FILE __FILE_NAME__
#else
#  define GORV_CALL_FILE __FILE__
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * test - does nothing: no output, no effect, no state. Safe from any thread.
 * The name is a common one: a host that defines its own `test` either
 * interposes it (the host's wins, also for other libraries' calls) or gets
 * a duplicate-symbol error when linking statically.
 */
GORV_API void test(void) GORV_NOEXCEPT;

/*
 * __dbgprintf_info__ - begin a diagnostic line on `stream` with a bold,
 * coloured header naming the call site and a coarse time stamp:
 *
 *   ESC[1m ESC[40;<fg>m [<ts> <pid> <file>:<line> <func>()]::: ESC[0m
 *
 * exactly "\033[1m\033[%d;%dm[%4u %5d %-20s:%5d %16s()]:::\033[0m" with 40,
 * fg = 31 + (pid & 7), ts = (seconds since the epoch) & 0xfff, the process id,
 * `file` (padded to 20, never cut), `line` and `func` (right-aligned in 16,
 * never cut). No line feed is written: the caller writes its message next.
 * A NULL `file` or `func` is written as fprintf writes a NULL "%s" (glibc
 * and musl: "(null)").
 *
 * The header is one stdio call's worth, as one fprintf is; the caller's
 * message is another, so a second writer on the same stream may come in
 * between. On glibc and musl the header is formatted on the stack and
 * written with fwrite where that does what fprintf with that format would
 * (it fits the free space of the stream's buffer, or meets its end as
 * fprintf would, or the stream is unbuffered over a descriptor and the
 * header short enough for one write from fprintf); elsewhere, for names too
 * long for the stack, and on any other C library, fprintf with that format
 * writes it (configure says which). The process id is read first, then the
 * clock.
 *
 * Returns the number of bytes written, or a negative value on a write error
 * (errno as the C library set it): what fprintf with that format returns,
 * with the same bytes reaching the stream, in every stream state and
 * buffering, custom streams (fopencookie) included. The stream's state is
 * looked at without its lock: where another thread writes the same stream
 * at that moment, the header is still one stdio call, judged by the state seen
 * just before.
 */
/* The exported names are fixed by the interface, leading underscores and
 * all; analysers that flag them as reserved are silenced at each one. */
/* NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
GORV_API int __dbgprintf_info__(FILE *stream, const char *file, int line,
                                const char *func);

/*
 * __gorvprintf_info__ - as __dbgprintf_info__ without the time stamp, and
 * reads no clock: "\033[1m\033[%d;%dm[%5d %-20s:%5d %16s()]:::\033[0m".
 *
 * Returns what fprintf of this format returns, as __dbgprintf_info__ does.
 */
/* NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
GORV_API int __gorvprintf_info__(FILE *stream, const char *file, int line,
                                 const char *func);

/* Trace header for the caller's own call site:
 *   GORV_TRACE(stderr); fprintf(stderr, "message\n");                      */
#if GORV_HAVE_CALL_SITE_MACROS
#  define GORV_TRACE(stream) \
     __gorvprintf_info__((stream), GORV_CALL_FILE, __LINE__, __func__)
/* The same with the time stamp. */
#  define GORV_DBGTRACE(stream) \
     __dbgprintf_info__((stream), GORV_CALL_FILE, __LINE__, __func__)
#endif

/*
 * gorvlog - write one record to the system log: identity `ident` with the
 * process id (LOG_PID), facility LOG_USER, priority LOG_INFO, text `message`
 * followed by a line feed. `message` is data, never a format: "%" arrives as
 * written.
 *
 * The log connection belongs to the whole process: each call opens it with
 * its own identity, options and facility, and closes it before returning. A
 * host that keeps its own openlog() settings has them replaced and closed;
 * concurrent callers can close the connection under one another. Nothing is
 * reported. Like syslog(3) itself, the call blocks while the log receiver
 * does not drain its socket; a thread cancelled there closes the log.
 */
GORV_API void gorvlog(const char *ident, const char *message);

/*
 * __gorvsytem - format a shell command printf-style and run it with system().
 *
 * `file`, `line` and `func` name the caller's call site and are never read
 * (they may be NULL); GORV_SYSTEM() fills them in. The command is formatted into a 1024-byte
 * stack buffer, so it may be at most 1023 bytes long.
 *
 * Returns system()'s value unchanged: the shell's wait status (use
 * WIFEXITED/WEXITSTATUS). Where no shell could be started, that is what the
 * C library gives: glibc a status with exit code 127, musl -1. A command that would
 * not fit is never run, not even cut short: -1 with errno E2BIG. A format
 * that fails to expand gives -1 with errno as vsnprintf set it (EILSEQ for
 * a wide character the locale cannot encode). It also returns -1 when the
 * shell's status cannot be collected (ECHILD, e.g. with SIGCHLD ignored),
 * although the command ran.
 *
 * Arguments reach the shell as they are, unquoted: never pass untrusted text
 * through the format or its arguments.
 */
/* NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */
GORV_API GORV_PRINTF_FORMAT(4, 5) int __gorvsytem(const char *file, int line,
                                                  const char *func,
                                                  const char *format,
                                                  ...);

/* Run a formatted command, naming the caller's call site:
 *   GORV_SYSTEM("rm -f %s", path_from_trusted_code);                       */
#if GORV_HAVE_CALL_SITE_MACROS
#  define GORV_SYSTEM(...) __gorvsytem(__FILE__, __LINE__, __func__, __VA_ARGS__)
#endif

/*
 * gorvrecv - receive once from the connected socket `*sockfd` into `buf`,
 * asking for at most `len` bytes with no flags.
 *
 * Returns the byte count (1..len), 0 at end of stream, or -1 on any error
 * other than EAGAIN/EWOULDBLOCK, with errno as the receive set it (or the
 * fcntl(2) or poll(2) of its wait on EAGAIN; EFAULT for a NULL `buf` with
 * `len` > 0, before anything is touched). A short
 * count is returned as it is, never topped up. EAGAIN is never reported;
 * `*sockfd` is read anew before each receive.
 *
 * How it rides out EAGAIN, without spinning:
 * - non-blocking socket: waits in poll(2) until the socket is readable and
 *   receives again. A signal during the wait goes back to the receive: the
 *   call ends only with data, end of stream or an error. A socket shut down
 *   for reading (shutdown(SHUT_RD)) that still has nothing gives 0, end of
 *   stream, as the kernel's own blocking receive does there, even on a
 *   datagram socket where datagrams could still arrive later. A socket
 *   that poll keeps waking without anything to receive (an entry on its
 *   error queue, e.g. UDP with IP_RECVERR after an ICMP error) is polled
 *   again after a short sleep that doubles up to 4 ms, so the wait does not
 *   spin and data that comes meanwhile is taken within a few ms.
 * - blocking socket with a receive time-out (SO_RCVTIMEO): receives again
 *   after each time-out; a signal ends the call with -1/EINTR, as the kernel
 *   never restarts such a receive.
 * - blocking socket without one: the receive blocks; a signal gives
 *   -1/EINTR, or restarts it under SA_RESTART, as the kernel does.
 *
 * On return the bytes after the data, up to `len`, are zero (all `len` bytes
 * on 0 or -1), so text received into a buffer longer than the text is
 * NUL-terminated. `len` <= 0 returns 0 at once; neither `buf` nor the socket
 * is touched.
 */
GORV_API int gorvrecv(int *sockfd, void *buf, int len);

/*
 * calculate_CRC - XOR checksum of a whole file, reported on standard output.
 *
 * Writes "path = <path>\n", reads the file in 1024-byte blocks (a short last
 * block padded with zeros) and XORs it as 32-bit words taken most significant
 * byte first, whatever the host's byte order. Then writes
 * "calculate_CRC checksum = <C in lower-case hex>\n" and returns C with its
 * four bytes reversed. Despite its name this is no CRC.
 *
 * Returns 1 (after "can't find file!!!\n") when the file cannot be opened,
 * and 1 (after "can't read file!!!\n", with errno as the read set it) when a
 * read fails, e.g. for a directory; then no checksum line is written. Note
 * that 1 is also a genuine checksum's value (C == 0x01000000).
 *
 * The file is opened close-on-exec and always closed before returning. A
 * FIFO waits for a writer, cancellably (a signal does not end that wait).
 * A file on which another process holds a lease is waited for until the
 * lease is broken, as fopen waits (asked again every few milliseconds, so
 * the file is opened at most 8 ms after the break); the wait is a
 * cancellation point, a cancel there leaves nothing open, and a signal
 * does not end it. A checksum that succeeds leaves errno as it was.
 * A file without end (/dev/zero, a FIFO whose writer never closes) is read
 * forever: the call never returns.
 */
GORV_API int calculate_CRC(const char *path);

/*
 * create_sessionID - hand out a small session identifier, 2..10001, and
 * announce it on the system console as a trace header followed by
 * "session ID:<id in lower-case hex>\n".
 *
 * The identifier is rand() % 10000 + 2 after srand(time(NULL)): it is
 * predictable from the clock, the same for every call within one second, and
 * it is not a secret. Each call reseeds the process's rand() generator, which
 * restarts the host's own rand() sequence; concurrent callers share it.
 *
 * The header names the library's own call site: file "gorvtools.cpp",
 * line 251, function "create_sessionID".
 *
 * The console is opened write-only for appending, never created and never
 * made a controlling terminal. If it cannot be opened nothing is written;
 * write errors are ignored (what a failed write left is dropped, errno
 * stays the write's); a line written whole leaves errno as it was. On a
 * FIFO console SIGPIPE is blocked in the calling thread while it writes,
 * so a console whose reader has gone fails the write instead of ending the
 * host; the SIGPIPE that write raised is taken back, whenever a cancel
 * comes, every other SIGPIPE reaches the host as without the call (count,
 * si_code, sender, value, and the thread or process it was sent to), and
 * the mask is restored. (One the write's merges into, sent to the thread
 * by pthread_kill or pthread_sigqueue, is put back with its own siginfo;
 * one sent to the thread in the instant between the failed write and the
 * take-back merges into the write's and is lost. Whether the thread
 * already had one pending is read from /proc/thread-self/status; where
 * that cannot tell, nothing is taken back.) The identifier is returned
 * either way. Writing waits, as any write to the console does, while the
 * console does not drain (a stopped serial line, a pseudo-terminal nobody
 * reads); a thread cancelled there drops the line.
 */
GORV_API int create_sessionID(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* GORV_H */
