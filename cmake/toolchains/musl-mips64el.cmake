# Little-endian 64-bit MIPS (n64) against musl: the glibc host's
# toolchain with Debian's musl as its root.
set(GORV_MUSL_ARCH mips64el)
set(GORV_MUSL_TRIPLET mips64el-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/mips64el-linux-gnuabi64.cmake)
