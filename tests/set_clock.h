// What the clock-and-pid test executable controls: it defines time() and
// getpid() itself (set_clock.cpp), and the library's calls bind to them. It
// also sees the flags of every open() the library makes and can make
// fdopen() fail.
#pragma once

#include <atomic>
#include <string>

#include <sys/types.h>

extern std::atomic<long long> g_now;        // what time() gives
extern std::atomic<int> g_console_flags;    // flags of the last open of the console
extern std::string g_reads;                 // 'p' for each process id read, 't' for each clock read
extern std::atomic<int> g_fdopen_error;     // non-zero: fdopen fails with this errno
extern std::atomic<bool> g_fake_pid;        // getpid gives g_pid instead of the real one
extern std::atomic<pid_t> g_pid;
