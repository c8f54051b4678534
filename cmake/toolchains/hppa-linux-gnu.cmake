# Big-endian 32-bit PA-RISC (a stack that grows upward).
set(CMAKE_SYSTEM_PROCESSOR hppa)
set(GORV_CROSS_TRIPLE hppa-linux-gnu)
set(GORV_CROSS_QEMU qemu-hppa)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
