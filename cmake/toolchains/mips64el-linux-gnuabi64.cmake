# Little-endian 64-bit MIPS, n64 ABI.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(GORV_CROSS_TRIPLE mips64el-linux-gnuabi64)
set(GORV_CROSS_QEMU qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
