# 32-bit x86 against musl: the glibc host's toolchain with Debian's musl as
# its root, run natively through musl's own loader.
set(GORV_MUSL_ARCH i386)
set(GORV_MUSL_TRIPLET i386-linux-musl)
set(GORV_MUSL_LOADER ld-musl-i386.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/i686-linux-gnu.cmake)
