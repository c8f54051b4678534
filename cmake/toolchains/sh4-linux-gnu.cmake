# Little-endian 32-bit SuperH (sh4): built and its library checked, not run:
# qemu-sh4 7.2 crashes in the loader for any Debian sh4 program.
set(CMAKE_SYSTEM_PROCESSOR sh4)
set(GORV_CROSS_TRIPLE sh4-linux-gnu)
set(GORV_CROSS_NO_RUN "qemu-sh4 7.2 crashes in the loader for any Debian sh4 program")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
