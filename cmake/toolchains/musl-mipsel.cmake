# Little-endian 32-bit MIPS against musl: the glibc host's toolchain with Debian's musl as its root.
set(GORV_MUSL_ARCH mipsel)
set(GORV_MUSL_TRIPLET mipsel-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/mipsel-linux-gnu.cmake)
