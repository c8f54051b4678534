// A tiny side-by-side timing harness: variants run interleaved in rounds so
// that drift in the machine's state hits all of them alike; medians only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace bench {

inline double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keeps the calling thread on one core: migrations between cores otherwise
// swamp differences of a few percent.
inline void pin_to_cpu(int cpu) {
  const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus < 2) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu % cpus, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

struct Variant {
  std::string name;
  std::function<void()> run;
  std::vector<double> seconds;
};

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Runs every variant once per round (after one warm-up round) and prints the
// median time of each, its throughput for `bytes`, the ratio of its median to
// the first variant's, and the median of its per-round ratios to the first
// (pairs from the same round share the machine's state of the moment).
inline void compare(std::vector<Variant> &variants, int rounds, double bytes) {
  for (auto &v : variants) v.run();
  for (int r = 0; r < rounds; ++r) {
    for (auto &v : variants) {
      const double t0 = now_seconds();
      v.run();
      v.seconds.push_back(now_seconds() - t0);
    }
  }
  const double base = median(variants.front().seconds);
  std::printf("%-34s %10s %8s %8s %12s\n", "variant", "median ms", "MB/s", "ratio",
              "paired ratio");
  for (auto &v : variants) {
    const double m = median(v.seconds);
    std::vector<double> paired;
    for (size_t r = 0; r < v.seconds.size(); ++r)
      paired.push_back(v.seconds[r] / variants.front().seconds[r]);
    std::printf("%-34s %10.2f %8.0f %7.3fx %11.3fx\n", v.name.c_str(), m * 1e3, bytes / m / 1e6,
                m / base, median(paired));
  }
}

}  // namespace bench
