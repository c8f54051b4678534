# Little-endian 32-bit x86, run natively: the x86-64 kernel's own 32-bit
# system-call layer, through the cross sysroot's loader (qemu-user would
# hide faults that only a real 32-bit kernel interface shows).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(GORV_CROSS_TRIPLE i686-linux-gnu)
set(GORV_CROSS_MULTIARCH i386-linux-gnu)
set(GORV_CROSS_NATIVE ON)
set(GORV_CROSS_EMULATOR /usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path /usr/i686-linux-gnu/lib)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
