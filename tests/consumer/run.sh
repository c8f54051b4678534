#!/bin/sh
# Builds and runs the consumer host against an installed libgorv.
# usage: run.sh cmake|pkgconfig ROOT HOST_SOURCE WORK_DIR CMAKE CC
#        run.sh subproject GORV_SOURCE PARENT_SOURCE WORK_DIR CMAKE CC
set -eu
how=$1 root=$2 src=$3 work=$4 cmake=$5 cc=$6
rm -rf "$work"
mkdir -p "$work"
case $how in
cmake)
  "$cmake" -S "$src" -B "$work" -DCMAKE_PREFIX_PATH="$root" -DCMAKE_C_COMPILER="$cc" \
    ${GORV_WANT_VERSION:+-DGORV_WANT_VERSION=$GORV_WANT_VERSION} >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
  "$cmake" --build "$work"
  exe=$work/consumer
  ;;
pkgconfig)
  pc=$(find "$root" -name gorv.pc -path '*/pkgconfig/*' | head -n 1)
  [ -n "$pc" ] || { echo "no gorv.pc under $root"; exit 1; }
  PKG_CONFIG_PATH=$(dirname "$pc")
  export PKG_CONFIG_PATH
  flags=$(pkg-config --cflags --libs gorv)
  libdir=$(pkg-config --variable=libdir gorv)
  echo "pkg-config: $flags"
  # shellcheck disable=SC2086  # flags are words
  "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/consumer" "$src/main.c" $flags \
    -Wl,-rpath,"$libdir"
  exe=$work/consumer
  ;;
subproject)
  # root is the gorv source tree here.
  "$cmake" -S "$src" -B "$work/build" -DGORV_SOURCE_DIR="$root" -DCMAKE_C_COMPILER="$cc" \
    >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
  "$cmake" --build "$work/build"
  "$cmake" --install "$work/build" --prefix "$work/stage" >/dev/null
  installed=$(cd "$work/stage" && find . -type f -o -type l | sort)
  if [ "$installed" != "./bin/parent" ]; then
    echo "a subproject installed files of its own:"; echo "$installed"; exit 1
  fi
  for off in "$work"/build/gorv/tests "$work"/build/gorv/examples; do
    [ ! -e "$off" ] || { echo "built as a subproject: $off"; exit 1; }
  done
  exe=$work/build/parent
  ;;
*)
  echo "unknown way: $how"; exit 2 ;;
esac
"$exe"
