# Sourced by the chroot stages (.ci/fresh-chroot.sh, .ci/dh-chroot.sh):
# the README's package list, the chroot's mounts with the trap that undoes
# them, its console made a plain file, and the way commands run inside.
# The sourcing script sets `root` (the chroot's folder) first.

readme_packages=$(sed -n '/^## Two commands/,/^## /s/^ *apt-get install \([^#]*\).*/\1/p' README.md | xargs)
[ -n "$readme_packages" ] || { echo "no apt-get install line in the README's Two commands section"; exit 1; }

unmount_all() {
  for m in "$root/dev/pts" "$root/proc"; do
    if mountpoint -q "$m" 2>/dev/null; then umount "$m"; fi
  done
}
unmount_all
# On every exit, a failing one included: the mounts undone, and once the
# chroot was entered, its console checked.
trap 'unmount_all; [ -z "${console_made:-}" ] || console_untouched' EXIT

# /proc and /dev/pts mounted, as build chroots have them. mmdebstrap makes
# real device nodes, /dev/console among them: a test that missed its
# stand-in would write to this machine's console, so that one becomes an
# empty plain file, checked by console_untouched when the script ends.
mount_chroot() {
  rm -f "$root/dev/console" && : >"$root/dev/console"
  console_made=1
  mount -t proc proc "$root/proc"
  mount --bind /dev/pts "$root/dev/pts"
}
console_untouched() {
  if [ ! -f "$root/dev/console" ] || [ -L "$root/dev/console" ] || [ -s "$root/dev/console" ]; then
    echo "the chroot's /dev/console is no longer an empty plain file; it holds:"
    head -c 2000 "$root/dev/console" 2>/dev/null || ls -l "$root/dev/console"
    exit 1
  fi
}

# in_chroot [USER] COMMAND: as root (0:0) unless USER (uid:gid) says, with a
# clean environment and the job counts of the caller.
in_chroot() {
  local user=0:0 home=/root
  if [ $# -gt 1 ]; then user=$1; shift; fi
  [ "$user" = 0:0 ] || home=/home/builder
  chroot --userspec="$user" "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" LC_ALL=C.UTF-8 \
    CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}" CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-2}" \
    DEB_BUILD_OPTIONS="parallel=${CMAKE_BUILD_PARALLEL_LEVEL:-2} ${EXTRA_OPTIONS:-}" \
    sh -c "$1"
}
