# 64-bit ARM against musl, checked under qemu-user with the musl root as its prefix.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(GORV_CROSS_TRIPLE aarch64-linux-gnu)
set(GORV_MUSL_ARCH arm64)
set(GORV_MUSL_TRIPLET aarch64-linux-musl)
set(GORV_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-musl.cmake)
