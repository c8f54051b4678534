# Big-endian 64-bit MIPS, n64 ABI.
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(GORV_CROSS_TRIPLE mips64-linux-gnuabi64)
set(GORV_CROSS_QEMU qemu-mips64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
