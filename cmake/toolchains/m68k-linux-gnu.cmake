# Big-endian 32-bit m68k (int aligned to 2 bytes, 32-bit time by default).
set(CMAKE_SYSTEM_PROCESSOR m68k)
set(GORV_CROSS_TRIPLE m68k-linux-gnu)
set(GORV_CROSS_QEMU qemu-m68k)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
