# Little-endian 32-bit ARM, soft-float EABI (Debian armel).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(GORV_CROSS_TRIPLE arm-linux-gnueabi)
set(GORV_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
