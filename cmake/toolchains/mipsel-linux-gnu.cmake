# Little-endian 32-bit MIPS.
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(GORV_CROSS_TRIPLE mipsel-linux-gnu)
set(GORV_CROSS_QEMU qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
