# 32-bit ARM soft-float EABI against musl: the glibc host's
# toolchain with Debian's musl as its root.
set(GORV_MUSL_ARCH armel)
set(GORV_MUSL_TRIPLET arm-linux-musleabi)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-gnueabi.cmake)
