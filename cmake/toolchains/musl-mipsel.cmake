# Little-endian 32-bit MIPS against musl, checked under qemu-user with the musl root as its prefix.
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(GORV_CROSS_TRIPLE mipsel-linux-gnu)
set(GORV_MUSL_ARCH mipsel)
set(GORV_MUSL_TRIPLET mipsel-linux-musl)
set(GORV_CROSS_QEMU qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-musl.cmake)
