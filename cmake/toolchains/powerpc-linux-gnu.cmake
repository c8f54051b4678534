# Big-endian 32-bit PowerPC.
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(GORV_CROSS_TRIPLE powerpc-linux-gnu)
set(GORV_CROSS_QEMU qemu-ppc)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
