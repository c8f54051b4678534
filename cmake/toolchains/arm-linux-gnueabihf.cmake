# Little-endian 32-bit target.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(GORV_CROSS_TRIPLE arm-linux-gnueabihf)
set(GORV_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
