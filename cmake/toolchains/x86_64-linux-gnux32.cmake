# x32: x86-64 code with 32-bit pointers, 64-bit registers and 64-bit time.
# Built and its library checked, not run: it needs a kernel with x32 system
# calls (CONFIG_X86_X32_ABI), which Debian's kernels leave off by default.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GORV_CROSS_TRIPLE x86_64-linux-gnux32)
if(NOT DEFINED GORV_CROSS_NO_RUN)
  set(GORV_CROSS_NO_RUN "this kernel has no x32 system calls")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
