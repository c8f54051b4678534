#!/bin/sh
# Each release against the last: builds the previous release's library (its
# commit is in bench/previous-release) beside the work tree's, and runs the
# checksum and trace-header benchmarks with both side by side, per host,
# printing for each function the paired ratio of this build to the previous
# one and to its limit. A report: it never fails the run that calls it.
# usage: bench/compare-release.sh [HOST...]   (native, i686, musl; all by default)
cd "$(dirname "$0")/.." || exit 0
commit=$(cat bench/previous-release)
hosts=${*:-native i686 musl}
previous=$PWD/build/previous-release/$commit
if [ ! -e "$previous/CMakeLists.txt" ]; then
  rm -rf "$previous" && mkdir -p "$previous"
  git archive "$commit" | tar -x -C "$previous" || { echo "cannot unpack release $commit"; exit 0; }
fi
report=
for host in $hosts; do
  case $host in
  native) preset=bench run= ;;
  i686) preset=bench-i686 run="/usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path $PWD/build/bench-i686:/usr/i686-linux-gnu/lib" ;;
  musl) preset=bench-musl run= ;;
  *) echo "unknown host $host"; continue ;;
  esac
  echo "-- $host: this tree and release $commit, preset $preset"
  if ! (cd "$previous" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --target gorv >/dev/null) ||
     ! (cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" >/dev/null); then
    echo "$host: could not be built"; continue
  fi
  lib=$previous/build/$preset/libgorv.so
  crc=$($run "build/$preset/bench/bench_crc" 64 9 --previous "$lib" 2>&1) || echo "$crc"
  trace=$($run "build/$preset/bench/bench_trace" 100000 9 --threaded --previous "$lib" 2>&1) || echo "$trace"
  report="$report
$host: $(echo "$crc" | sed -n 's/^calculate_CRC \/ previous: .*, \(.*\) (paired); previous \/ floor.*/calculate_CRC   new \/ previous \1 (paired)  /p') \
$(echo "$crc" | sed -n 's/^calculate_CRC \/ floor: [^,]*, \([0-9.x]*\) (paired).*/new \/ floor \1/p')"
  report="$report
$(echo "$trace" | sed -n "s/^  \\(__[a-z_]*__\\) *\\([a-z]*\\) *lib \\/ limit \\([0-9.x]*\\).*lib \\/ previous [0-9.x]* (paired \\([0-9.x]*\\)).*/$host: \\1 (\\2)   new \\/ previous \\4 (paired)   new \\/ limit \\3/p")"
done
echo "== release $commit against this tree (paired medians; a report, never a failure)$report"
exit 0
