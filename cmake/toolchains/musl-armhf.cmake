# 32-bit ARM hard-float against musl: the glibc host's toolchain with Debian's musl as its root.
set(GORV_MUSL_ARCH armhf)
set(GORV_MUSL_TRIPLET arm-linux-musleabihf)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-gnueabihf.cmake)
