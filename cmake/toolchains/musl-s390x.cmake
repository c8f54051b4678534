# Big-endian 64-bit s390x against musl: the glibc host's toolchain with Debian's musl as its root.
set(GORV_MUSL_ARCH s390x)
set(GORV_MUSL_TRIPLET s390x-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/s390x-linux-gnu.cmake)
