# 32-bit x86 against musl, run natively through musl's own loader (the
# x86-64 kernel's 32-bit system-call layer, as the glibc i686 host).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(GORV_CROSS_TRIPLE i686-linux-gnu)
set(GORV_MUSL_ARCH i386)
set(GORV_MUSL_TRIPLET i386-linux-musl)
set(GORV_CROSS_NATIVE ON)
set(GORV_MUSL_LOADER ld-musl-i386.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/debian-musl.cmake)
