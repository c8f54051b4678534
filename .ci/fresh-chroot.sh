#!/usr/bin/env bash
# A fresh machine, as a distribution builds and a new user starts: a clean
# Debian bookworm made by mmdebstrap with exactly the packages the README's
# "Two commands" section installs, entered as a plain chroot (its / is no
# mount point; /proc and /dev/pts mounted, as build chroots have them).
# There, as root: the README's two commands (the demo must show its log
# record and console line, and no test may skip), then the amd64 packages
# installed with dpkg and a dependent's Depends from dpkg-shlibdeps. The
# machine's own dpkg database is never touched.
# usage: .ci/fresh-chroot.sh VERSION   (from the tree's top, packages built)
set -euo pipefail
version=$1
root=$PWD/build/fresh-chroot
readme_packages=$(sed -n '/^## Two commands/,/^## /s/^ *apt-get install \([^#]*\).*/\1/p' README.md | xargs)
[ -n "$readme_packages" ] || { echo "no apt-get install line in the README's Two commands section"; exit 1; }

unmount_all() {
  for m in "$root/dev/pts" "$root/proc"; do
    if mountpoint -q "$m" 2>/dev/null; then umount "$m"; fi
  done
}
unmount_all
trap unmount_all EXIT
rm -rf "$root"
echo "-- mmdebstrap bookworm with: $readme_packages"
mmdebstrap --quiet --variant=apt --include="${readme_packages// /,}" bookworm "$root" \
  http://deb.debian.org/debian
mount -t proc proc "$root/proc"
mount --bind /dev/pts "$root/dev/pts"
mkdir -p "$root/src"
git ls-files | tar -T - -c | tar -x -C "$root/src"
in_chroot() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
  CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}" CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-2}" \
  sh -c "$1"; }

echo "-- the demo"
demo=$(in_chroot 'cd /src && cmake --preset demo >/dev/null && cmake --build --preset demo >/dev/null && build/demo/examples/gorv-demo')
echo "$demo"
# Tested as a variable: under pipefail, grep -q can end echo by SIGPIPE.
case $demo in *'gorvlog: the stand-in log socket received "<14>'*) ;; *) echo "the demo showed no log record"; exit 1 ;; esac
case $demo in *'session ID:'*) ;; *) echo "the demo showed no console line"; exit 1 ;; esac

echo "-- the tests"
in_chroot 'cd /src && cmake --workflow --preset default' >"$root/../fresh-chroot-tests.log" 2>&1 ||
  { cat "$root/../fresh-chroot-tests.log"; echo "the README's test command failed in the fresh chroot"; exit 1; }
grep -E "tests passed|did not run|Skipped|^gorv: " "$root/../fresh-chroot-tests.log"
grep -qx "gorv: no test skipped anything" "$root/../fresh-chroot-tests.log" ||
  { echo "tests skipped in the fresh chroot"; exit 1; }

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
echo "fresh chroot: the demo, the tests (none skipped) and the packages passed"
