# 32-bit ARM hard-float against musl, checked under qemu-user with the musl root as its prefix.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(GORV_CROSS_TRIPLE arm-linux-gnueabihf)
set(GORV_MUSL_ARCH armhf)
set(GORV_MUSL_TRIPLET arm-linux-musleabihf)
set(GORV_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-musl.cmake)
