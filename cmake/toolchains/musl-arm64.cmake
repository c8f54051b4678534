# 64-bit ARM against musl: the glibc host's toolchain with Debian's musl as its root.
set(GORV_MUSL_ARCH arm64)
set(GORV_MUSL_TRIPLET aarch64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
