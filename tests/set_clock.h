// What the clock-and-pid test executable controls: it defines time() and
// getpid() itself (set_clock.cpp), and the library's calls bind to them. It
// also sees the flags of every open() the library makes.
#pragma once

#include <atomic>
#include <ostream>
#include <string>

#include <sys/types.h>

extern std::atomic<long long> g_now;        // what time() gives
extern std::atomic<int> g_console_flags;    // flags of the last open of the console
// The reads that the interposed getpid() and time() record, in order. Plain
// storage with no destructor: gcov reads the process id as the program
// exits, after static objects are destroyed.
struct Reads {
  char seen[64];
  std::atomic<unsigned> size;
  void add(char read) {
    const unsigned at = size.fetch_add(1);
    if (at < sizeof seen) seen[at] = read;
  }
  void clear() { size = 0; }
  // What was read, with "+" for what did not fit.
  std::string str() const {
    const unsigned n = size.load();
    return n <= sizeof seen ? std::string(seen, n) : std::string(seen, sizeof seen) + "+";
  }
};
inline bool operator==(const Reads &reads, const char *want) { return reads.str() == want; }
inline std::ostream &operator<<(std::ostream &out, const Reads &reads) { return out << reads.str(); }
extern Reads g_reads;                       // 'p' for each process id read, 't' for each clock read
extern std::atomic<bool> g_fake_pid;        // getpid gives g_pid instead of the real one
extern std::atomic<pid_t> g_pid;
