#!/usr/bin/env bash
# The newer toolchains of a fresh Debian RELEASE, in ROOT: a chroot already
# made (mmdebstrap RELEASE with the README's "Two commands" packages) whose
# /dev/console is a plain empty file. Adds the release's cross compiler,
# qemu-user and abigail-tools there, then runs, each as a user would
# (`cmake --workflow --preset NAME`):
# - trixie: default (the ABI checks with its abigail-tools and glibc),
#   fhardened (gcc 14's -fhardened), musl-riscv64;
# - unstable: default, fhardened (its gcc), loong64 and musl-loong64 (its
#   loongarch64 cross compiler, qemu-loongarch64).
# Afterwards the chroot's console must still be empty. /proc and /dev/pts
# are mounted for the run and unmounted after it.
# usage: .ci/new-toolchains.sh RELEASE ROOT   (as root, from the tree's top)
set -euo pipefail
release=$1 root=$(realpath "$2")
case $release in
  trixie) packages="g++-riscv64-linux-gnu qemu-user abigail-tools" presets="default fhardened musl-riscv64" ;;
  unstable) packages="g++-loongarch64-linux-gnu qemu-user abigail-tools"
    presets="default fhardened loong64 musl-loong64" ;;
  *) echo "unknown release: $release (trixie or unstable)"; exit 2 ;;
esac
# A device node there would be this machine's console.
if [ ! -f "$root/dev/console" ] || [ -s "$root/dev/console" ]; then
  echo "$root/dev/console must be a plain empty file"; exit 1
fi
SECONDS=0
unmount_all() {
  for m in "$root/dev/pts" "$root/proc"; do
    if mountpoint -q "$m" 2>/dev/null; then umount "$m"; fi
  done
}
unmount_all
trap unmount_all EXIT
mount -t proc proc "$root/proc"
mount --bind /dev/pts "$root/dev/pts"
src=/src-new-toolchains
rm -rf "${root:?}$src" && mkdir -p "$root$src"
git ls-files | tar -T - -c | tar -x -C "$root$src"
in_chroot() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
  CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}" CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-2}" \
  sh -c "$1"; }
if ! in_chroot "apt-get update -q >/dev/null && apt-get install -y -q --no-install-recommends $packages >/dev/null" \
       </dev/null; then
  # As fresh-chroot.sh: unstable is uninstallable now and then.
  [ "$release" = unstable ] || { echo "could not install $packages in $release"; exit 1; }
  echo "new toolchains on unstable: skipped (its $packages cannot be installed today)"
  exit 0
fi
echo "-- $release: $(in_chroot 'gcc --version | head -n 1; ldd --version | head -n 1; abidw --version' | xargs)"
for preset in $presets; do
  log=$root.$preset.log
  start=$SECONDS
  in_chroot "cd $src && cmake --workflow --preset $preset" >"$log" 2>&1 ||
    { cat "$log"; echo "the $preset workflow failed on $release"; exit 1; }
  grep -E "tests passed|^gorv: " "$log"
  case $preset in
    # The ABI checks ran, not skipped for a missing tool.
    default) for t in abi_matches_baseline abi_baseline_reproduces; do
        grep -q "Test *#[0-9]*: $t \.*  *Passed" "$log" || { echo "$t did not pass on $release"; exit 1; }
      done ;;
    # -fhardened fortifies, and the check expects it.
    fhardened) grep -q "^-- gorv: hardening: .*fortify" "$log" ||
        { echo "-fhardened on $release: fortify not expected"; exit 1; } ;;
  esac
  echo "-- $preset: passed ($((SECONDS - start)) s)"
done
if [ -s "$root/dev/console" ]; then
  echo "something reached the chroot's console:"; head -c 2000 "$root/dev/console"; exit 1
fi
echo "new toolchains on $release: $presets passed, nothing reached the console (${SECONDS} s)"
