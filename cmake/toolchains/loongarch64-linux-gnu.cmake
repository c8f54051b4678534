# 64-bit LoongArch (Debian's loong64).
set(CMAKE_SYSTEM_PROCESSOR loongarch64)
set(GORV_CROSS_TRIPLE loongarch64-linux-gnu)
set(GORV_CROSS_QEMU qemu-loongarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
