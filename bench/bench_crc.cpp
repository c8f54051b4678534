// calculate_CRC on a large file in the page cache, against the bare loop of
// the same 1024-byte fread calls (its I/O floor), a byte-at-a-time checksum
// of the same reads, and the system's cksum command.
//
// usage: bench_crc [MiB=256] [rounds=15]
#include <gorv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "check_support.h"
#include "harness.h"

namespace {

volatile std::uint32_t g_sink;

void bare_fread_loop(const char *path) {
  unsigned char block[1024];
  std::memset(block, 0, sizeof block);
  FILE *f = std::fopen(path, "rb");
  std::fseek(f, 0, SEEK_SET);
  std::uint32_t touch = 0;
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) touch += block[0];
  std::fclose(f);
  g_sink = touch;
}

// The straightforward form: every word assembled from its bytes.
void bytewise_checksum(const char *path) {
  unsigned char block[1024];
  std::memset(block, 0, sizeof block);
  FILE *f = std::fopen(path, "rb");
  std::uint32_t c = 0;
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
    if (got < sizeof block) std::memset(block + got, 0, sizeof block - got);
    for (size_t i = 0; i < sizeof block; i += 4)
      c ^= std::uint32_t(block[i]) << 24 | std::uint32_t(block[i + 1]) << 16 |
           std::uint32_t(block[i + 2]) << 8 | block[i + 3];
  }
  std::fclose(f);
  g_sink = c;
}

// calculate_CRC writes two lines to stdout; send them to /dev/null.
void library_checksum(const char *path, int devnull) {
  const int saved = stdout_redirect(devnull);
  g_sink = static_cast<std::uint32_t>(calculate_CRC(path));
  stdout_restore(saved);
}

}  // namespace

int main(int argc, char **argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 256;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  const char *tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/gorv-bench-crc.bin";

  {  // pseudo-random content, written once, then read back into the cache
    FILE *f = std::fopen(path.c_str(), "wb");
    std::uint64_t x = 88172645463325252ull;
    std::uint64_t chunk[8192];
    for (long i = 0; i < mib * 16; ++i) {
      for (auto &w : chunk) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        w = x;
      }
      std::fwrite(chunk, 1, sizeof chunk, f);
    }
    std::fclose(f);
  }
  bench::pin_to_cpu(1);
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const std::string cksum = "cksum '" + path + "' >/dev/null";

  std::printf("file: %ld MiB in the page cache, %d rounds, medians\n", mib, rounds);
  std::vector<bench::Variant> variants = {
      {"bare fread loop (floor)", [&] { bare_fread_loop(path.c_str()); }, {}},
      {"calculate_CRC", [&] { library_checksum(path.c_str(), devnull); }, {}},
      {"byte-at-a-time checksum", [&] { bytewise_checksum(path.c_str()); }, {}},
      {"cksum command", [&] { (void)!std::system(cksum.c_str()); }, {}},
  };
  bench::compare(variants, rounds, static_cast<double>(mib) * 1024 * 1024);
  const double crc = bench::median(variants[1].seconds);
  std::printf("calculate_CRC / bare loop: %.3fx (medians)   calculate_CRC / cksum: %.3fx\n",
              crc / bench::median(variants[0].seconds), crc / bench::median(variants[3].seconds));
  close(devnull);
  std::remove(path.c_str());
  return 0;
}
