#!/bin/sh
# Each release against the last: builds the previous release's library (its
# commit is in bench/previous-release; GORV_PREVIOUS_RELEASE names another)
# beside the work tree's, Release both, and runs the benchmarks with both
# side by side, per host, for every export: calculate_CRC on files of 4 KiB
# to 64 MiB, create_sessionID on a stand-in console (a character device,
# and a FIFO), gorvrecv, gorvlog on a stand-in log, __gorvsytem, test, and
# the two trace headers, single- and multi-threaded, into the C library's
# own buffer, a line-buffered stream, a caller's buffer and an unbuffered
# stream. Every cell is a paired median: this build to the previous one
# (with its spread over the rounds: half the distance between the paired
# ratios' quartiles), and to its limit. A cell is flagged only where it is
# more than 2% slower than the previous release by more than its spread.
# A report: it always exits 0. It never pins: the CPU affinity is the
# caller's (taskset).
# usage: bench/compare-release.sh [HOST...]   (native, i686, musl, musl-i686; all by default)
#   GORV_COMPARE_ONLY="crc session exports trace": only those rows (all by default)
cd "$(dirname "$0")/.." || exit 0
commit=${GORV_PREVIOUS_RELEASE:-$(cat bench/previous-release)}
# The benchmarks pin only where asked; this report never asks.
unset GORV_BENCH_PIN
only=${GORV_COMPARE_ONLY:-crc session exports trace}
wanted() { case " $only " in *" $1 "*) return 0 ;; esac; return 1; }
hosts=${*:-native i686 musl musl-i686}
previous=$PWD/build/previous-release/$commit
if [ ! -e "$previous/CMakeLists.txt" ]; then
  rm -rf "$previous" && mkdir -p "$previous"
  git archive "$commit" | tar -x -C "$previous" || { echo "cannot unpack release $commit"; exit 0; }
fi
report=
slower=0
# cell HOST WHAT NEW/PREVIOUS NEW/LIMIT SPREAD: one line of the report.
cell() {
  flag=
  if [ -n "$3" ] && awk -v r="$3" -v s="${5:-0}" 'BEGIN { exit !(r - s > 1.02) }'; then
    flag="  << more than 2% slower, past its spread"; slower=$((slower + 1))
  fi
  report="$report
$(printf '%-10s %-52s new / previous %6s +-%-6s new / limit %6s%s' "$1" "$2" "${3:-?}" "${5:-?}" "${4:-?}" "$flag")"
}
# The spread that ends a benchmark's "... / previous:" line.
spread_of() { echo "$2" | sed -n "s/^$1 \/ previous: .*; spread \([0-9.]*\)\$/\1/p"; }
for host in $hosts; do
  run= toolchain=
  case $host in
  native) preset=bench ;;
  i686) preset=bench-i686 toolchain=i686-linux-gnu
        run="/usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path $PWD/build/bench-i686:/usr/i686-linux-gnu/lib" ;;
  musl) preset=bench-musl toolchain=x86_64-linux-musl ;;
  musl-i686) preset=bench-musl-i686 toolchain=musl-i686 run="$PWD/build/musl-root/i386/lib/ld-musl-i386.so.1" ;;
  *) echo "unknown host $host"; continue ;;
  esac
  echo "-- $host: this tree and release $commit, preset $preset"
  if ! (cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" >/dev/null); then
    echo "$host: this tree could not be built"; continue
  fi
  # The release's own preset where it has one; else this tree's toolchain.
  if grep -q "\"name\": \"$preset\"" "$previous/CMakePresets.json" 2>/dev/null; then
    built=$(cd "$previous" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --target gorv >/dev/null && echo yes)
  else
    built=$(cd "$previous" && cmake -S . -B "build/$preset" -DCMAKE_BUILD_TYPE=Release -DGORV_BUILD_TESTS=OFF \
              -DGORV_BUILD_EXAMPLES=OFF ${toolchain:+-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchains/$toolchain.cmake} \
              >/dev/null && cmake --build "build/$preset" --target gorv >/dev/null && echo yes)
  fi
  [ "$built" = yes ] || { echo "$host: release $commit could not be built"; continue; }
  lib=$previous/build/$preset/libgorv.so
  bench=build/$preset/bench
  wanted crc && for size in 4K 16K 64K 1M 64M; do
    out=$($run "$bench/bench_crc" "$size" 11 --previous "$lib" 2>&1) || echo "$out"
    cell "$host" "calculate_CRC, $size file" \
      "$(echo "$out" | sed -n 's/^calculate_CRC \/ previous: .*, \([0-9.]*\)x (paired);.*/\1/p')" \
      "$(echo "$out" | sed -n 's/^calculate_CRC \/ floor: .*, \([0-9.]*\)x (paired).*/\1/p')" \
      "$(spread_of calculate_CRC "$out")"
  done
  wanted session && for console in character-device fifo; do
    out=$($run "$bench/bench_session" 20000 11 $([ $console = fifo ] && echo --fifo) --previous "$lib" 2>&1) || echo "$out"
    case $out in
    skipped*) report="$report
$host create_sessionID, $console console: $out" ;;
    *) cell "$host" "create_sessionID, $console console" \
         "$(echo "$out" | sed -n 's/^create_sessionID \/ previous: .*, \([0-9.]*\)x (paired);.*/\1/p')" \
         "$(echo "$out" | sed -n 's/^create_sessionID \/ limit: .*, \([0-9.]*\)x (paired).*/\1/p')" \
         "$(spread_of create_sessionID "$out")" ;;
    esac
  done
  if wanted exports; then
    out=$($run "$bench/bench_exports" 20000 11 --previous "$lib" 2>&1) || echo "$out"
  fi
  wanted exports && for export in gorvrecv gorvlog __gorvsytem test; do
    case $out in
    *"$export skipped"*) report="$report
$host $(echo "$out" | grep "^$export skipped")" ;;
    *) cell "$host" "$export" \
         "$(echo "$out" | sed -n "s/^$export \/ previous: .*, \([0-9.]*\)x (paired);.*/\1/p")" \
         "$(echo "$out" | sed -n "s/^$export \/ limit: .*, \([0-9.]*\)x (paired).*/\1/p")" \
         "$(spread_of "$export" "$out")" ;;
    esac
  done
  wanted trace && for threads in single multi; do
    out=$($run "$bench/bench_trace" 100000 11 $([ $threads = multi ] && echo --threaded) --previous "$lib" 2>&1) || echo "$out"
    for header in __gorvprintf_info__ __dbgprintf_info__; do
      for stream in libc-buffer line-buffered caller-buffer unbuffered; do
        # The header's row of its table: its paired ratio is to the limit,
        # the table's first row.
        limit=$(echo "$out" | awk -v h="$header, $stream stream:" -v n="$header" \
          '$0 == h { on = 1; next } on && $1 == n { sub(/x$/, "", $NF); print $NF; exit }')
        prev=$(echo "$out" | sed -n "s/^  $header *$stream .*(paired \([0-9.]*\)x, .*/\1/p")
        spread=$(echo "$out" | sed -n "s/^  $header *$stream .*(paired .*, spread \([0-9.]*\)).*/\1/p")
        cell "$host" "$header, $stream, $threads-threaded" "$prev" "$limit" "$spread"
      done
    done
  done
done
echo "== release $commit against this tree (paired medians +- their spread; more than 2% slower past the spread flagged: $slower; a report, never a failure)$report"
exit 0
