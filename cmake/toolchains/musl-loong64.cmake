# 64-bit LoongArch against musl: the glibc host's toolchain with Debian's
# musl as its root.
set(GORV_MUSL_ARCH loong64)
set(GORV_MUSL_TRIPLET loongarch64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/loongarch64-linux-gnu.cmake)
