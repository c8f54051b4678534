# 64-bit ARM against musl: the glibc host's toolchain with Debian's musl as its root.
set(GORV_MUSL_ARCH arm64)
set(GORV_MUSL_TRIPLET aarch64-linux-musl)
# Atomics inline: the compiler's out-of-line ones live in a libgcc built for
# glibc, which asks glibc's __getauxval for the CPU's features.
set(GORV_MUSL_C_FLAGS -mno-outline-atomics)
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
