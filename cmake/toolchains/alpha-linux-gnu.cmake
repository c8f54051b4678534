# Little-endian 64-bit Alpha (its C library is libc.so.6.1).
set(CMAKE_SYSTEM_PROCESSOR alpha)
set(GORV_CROSS_TRIPLE alpha-linux-gnu)
set(GORV_CROSS_QEMU qemu-alpha)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
