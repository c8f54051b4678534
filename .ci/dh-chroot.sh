#!/usr/bin/env bash
# A packager's build: packaging/debian/ built with dpkg-buildpackage in a
# clean bookworm, entered as a plain chroot (/proc and /dev/pts mounted, as
# build chroots have them), without fakeroot:
# - as root, from a source package: the source tarball under the name
#   dpkg-source looks for (libgorv_<version>.orig.tar.gz) with the template
#   as its debian/, made into a .dsc with dpkg-buildpackage -S, unpacked
#   with dpkg-source -x and built; blhc reads that build's log;
# - as a non-root user (as schroot-based builders run it, where the kernel
#   refuses a user namespace: only the log-socket tests may skip, and its
#   skip summary is shown), in a copy of the tree: Rules-Requires-Root: no
#   needs no fakeroot, and the files are still root's;
# - with nocheck (the build profile and the option) after libgtest-dev is
#   removed.
# Then lintian on the packages, and their file lists against the CPack
# packages of build/package/packages.
# usage: .ci/dh-chroot.sh VERSION   (from the tree's top, as root, the
#        package preset built)
set -euo pipefail
version=$1
work=$PWD/build/dh-chroot
root=$work/root
image=$work/bookworm.tar
. .ci/chroot-common.sh
packages="$readme_packages build-essential debhelper dpkg-dev lintian file"
cpack=build/package/packages
cmp packaging/debian/libgorv.symbols cmake/deb/symbols ||
  { echo "packaging/debian/libgorv.symbols differs from cmake/deb/symbols"; exit 1; }
[ -e "$cpack/libgorv_${version}-1_amd64.deb" ] ||
  { echo "no CPack packages in $cpack: run cmake --workflow --preset package first"; exit 1; }

# The clean image is made once per package list and unpacked afresh for
# every run of this stage.
if [ ! -e "$image" ] || [ "$(cat "$image.packages" 2>/dev/null)" != "$packages" ]; then
  echo "-- mmdebstrap bookworm with: $packages"
  rm -f "$image" "$image.packages"
  mkdir -p "$work"
  mmdebstrap --quiet --variant=apt --format=tar --include="${packages// /,}" bookworm "$image.part" \
    http://deb.debian.org/debian
  mv "$image.part" "$image"
  echo "$packages" >"$image.packages"
fi
rm -rf "$root" && mkdir -p "$root"
tar -x -f "$image" -C "$root"
mount_chroot
echo "builder:x:1000:1000::/home/builder:/bin/sh" >>"$root/etc/passwd"
echo "builder:x:1000:" >>"$root/etc/group"

# The template as the debian/ of TREE. A tree whose version the template's
# changelog does not name yet gets an entry for it, as a packager's update
# would add.
add_debian() {
  local tree=$1
  cp -r packaging/debian "$tree/debian"
  if ! head -n 1 "$tree/debian/changelog" | grep -q "^libgorv ($version-1) "; then
    { printf 'libgorv (%s-1) unstable; urgency=medium\n\n  * Packaged from release %s.\n\n' "$version" "$version"
      printf ' -- libgorv developers <libgorv@example.org>  %s\n\n' "$(LC_ALL=C date -u -R)"
      cat "$tree/debian/changelog"; } >"$tree/debian/changelog.new"
    mv "$tree/debian/changelog.new" "$tree/debian/changelog"
  fi
}
# A copy of the tree with the template as its debian/, under `parent`.
tree_copy() {
  local tree=$root$1/libgorv
  mkdir -p "$tree"
  git ls-files | tar -T - -c | tar -x -C "$tree"
  add_debian "$tree"
}
# One dpkg-buildpackage run, its log kept; prints the time, the test
# summary and ctest's skip summary.
build() { # NAME USER PARENT [dpkg-buildpackage options]
  local name=$1 user=$2 parent=$3 start
  shift 3
  start=$(date +%s)
  in_chroot "$user" "cd $parent/libgorv && dpkg-buildpackage -us -uc -b $*" >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log"; echo "dpkg-buildpackage failed: $name"; exit 1; }
  echo "$name: built in $(($(date +%s) - start)) s"
  grep -E "tests passed|tests failed|^gorv: " "$work/$name.log" || true
}

echo "-- as root, from the source package"
# The source tarball as a packager gets it (cpack's, made in build/package),
# renamed as dpkg-source wants the upstream tarball.
rm -rf "$work/orig"
(cd build/package && cpack --config CPackSourceConfig.cmake -B "$work/orig" >/dev/null)
mkdir -p "$root/build/source"
cp "$work/orig/libgorv-$version.tar.gz" "$root/build/source/libgorv_$version.orig.tar.gz"
tar -x -z -f "$root/build/source/libgorv_$version.orig.tar.gz" -C "$root/build/source"
add_debian "$root/build/source/libgorv-$version"
in_chroot "cd /build/source/libgorv-$version && dpkg-buildpackage -us -uc -S" >"$work/source.log" 2>&1 ||
  { cat "$work/source.log"; echo "dpkg-buildpackage -S failed"; exit 1; }
in_chroot "mkdir -p /build/root && cd /build && dpkg-source -x source/libgorv_$version-1.dsc root/libgorv" >>"$work/source.log" 2>&1 ||
  { cat "$work/source.log"; echo "dpkg-source -x failed on the .dsc"; exit 1; }
echo "source package: $(cd "$root/build/source" && ls libgorv_"$version"*.dsc libgorv_"$version"*.debian.tar.* | xargs)"
build root 0:0 /build/root
# The distribution's flags everywhere, test programs included. blhc reads
# the log from dpkg-buildpackage's first line, as a build daemon keeps it.
blhc "$work/root.log" || { echo "blhc: the template's build log lacks hardening flags (above)"; exit 1; }
echo "blhc: the template's build log passed"
# Only the checks whose tools a packager's chroot lacks (groff) may skip.
if grep "^gorv: skipped" "$work/root.log" | grep -v -E '^gorv: skipped \((abidiff|abidw|groff) not found: '; then
  echo "tests skipped in the root build"; exit 1
fi

echo "-- as a non-root user, without fakeroot"
in_chroot "! command -v fakeroot >/dev/null" || { echo "the chroot has fakeroot: the build would not show it is not needed"; exit 1; }
mkdir -p "$root/home/builder"
tree_copy /home/builder/build
chown -R 1000:1000 "$root/home/builder"
build non-root 1000:1000 /home/builder/build
for name in libgorv libgorv-dev; do
  owners=$(dpkg-deb --contents "$root/home/builder/build/${name}_${version}-1_amd64.deb" | awk '{print $2}' | sort -u)
  [ "$owners" = root/root ] || { echo "$name from the non-root build holds files of: $owners"; exit 1; }
done
# Only what needs the log socket may skip, and says it is the chroot.
.ci/log-skips-only.sh "$work/non-root.log" \
  "a chroot without privilege: the kernel gives a non-root process in a chroot no user namespace" >/dev/null

echo "-- nocheck, without libgtest-dev"
in_chroot 0:0 "apt-get purge -y -q libgtest-dev >/dev/null"
tree_copy /build/nocheck
EXTRA_OPTIONS=nocheck build nocheck 0:0 /build/nocheck -Pnocheck
if grep -E "^ *[0-9]+/[0-9]+ Test" "$work/nocheck.log"; then echo "tests ran under nocheck"; exit 1; fi

echo "-- lintian on the packages of the root build"
in_chroot 1000:1000 "lintian --display-info --tag-display-limit 0 /build/root/libgorv_${version}-1_amd64.changes" |
  tee "$work/lintian.txt" || true
# The four the README explains, as for the CPack packages.
if grep -v -E ": (no-copyright-file|initial-upload-closes-no-bugs|shared-library-lacks-version|lacks-unversioned-link-to-shared-library)( |$)" \
     "$work/lintian.txt" | grep -E "^[EWIX]:"; then
  echo "lintian: new findings for the dh packages"; exit 1
fi

echo "-- file lists against the CPack packages"
# The CMake package's per-configuration file is named by the build type
# (dh builds "None", the package preset Release).
list() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ {print $6}' | sed -e 's|^\./||' \
  -e 's|/gorvTargets-[a-z]*\.cmake$|/gorvTargets-<build type>.cmake|' | sort; }
different=0
for name in libgorv libgorv-dev; do
  for run in root non-root nocheck; do
    case $run in root) dir=/build/root ;; non-root) dir=/home/builder/build ;; *) dir=/build/nocheck ;; esac
    list "$root$dir/${name}_${version}-1_amd64.deb" >"$work/$name-$run.list"
  done
  list "$cpack/${name}_${version}-1_amd64.deb" >"$work/$name-cpack.list"
  # The same description, paragraphs and synopsis, as the template's.
  diff -u --label "$name (CPack)" --label "$name (dh)" \
    <(dpkg-deb --field "$cpack/${name}_${version}-1_amd64.deb" Description) \
    <(dpkg-deb --field "$root/build/root/${name}_${version}-1_amd64.deb" Description) ||
    { echo "$name: CPack's description is not the template's"; exit 1; }
  echo "$name (dh): $(wc -l <"$work/$name-root.list") files"
  cat "$work/$name-root.list"
  for run in non-root nocheck; do
    cmp -s "$work/$name-root.list" "$work/$name-$run.list" ||
      { diff "$work/$name-root.list" "$work/$name-$run.list"; echo "$name: the $run build holds other files"; exit 1; }
  done
  # dh_installchangelogs gives every package the upstream changelog; CPack
  # ships it with the library alone.
  diff -u --label "$name (CPack)" --label "$name (dh)" "$work/$name-cpack.list" "$work/$name-root.list" |
    tee "$work/$name.diff" || true
  if sed -n '3,$p' "$work/$name.diff" | grep '^[-+]' | grep -v -x '+usr/share/doc/libgorv-dev/changelog.gz'; then
    different=1
  fi
done
[ "$different" = 0 ] || { echo "the dh packages hold other files than the CPack ones (above)"; exit 1; }
echo "dh build: root from the .dsc (blhc passed), non-root without fakeroot (only the log-socket tests skipped) and nocheck passed; the files CPack's hold"
