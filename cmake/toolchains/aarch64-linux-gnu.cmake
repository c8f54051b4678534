# Little-endian 64-bit ARM.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GORV_CROSS_TRIPLE aarch64-linux-gnu)
set(GORV_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
