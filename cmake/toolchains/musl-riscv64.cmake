# 64-bit RISC-V against musl: the glibc host's toolchain with Debian's musl
# as its root.
set(GORV_MUSL_ARCH riscv64)
set(GORV_MUSL_TRIPLET riscv64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/riscv64-linux-gnu.cmake)
