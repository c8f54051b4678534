# Big-endian 64-bit POWER, ELFv1 (function descriptors).
set(CMAKE_SYSTEM_PROCESSOR ppc64)
set(GORV_CROSS_TRIPLE powerpc64-linux-gnu)
set(GORV_CROSS_QEMU qemu-ppc64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
