# Shared part of the cross toolchains: Debian's cross compilers for
# GORV_CROSS_TRIPLE, the cross sysroot, and GORV_CROSS_EMULATOR to run
# target programs (tests included) on the build machine: qemu-user by
# default, or the target's own loader where the kernel runs the target
# natively.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${GORV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${GORV_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${GORV_CROSS_TRIPLE})
# The target's multiarch folder (lib/<triplet> under /usr, as Debian installs
# libraries): the compiler's triple unless the toolchain names another.
if(NOT DEFINED GORV_CROSS_MULTIARCH)
  set(GORV_CROSS_MULTIARCH ${GORV_CROSS_TRIPLE})
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${GORV_CROSS_MULTIARCH})
# Build tools from the build machine; libraries, headers and packages
# (find_package) only from the target's root, so a build machine's own copy
# of a package is never picked for the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# GORV_CROSS_NO_RUN, where set, says why target programs cannot run here:
# the library is then built and checked, and the self-check not run.
if(DEFINED GORV_CROSS_NO_RUN)
  return()
endif()
if(NOT DEFINED GORV_CROSS_EMULATOR)
  set(GORV_CROSS_EMULATOR ${GORV_CROSS_QEMU} -L /usr/${GORV_CROSS_TRIPLE})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${GORV_CROSS_EMULATOR})
