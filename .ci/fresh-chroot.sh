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
# - trixie: the README's two commands, then the musl-i686 workflow (with
#   Debian's i686 cross compiler added);
# - unstable (CMake 4): the README's two commands, with ctest's summary of
#   what skipped.
# The machine's own dpkg database is never touched.
# usage: .ci/fresh-chroot.sh VERSION [RELEASE]   (from the tree's top, packages built)
set -euo pipefail
version=$1 release=${2:-bookworm}
case $release in bookworm | bullseye | trixie | unstable) ;; *) echo "unknown release: $release"; exit 2 ;; esac
root=$PWD/build/fresh-chroot
[ "$release" = bookworm ] || root=$PWD/build/fresh-chroot-$release
log=$root.log
readme_packages=$(sed -n '/^## Two commands/,/^## /s/^ *apt-get install \([^#]*\).*/\1/p' README.md | xargs)
[ -n "$readme_packages" ] || { echo "no apt-get install line in the README's Two commands section"; exit 1; }
SECONDS=0

unmount_all() {
  for m in "$root/dev/pts" "$root/proc"; do
    if mountpoint -q "$m" 2>/dev/null; then umount "$m"; fi
  done
}
unmount_all
trap unmount_all EXIT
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
mount -t proc proc "$root/proc"
mount --bind /dev/pts "$root/dev/pts"
mkdir -p "$root/src"
git ls-files | tar -T - -c | tar -x -C "$root/src"
in_chroot() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
  CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}" CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-2}" \
  sh -c "$1"; }
echo "-- $release: $(in_chroot 'cmake --version | head -n 1; gcc --version | head -n 1; ldd --version | head -n 1' | xargs)"

if [ "$release" = bullseye ]; then
  echo "-- the plain CMake build and its tests"
  in_chroot 'cd /src && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build && (cd build && ctest)' \
    >"$log" 2>&1 || { cat "$log"; echo "the plain CMake build or its tests failed on $release"; exit 1; }
  grep -E "tests passed|did not run|Skipped|^gorv: " "$log"
  echo "-- installed with the tests off, used through pkg-config"
  mkdir -p "$root/tmp/host" && cp tests/consumer/host/main.c "$root/tmp/host/main.c"
  in_chroot 'set -e
cd /src && cmake -S . -B build-install -DCMAKE_BUILD_TYPE=Release -DGORV_BUILD_TESTS=OFF >/dev/null
cmake --build build-install >/dev/null && cmake --install build-install >/dev/null && ldconfig
cd /tmp/host && cc -o host main.c $(pkg-config --cflags --libs gorv) && ./host >/dev/null
readelf -d host | grep -q "NEEDED.*\[libgorv.so\]"' >>"$log" 2>&1 ||
    { cat "$log"; echo "the install with the tests off failed on $release"; exit 1; }
  echo "fresh $release chroot: the plain CMake build, its tests and the install passed (${SECONDS} s)"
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
if [ "$release" = trixie ]; then
  done="$done, the musl-i686 workflow"
  echo "-- the musl-i686 workflow, with Debian's i686 cross compiler"
  in_chroot 'apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends g++-i686-linux-gnu >/dev/null' </dev/null
  in_chroot 'cd /src && cmake --workflow --preset musl-i686' >"$log.musl" 2>&1 ||
    { cat "$log.musl"; echo "the musl-i686 workflow failed on $release"; exit 1; }
  grep -E "tests passed|^gorv: " "$log.musl"
fi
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
