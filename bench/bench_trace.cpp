// Trace headers against an fprintf of their own format (with its getpid()),
// to a fully buffered stream and to an unbuffered one, both on /dev/null.
//
// usage: bench_trace [calls=200000] [rounds=15]
#include <gorv.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include "harness.h"

namespace {

const char kFile[] = "session_manager.c";
const char kFunc[] = "handle_request";

// Calls getpid() on every header because the library does too, so both sides pay for it. The
// colour follows from the low three bits of the process id: pid 1234 gives 1234 & 7 = 2, hence 33.
int fprintf_plain(FILE *out, const char *file, int line, const char *func) {
  const pid_t pid = getpid();
  return std::fprintf(out, "\033[1m\033[%d;%dm[%5d %-20s:%5d %16s()]:::\033[0m", 40,
                      31 + (pid & 7), pid, file, line, func);
}

// Reads the process id first and the clock second, the library's documented order. The mask keeps
// the stamp within 0..4095, so it never outgrows its four columns.
int fprintf_dbg(FILE *out, const char *file, int line, const char *func) {
  const pid_t pid = getpid();
  const unsigned stamp = static_cast<unsigned>(std::time(nullptr) & 0xfff);
  return std::fprintf(out, "\033[1m\033[%d;%dm[%4u %5d %-20s:%5d %16s()]:::\033[0m", 40,
                      31 + (pid & 7), stamp, pid, file, line, func);
}

using HeaderFn = int (*)(FILE *, const char *, int, const char *);

// The line number cycles through 0..65535, so the cast to int cannot overflow and the number
// formatted varies from one to five digits.
void repeat(HeaderFn fn, FILE *out, long calls) {
  for (long i = 0; i < calls; ++i) fn(out, kFile, static_cast<int>(i & 0xffff), kFunc);
}

}  // namespace

int main(int argc, char **argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 200000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  bench::pin_to_cpu(1);
  FILE *buffered = std::fopen("/dev/null", "we");
  FILE *unbuffered = std::fopen("/dev/null", "we");
  // The stream uses this array until fclose, so it must outlive every write; static storage also
  // keeps 64 KiB off the stack. Both setvbuf calls have to come before the first output on their
  // streams.
  static char room[1 << 16];
  std::setvbuf(buffered, room, _IOFBF, sizeof room);
  std::setvbuf(unbuffered, nullptr, _IONBF, 0);

  const struct {
    const char *name;
    HeaderFn library, baseline;
  } headers[] = {{"__gorvprintf_info__", __gorvprintf_info__, fprintf_plain},
                 {"__dbgprintf_info__", __dbgprintf_info__, fprintf_dbg}};
  const struct {
    const char *name;
    FILE *stream;
  } streams[] = {{"buffered", buffered}, {"unbuffered", unbuffered}};

  std::printf("%ld calls per round, %d rounds, medians; ratio = library / fprintf\n\n", calls,
              rounds);
  std::vector<std::string> summary;
  for (const auto &h : headers) {
    for (const auto &s : streams) {
      std::printf("%s, %s stream:\n", h.name, s.name);
      // The baseline stays at index 0 and the library at index 1, since the summary ratio below
      // relies on that order. The lambdas capture by reference, which holds because they run
      // within this iteration.
      std::vector<bench::Variant> variants = {
          {"fprintf of the format", [&] { repeat(h.baseline, s.stream, calls); }, {}},
          {h.name, [&] { repeat(h.library, s.stream, calls); }, {}},
      };
      bench::compare(variants, rounds, 0);
      char line[160];
      // Below 1 the library is faster: medians of 30 ms against 40 ms print as 0.750x.
      std::snprintf(line, sizeof line, "%-20s %-10s %.3fx", h.name, s.name,
                    bench::median(variants[1].seconds) / bench::median(variants[0].seconds));
      summary.push_back(line);
      std::printf("\n");
    }
  }
  std::printf("summary (median library time / median fprintf time):\n");
  for (const auto &line : summary) std::printf("  %s\n", line.c_str());
  std::fclose(buffered);
  std::fclose(unbuffered);
  return 0;
}
