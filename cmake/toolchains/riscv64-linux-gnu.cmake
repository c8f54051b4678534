# 64-bit RISC-V.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(GORV_CROSS_TRIPLE riscv64-linux-gnu)
set(GORV_CROSS_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
