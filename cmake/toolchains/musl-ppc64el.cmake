# Little-endian 64-bit POWER against musl: the glibc host's
# toolchain with Debian's musl as its root.
set(GORV_MUSL_ARCH ppc64el)
set(GORV_MUSL_TRIPLET powerpc64le-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/powerpc64le-linux-gnu.cmake)
