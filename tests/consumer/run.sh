#!/bin/sh
# Builds and runs the consumer host against an installed libgorv.
# usage: run.sh cmake|cmake-static|pkgconfig|pkgconfig-static ROOT HOST_SOURCE WORK_DIR CMAKE CC [CXX]
#        run.sh plain-install BUILD_DIR LIBDIR WORK_DIR CMAKE CC [CXX]
#   (LIBDIR: the build's CMAKE_INSTALL_LIBDIR, relative to the prefix)
#        run.sh subproject|subproject-static GORV_SOURCE PARENT_SOURCE WORK_DIR CMAKE CC [CXX]
#   (subproject: GORV_INSTALL=ON|OFF, GORV_LINK=shared|static|both, the
#   targets the parent links; subproject-static: BUILD_SHARED_LIBS=OFF)
# ROOT is where the files are; GORV_PC_PREFIX, if set, is the prefix gorv.pc
# must name when that differs (a DESTDIR staging, an unpacked package).
set -eu
how=$1 root=$2 src=$3 work=$4 cmake=$5 cc=$6 cxx=${7:-}
# The host's C++ compiler is the build's too: a project that enables C++
# would otherwise take the machine's default, another compiler than CC.
rm -rf "$work"
mkdir -p "$work"
# The NEEDED entries of a program, one per line.
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
case $how in
cmake | cmake-static)
  target=gorv::gorv languages=C
  # Static: in a project that enables C++ too, linked without --as-needed,
  # so a C++ link would show in NEEDED.
  [ "$how" = cmake ] || target=gorv::gorv_static languages="C;CXX"
  "$cmake" -S "$src" -B "$work" -DCMAKE_PREFIX_PATH="$root" -DCMAKE_C_COMPILER="$cc" \
    ${cxx:+-DCMAKE_CXX_COMPILER="$cxx"} -DGORV_TARGET="$target" "-DGORV_HOST_LANGUAGES=$languages" \
    -DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-as-needed \
    ${GORV_WANT_VERSION:+-DGORV_WANT_VERSION=$GORV_WANT_VERSION} >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
  "$cmake" --build "$work"
  if [ "$how" = cmake-static ] && needed "$work/consumer" | grep -q libgorv; then
    echo "linked against libgorv.so although static"; exit 1
  fi
  if [ "$how" = cmake-static ] && needed "$work/consumer" | grep -q "libstdc++"; then
    echo "the static library made a C program link as C++:"; needed "$work/consumer"; exit 1
  fi
  exe=$work/consumer
  ;;
pkgconfig | pkgconfig-static)
  pc=$(find "$root" -name gorv.pc -path '*/pkgconfig/*' | head -n 1)
  [ -n "$pc" ] || { echo "no gorv.pc under $root"; exit 1; }
  PKG_CONFIG_PATH=$(dirname "$pc")
  export PKG_CONFIG_PATH
  # Variables come as written in the file, spaces escaped.
  prefix=$(pkg-config --variable=prefix gorv | sed 's/\\ / /g')
  define=
  # A prefix found from the file's own folder (a binary archive) is where
  # the files are, spelt another way.
  case $prefix in /*/..) prefix=$(cd "$prefix" && pwd -P) root=$(cd "$root" && pwd -P) ;; esac
  if [ "$prefix" != "$root" ]; then
    # Staged elsewhere than installed for: the prefix is literal, and the
    # files are found by defining it to where they are now.
    if [ "$prefix" != "${GORV_PC_PREFIX:-}" ]; then
      echo "gorv.pc names prefix $prefix, want ${GORV_PC_PREFIX:-$root}"; exit 1
    fi
    define=--define-variable=prefix=$root
  fi
  static=
  [ "$how" = pkgconfig ] || static=--static
  flags=$(pkg-config $define $static --cflags --libs gorv)
  libdir=$(pkg-config $define --variable=libdir gorv | sed 's/\\ / /g')
  echo "pkg-config: $flags"
  # As the README builds a host: the flags through eval, so a path with
  # escaped spaces stays one word.
  if [ -n "$static" ]; then
    eval "\"\$cc\" -static -std=c99 -Wall -Wextra -Wpedantic -Werror -o \"\$work/consumer\" \"\$src/main.c\" $flags"
    if needed "$work/consumer" | grep -q .; then
      echo "not a static program:"; needed "$work/consumer"; exit 1
    fi
  else
    eval "\"\$cc\" -std=c99 -Wall -Wextra -Wpedantic -Werror -o \"\$work/consumer\" \"\$src/main.c\" $flags \
      -Wl,-rpath,\"\$libdir\""
  fi
  exe=$work/consumer
  ;;
plain-install)
  # root is the build folder, src its library folder. Under a umask that
  # would make every new file private: what is installed, with the modes it
  # gets.
  # The folders it creates are 0755 (another user's pkg-config reads
  # gorv.pc); one the prefix already had, private, stays as it was.
  libdir=./$src
  mkdir -p "$work/stage/share" && chmod 0700 "$work/stage/share"
  (umask 077 && "$cmake" --install "$root" --prefix "$work/stage" >/dev/null)
  installed=$(cd "$work/stage" && find . -type f -printf '%m %p\n' | sort -k2)
  echo "$installed"
  ! echo "$installed" | grep -v "^644 " || { echo "installed with modes other than 0644"; exit 1; }
  folders=$(cd "$work/stage" && find . -mindepth 1 -type d ! -path ./share -printf '%m %p\n' | sort -k2)
  ! echo "$folders" | grep -v "^755 " || { echo "folders made with modes other than 0755"; exit 1; }
  [ "$(stat -c %a "$work/stage/share")" = 700 ] || { echo "the install changed the mode of a folder it did not make"; exit 1; }
  ! echo "$installed" | grep "changelog\.Debian" || { echo "a plain install holds Debian packaging files"; exit 1; }
  for f in ./include/gorv.h "$libdir/libgorv.so" "$libdir/libgorv.a" "$libdir/pkgconfig/gorv.pc" \
           "$libdir/cmake/gorv/gorvConfig.cmake" ./share/man/man3/gorv.3.gz ./share/doc/libgorv/changelog.gz; do
    echo "$installed" | grep -q " $f\$" || { echo "a plain install lacks $f"; exit 1; }
  done
  exit 0
  ;;
subproject | subproject-static)
  # root is the gorv source tree here. The parent installs its program; a
  # subproject with GORV_INSTALL off installs only what that program needs
  # to run: the shared library, or nothing when it is linked statically,
  # through BUILD_SHARED_LIBS=OFF or by linking gorv::gorv_static itself.
  # With GORV_INSTALL on, libgorv's own files are installed too, both
  # libraries among them, whatever the parent links.
  install=${GORV_INSTALL:-OFF} link=${GORV_LINK:-shared} shared=ON
  case $link in
  shared) target=gorv::gorv ;;
  static) target=gorv::gorv_static ;;
  both) target="gorv::gorv;gorv::gorv_static" ;;
  *) echo "unknown GORV_LINK: $link"; exit 2 ;;
  esac
  if [ "$how" = subproject-static ]; then shared=OFF link=static; fi
  want="./bin/parent"
  [ "$link" = static ] || want="$want
./lib/libgorv.so"
  "$cmake" -S "$src" -B "$work/build" -DGORV_SOURCE_DIR="$root" -DCMAKE_C_COMPILER="$cc" \
    ${cxx:+-DCMAKE_CXX_COMPILER="$cxx"} \
    -DBUILD_SHARED_LIBS=$shared -DGORV_INSTALL=$install "-DGORV_TARGET=$target" >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
  "$cmake" --build "$work/build"
  "$cmake" --install "$work/build" --prefix "$work/stage" >/dev/null
  installed=$(cd "$work/stage" && find . -type f -o -type l | sort)
  if [ "$install" = ON ]; then
    for f in ./bin/parent ./lib/libgorv.so ./lib/libgorv.a ./include/gorv.h \
             ./lib/cmake/gorv/gorvConfig.cmake ./lib/pkgconfig/gorv.pc; do
      echo "$installed" | grep -qx "$f" || { echo "a subproject installing its files lacks $f:"; echo "$installed"; exit 1; }
    done
  elif [ "$installed" != "$want" ]; then
    echo "a subproject installed:"; echo "$installed"; echo "want:"; echo "$want"; exit 1
  fi
  for off in "$work"/build/gorv/tests "$work"/build/gorv/examples; do
    [ ! -e "$off" ] || { echo "built as a subproject: $off"; exit 1; }
  done
  # The parent chose no build type (CMake's own default, or the
  # environment's): a subproject must not choose one for it.
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$work/build/CMakeCache.txt")
  [ "$build_type" = "${CMAKE_BUILD_TYPE:-}" ] ||
    { echo "the subproject set the parent's build type: \"$build_type\""; exit 1; }
  if [ "$link" = static ] && needed "$work/stage/bin/parent" | grep -q libgorv; then
    echo "linked against libgorv.so although static"; exit 1
  fi
  if [ "$link" = static ] && needed "$work/stage/bin/parent" | grep -q "libstdc++"; then
    echo "the static library made a C program link as C++:"; needed "$work/stage/bin/parent"; exit 1
  fi
  exe=$work/stage/bin/parent
  # The installed program finds libgorv.so through $ORIGIN, which the
  # loader works out from /proc/self/exe.
  if [ "$link" != static ] && [ ! -e /proc/self/exe ]; then
    echo "skipped: no /proc (nothing mounted there): mount proc on /proc to run it"; exit 77
  fi
  ;;
*)
  echo "unknown way: $how"; exit 2 ;;
esac
"$exe"
