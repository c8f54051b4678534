// A tiny side-by-side timing harness: variants run interleaved in rounds so
// that drift in the machine's state hits all of them alike; medians only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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
// median time of each, its throughput for `bytes`, and its ratio to the first.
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
  std::printf("%-34s %12s %12s %10s\n", "variant", "median ms", "MB/s", "ratio");
  for (auto &v : variants) {
    const double m = median(v.seconds);
    std::printf("%-34s %12.2f %12.0f %9.3fx\n", v.name.c_str(), m * 1e3, bytes / m / 1e6, m / base);
  }
}

}  // namespace bench
