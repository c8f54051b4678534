# Big-endian 64-bit target.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(GORV_CROSS_TRIPLE s390x-linux-gnu)
set(GORV_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
