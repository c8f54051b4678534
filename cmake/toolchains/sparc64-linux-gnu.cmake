# Big-endian 64-bit SPARC (strict alignment).
set(CMAKE_SYSTEM_PROCESSOR sparc64)
set(GORV_CROSS_TRIPLE sparc64-linux-gnu)
set(GORV_CROSS_QEMU qemu-sparc64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
