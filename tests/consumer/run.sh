#!/bin/sh
# Builds and runs the consumer host against an installed libgorv.
# usage: run.sh cmake|pkgconfig ROOT HOST_SOURCE WORK_DIR CMAKE CC
set -eu
how=$1 root=$2 src=$3 work=$4 cmake=$5 cc=$6
rm -rf "$work"
mkdir -p "$work"
case $how in
cmake)
  "$cmake" -S "$src" -B "$work" -DCMAKE_PREFIX_PATH="$root" -DCMAKE_C_COMPILER="$cc" >"$work/configure.log" ||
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
*)
  echo "unknown way: $how"; exit 2 ;;
esac
"$exe"
