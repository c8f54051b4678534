# Big-endian 32-bit target.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(GORV_CROSS_TRIPLE mips-linux-gnu)
set(GORV_CROSS_QEMU qemu-mips)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
