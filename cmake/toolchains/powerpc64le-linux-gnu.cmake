# Little-endian 64-bit POWER (Debian ppc64el).
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(GORV_CROSS_TRIPLE powerpc64le-linux-gnu)
set(GORV_CROSS_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
