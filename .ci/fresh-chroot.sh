#!/usr/bin/env bash
# A fresh machine, as a distribution builds and a new user starts: a clean
# Debian RELEASE made by mmdebstrap with exactly the packages the README's
# "Two commands" section installs, entered as a plain chroot (its / is no
# mount point; /proc and /dev/pts mounted, as build chroots have them).
# There, as root:
# - bookworm: the README's two commands (the demo must show its log record
#   and console line, and no test may skip but those whose tools the
#   README leaves out), then the amd64 packages
#   installed with dpkg and a dependent's Depends from dpkg-shlibdeps;
# - bullseye (CMake 3.18, no presets): the plain CMake build and its tests,
#   then an install with the tests off, used by a host through pkg-config;
# - trixie: the README's two commands;
# - unstable (CMake 4): the README's two commands, with ctest's summary of
#   what skipped.
# Then each RUN given, in the same chroot, after its packages are added:
# - clang[-N]: the README's test command built with that clang (plain
#   `clang`: the release's default; clang-newest: the highest N there),
#   CC and CXX set;
# - preset=NAME[:PACKAGE,...]: `cmake --workflow --preset NAME`, with the
#   packages (a cross compiler) added first; `fhardened` must expect the
#   fortify that -fhardened gives;
# - abi: the ABI checks of the README's build, with the release's own
#   abigail-tools added (they must pass, not skip).
# Nothing may reach the chroot's console (a plain file there).
# The machine's own dpkg database is never touched.
# usage: .ci/fresh-chroot.sh VERSION [RELEASE [RUN...]]   (from the tree's top, packages built)
set -euo pipefail
version=$1 release=${2:-bookworm}
shift $(($# < 2 ? $# : 2))
runs=("$@")
case $release in bookworm | bullseye | trixie | unstable) ;; *) echo "unknown release: $release"; exit 2 ;; esac
root=$PWD/build/fresh-chroot
[ "$release" = bookworm ] || root=$PWD/build/fresh-chroot-$release
log=$root.log
. .ci/chroot-common.sh
SECONDS=0
rm -rf "$root"
echo "-- mmdebstrap $release with: $readme_packages"
# A mirror's unstable may carry a Release file past its Valid-Until date.
if ! mmdebstrap --quiet --variant=apt --aptopt='Acquire::Check-Valid-Until "false"' \
       --include="${readme_packages// /,}" "$release" "$root" http://deb.debian.org/debian; then
  # Unstable is uninstallable now and then, in the middle of a transition:
  # that is the archive's state, not this tree's.
  [ "$release" = unstable ] || { echo "mmdebstrap could not make $release"; exit 1; }
  echo "fresh unstable chroot: skipped (the mirror's unstable cannot be installed with the README's packages today)"
  exit 0
fi
mount_chroot
mkdir -p "$root/src"
git ls-files | tar -T - -c | tar -x -C "$root/src"
echo "-- $release: $(in_chroot 'cmake --version | head -n 1; gcc --version | head -n 1; ldd --version | head -n 1' | xargs)"

if [ "$release" = bullseye ]; then
  echo "-- the plain CMake build and its tests"
  in_chroot 'cd /src && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build && (cd build && ctest)' \
    >"$log" 2>&1 || { cat "$log"; echo "the plain CMake build or its tests failed on $release"; exit 1; }
  grep -E "tests passed|did not run|Skipped|^gorv: " "$log"
  # CMake 3.18 works out by hand whether libgorv is the top-level project:
  # the subproject cases show it (tests not built, the parent's build type
  # left alone).
  for link in shared static both; do
    for install in off on; do
      grep -q -E "Test +#[0-9]+: consumer_subproject_install-${install}_$link \.* +Passed" "$log" ||
        { echo "consumer_subproject_install-${install}_$link did not pass on $release"; exit 1; }
    done
  done
  echo "-- installed with the tests off, used through pkg-config"
  mkdir -p "$root/tmp/host" && cp tests/consumer/host/main.c "$root/tmp/host/main.c"
  in_chroot 'set -e
cd /src && cmake -S . -B build-install -DCMAKE_BUILD_TYPE=Release -DGORV_BUILD_TESTS=OFF >/dev/null
cmake --build build-install >/dev/null && cmake --install build-install >/dev/null && ldconfig
cd /tmp/host && cc -o host main.c $(pkg-config --cflags --libs gorv) && ./host >/dev/null
readelf -d host | grep -q "NEEDED.*\[libgorv.so\]"' >>"$log" 2>&1 ||
    { cat "$log"; echo "the install with the tests off failed on $release"; exit 1; }
  echo "fresh $release chroot: the plain CMake build, its tests (the subproject cases among them) and the install passed (${SECONDS} s)"
  exit 0
fi

echo "-- the demo"
demo=$(in_chroot 'cd /src && cmake --preset demo >/dev/null && cmake --build --preset demo >/dev/null && build/demo/examples/gorv-demo')
echo "$demo"
# Tested as a variable: under pipefail, grep -q can end echo by SIGPIPE.
case $demo in *'gorvlog: the stand-in log socket received "<14>'*) ;; *) echo "the demo showed no log record"; exit 1 ;; esac
case $demo in *'session ID:'*) ;; *) echo "the demo showed no console line"; exit 1 ;; esac

echo "-- the tests"
in_chroot 'cd /src && cmake --workflow --preset default' >"$log" 2>&1 ||
  { cat "$log"; echo "the README's test command failed in the fresh $release chroot"; exit 1; }
grep -E "tests passed|did not run|Skipped|^gorv: " "$log"
# The summary of skips is there, whatever ctest names its log (CMake 4),
# and only the checks whose tools the README's packages leave out skip.
summary=$(grep "^gorv: " "$log" || true)
[ -n "$summary" ] || { echo "no summary of skips in the fresh $release chroot"; exit 1; }
if grep "^gorv: skipped" <<<"$summary" | grep -v -E '^gorv: skipped \((abidiff|abidw|groff) not found: '; then
  echo "tests skipped in the fresh $release chroot"; exit 1
fi

done="the demo, the tests (none skipped but for missing tools)"
# The runs add packages: the release's package lists, fetched once.
[ ${#runs[@]} -eq 0 ] || in_chroot "apt-get update -q >/dev/null" </dev/null
add_packages() { in_chroot "apt-get install -y -q --no-install-recommends $* >/dev/null" </dev/null; }
for run in "${runs[@]}"; do
  case $run in
  clang | clang-[0-9]* | clang-newest)
    if [ "$run" = clang-newest ]; then
      run=$(in_chroot "apt-cache search --names-only '^clang-[0-9]+\$'" | sed -n 's/^\(clang-[0-9]*\) .*/\1/p' | sort -t- -k2 -n | tail -n 1)
      [ -n "$run" ] || { echo "no clang-N package in $release"; exit 1; }
    fi
    echo "-- the README's test command built with $run"
    add_packages "$run"
    cxx=clang++${run#clang}
    in_chroot "cd /src && rm -rf build/default && CC=$run CXX=$cxx cmake --workflow --preset default" >"$log.$run" 2>&1 ||
      { cat "$log.$run"; echo "the README's test command built with $run failed on $release"; exit 1; }
    grep -q "CMAKE_CXX_COMPILER:[A-Z]*=.*clang" "$root/src/build/default/CMakeCache.txt" ||
      { echo "the $run build did not use clang"; exit 1; }
    grep -E "tests passed|^gorv: " "$log.$run"
    done="$done, the tests with $run"
    ;;
  abi)
    echo "-- the ABI checks with $release's abigail-tools"
    # It reads the README's gcc build: a clang run rebuilds build/default.
    grep -q "CMAKE_CXX_COMPILER:[A-Z]*=.*clang" "$root/src/build/default/CMakeCache.txt" &&
      { echo "abi must come before the clang runs"; exit 2; }
    add_packages abigail-tools
    in_chroot "cd /src/build/default && cmake . >/dev/null && ctest -R '^abi_' --output-on-failure" >"$log.abi" 2>&1 ||
      { cat "$log.abi"; echo "the ABI checks failed on $release"; exit 1; }
    for t in abi_matches_baseline abi_baseline_reproduces; do
      grep -q -E "Test +#[0-9]+: $t \.* +Passed" "$log.abi" ||
        { cat "$log.abi"; echo "$t did not pass on $release"; exit 1; }
    done
    done="$done, the ABI checks with $(in_chroot 'abidw --version' | xargs)"
    ;;
  preset=*)
    preset=${run#preset=} extra=
    case $preset in *:*) extra=${preset#*:} preset=${preset%%:*} ;; esac
    echo "-- the $preset workflow${extra:+, with ${extra//,/ }}"
    [ -z "$extra" ] || add_packages "${extra//,/ }"
    in_chroot "cd /src && cmake --workflow --preset $preset" >"$log.$preset" 2>&1 ||
      { cat "$log.$preset"; echo "the $preset workflow failed on $release"; exit 1; }
    grep -E "tests passed|^gorv: " "$log.$preset"
    if [ "$preset" = fhardened ] && ! grep -q "^-- gorv: hardening: .*fortify" "$log.$preset"; then
      echo "-fhardened on $release: the hardening check expects no fortify"; exit 1
    fi
    done="$done, the $preset workflow"
    ;;
  *) echo "unknown run: $run"; exit 2 ;;
  esac
done
if [ "$release" != bookworm ]; then
  echo "fresh $release chroot: $done passed (${SECONDS} s)"
  exit 0
fi

echo "-- the packages, installed there"
cp build/package/packages/libgorv_"$version"-1_amd64.deb build/package/packages/libgorv-dev_"$version"-1_amd64.deb \
   "$root/tmp/"
mkdir -p "$root/tmp/host" && cp tests/consumer/host/main.c "$root/tmp/host/main.c"
in_chroot 'apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends dpkg-dev >/dev/null' </dev/null
in_chroot "dpkg -i /tmp/libgorv_${version}-1_amd64.deb /tmp/libgorv-dev_${version}-1_amd64.deb >/dev/null"
# Without a build dependency the symbols' own versions; with one on
# libgorv-dev, that version (the symbols file names libgorv-dev).
in_chroot "set -e
mkdir -p /tmp/dependent/debian && cd /tmp/dependent
cc -o host /tmp/host/main.c \$(pkg-config --cflags --libs gorv) && ./host
printf 'Source: host\n\nPackage: host\nArchitecture: any\n' >debian/control
dpkg-shlibdeps -O host 2>/dev/null | tee /tmp/plain.txt
printf 'Source: host\nBuild-Depends: libgorv-dev (>= ${version})\n\nPackage: host\nArchitecture: any\n' >debian/control
dpkg-shlibdeps -O host 2>/dev/null | tee /tmp/versioned.txt
grep -q 'libgorv (>= 1.0.0)' /tmp/plain.txt || { echo 'dpkg-shlibdeps gave no libgorv (>= 1.0.0)'; exit 1; }
grep -q 'libgorv (>= ${version})' /tmp/versioned.txt ||
  { echo 'a build dependency on libgorv-dev (>= ${version}) gave no libgorv (>= ${version})'; exit 1; }"
echo "fresh chroot: the demo, the tests (none skipped but for missing tools) and the packages passed (${SECONDS} s)"
