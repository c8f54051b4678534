#!/bin/sh
# Fetches Debian's musl and musl-dev for one architecture and unpacks them
# into ROOT, without changing the machine: the package indexes go into a
# private apt state beside ROOT (shared by every musl root, fetched once),
# with the foreign architectures added there only. Then writes
# ROOT/musl-gcc.specs: the package's specs file with its paths moved into
# ROOT (the dynamic loader's path stays the target's own).
# usage: fetch-musl.sh DEBIAN_ARCH MUSL_TRIPLET ROOT
set -eu
arch=$1 triplet=$2 root=$3
state=$(dirname "$root")/apt
mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$root.download"
set -- -q -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
archs="i386 armhf arm64 mipsel armel mips64el ppc64el s390x riscv64 loong64"
for a in $archs; do set -- "$@" -o "APT::Architectures::=$a"; done
# Indexes fetched for another list of architectures are fetched again.
if [ "$(cat "$state/updated" 2>/dev/null)" != "$archs" ]; then
  apt-get "$@" update >"$state/update.log" 2>&1 || { cat "$state/update.log" >&2; exit 1; }
  echo "$archs" >"$state/updated"
fi
(cd "$root.download" && apt-get "$@" download "musl:$arch" "musl-dev:$arch") >"$root.download/log" 2>&1 ||
  { cat "$root.download/log" >&2; exit 1; }
rm -rf "$root"
for deb in "$root.download"/musl_*.deb "$root.download"/musl-dev_*.deb; do dpkg-deb -x "$deb" "$root"; done
# libc.so lies in lib/, the start files and libc.a in usr/lib/; with merged
# /usr (Debian 13 on) all of it in usr/lib/, and lib is then a link to it,
# as on such a system. A start file's path follows a space, or a colon in a
# %{...} choice (musl 1.2.5). gcc's libssp_nonshared.a supplies what musl's
# libc.so does not: the stack protector's __stack_chk_fail_local for shared
# objects on 32-bit x86.
[ -e "$root/lib" ] || ln -s usr/lib "$root/lib"
sed -e "s|-isystem /usr/include/|-isystem $root/usr/include/|g" \
    -e 's|^libgcc.a%s %:if-exists(libgcc_eh.a%s)$|& %:if-exists(libssp_nonshared.a%s)|' \
    -e "s|-L/usr/lib/$triplet|-L$root/lib/$triplet -L$root/usr/lib/$triplet|" \
    -e "s|\([ :]\)/usr/lib/$triplet/|\1$root/usr/lib/$triplet/|g" \
    "$root/usr/lib/$triplet/musl-gcc.specs" >"$root/musl-gcc.specs"
touch "$root/complete"
