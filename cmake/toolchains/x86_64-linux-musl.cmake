# x86-64 against the machine's musl (Debian's musl-tools) instead of glibc,
# run natively.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GORV_CROSS_TRIPLE x86_64-linux-gnu)
set(GORV_MUSL_TRIPLET x86_64-linux-musl)
set(GORV_CROSS_NATIVE ON)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
