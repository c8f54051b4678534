# Shared part of the cross toolchains: Debian's cross compilers for
# GORV_CROSS_TRIPLE, the target's root, and GORV_CROSS_EMULATOR to run
# target programs (tests included) on the build machine: qemu-user by
# default, or the target's own loader where the kernel runs the target
# natively. The root is the cross sysroot, or, where the toolchain names a
# musl triplet (GORV_MUSL_TRIPLET), musl instead of glibc: Debian's musl for
# GORV_MUSL_ARCH, unpacked into a root under the tree's build folder the
# first time (fetch-musl.sh; nothing on the machine changes), or without
# GORV_MUSL_ARCH the machine's own musl-tools.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${GORV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${GORV_CROSS_TRIPLE}-g++)
if(NOT DEFINED GORV_MUSL_TRIPLET)
  set(GORV_CROSS_ROOT /usr/${GORV_CROSS_TRIPLE})
  set(CMAKE_FIND_ROOT_PATH ${GORV_CROSS_ROOT})
  # The target's multiarch folder (lib/<triplet> under /usr, as Debian
  # installs libraries): the compiler's triple unless the toolchain names
  # another.
  if(NOT DEFINED GORV_CROSS_MULTIARCH)
    set(GORV_CROSS_MULTIARCH ${GORV_CROSS_TRIPLE})
  endif()
  set(CMAKE_LIBRARY_ARCHITECTURE ${GORV_CROSS_MULTIARCH})
elseif(DEFINED GORV_MUSL_ARCH)
  get_filename_component(GORV_CROSS_ROOT "${CMAKE_CURRENT_LIST_DIR}/../../build/musl-root/${GORV_MUSL_ARCH}"
                         ABSOLUTE)
  find_program(GORV_MUSL_CC ${GORV_CROSS_TRIPLE}-gcc)
  find_program(GORV_MUSL_CXX ${GORV_CROSS_TRIPLE}-g++)
  if(NOT GORV_MUSL_CC OR NOT GORV_MUSL_CXX)
    message(FATAL_ERROR "musl for ${GORV_MUSL_ARCH} builds with Debian's cross compiler, which is "
                        "missing: apt-get install g++-${GORV_CROSS_TRIPLE}")
  endif()
  if(NOT EXISTS "${GORV_CROSS_ROOT}/complete")
    message(STATUS "gorv: fetching Debian's musl for ${GORV_MUSL_ARCH} into ${GORV_CROSS_ROOT}")
    execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/fetch-musl.sh" ${GORV_MUSL_ARCH}
                            ${GORV_MUSL_TRIPLET} "${GORV_CROSS_ROOT}"
                    RESULT_VARIABLE _gorv_fetched)
    if(NOT _gorv_fetched EQUAL 0)
      message(FATAL_ERROR
        "musl for ${GORV_MUSL_ARCH} is missing and could not be fetched (apt-get, dpkg-deb and "
        "Debian's package servers are needed once). To provide it by hand: fetch the packages "
        "musl:${GORV_MUSL_ARCH} and musl-dev:${GORV_MUSL_ARCH} (apt-get download, with the "
        "architecture added to apt), unpack both with dpkg-deb -x into ${GORV_CROSS_ROOT}, and run "
        "cmake/toolchains/fetch-musl.sh ${GORV_MUSL_ARCH} ${GORV_MUSL_TRIPLET} ${GORV_CROSS_ROOT} "
        "for its specs file")
    endif()
  endif()
  # C builds and links through the musl package's specs file; the library
  # links as C, with libgcc static.
  set(CMAKE_C_FLAGS_INIT "-specs=${GORV_CROSS_ROOT}/musl-gcc.specs ${GORV_MUSL_C_FLAGS}")
  set(_gorv_musl_include "${GORV_CROSS_ROOT}/usr/include/${GORV_MUSL_TRIPLET}")
  # Libraries, headers and packages from the musl root only: never the
  # machine's own.
  set(CMAKE_FIND_ROOT_PATH "${GORV_CROSS_ROOT}")
  if(GORV_CROSS_NATIVE)
    set(GORV_CROSS_EMULATOR "${GORV_CROSS_ROOT}/lib/${GORV_MUSL_LOADER}")
  else()
    unset(GORV_CROSS_EMULATOR)
  endif()
else()
  # The machine's musl: C through musl-tools' wrapper and the specs file it
  # passes; programs run natively through its loader.
  set(CMAKE_C_COMPILER musl-gcc)
  set(_gorv_musl_include /usr/include/${GORV_MUSL_TRIPLET})
  set(CMAKE_FIND_ROOT_PATH /usr/lib/${GORV_MUSL_TRIPLET} ${_gorv_musl_include})
endif()
if(DEFINED GORV_MUSL_TRIPLET)
  # C++ compiles against musl's headers instead of glibc's (the module
  # includes only C headers). A C++ test program cannot link without a C++
  # runtime built for musl, and there is none: programs of the project's own
  # that need one are left out.
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include OUTPUT_VARIABLE _gorv_gcc_include
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(CMAKE_CXX_FLAGS_INIT "-nostdinc -isystem ${_gorv_musl_include} -isystem ${_gorv_gcc_include}")
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  set(GORV_NO_CXX_RUNTIME ON)
endif()
# Build tools from the build machine; libraries, headers and packages
# (find_package) only from the target's root, so a build machine's own copy
# of a package is never picked for the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# GORV_CROSS_NO_RUN, where set, says why target programs cannot run here:
# the library is then built and checked, and the self-check not run. A
# target the machine runs natively without a loader of its own needs no
# emulator.
if(DEFINED GORV_CROSS_NO_RUN OR (GORV_CROSS_NATIVE AND NOT DEFINED GORV_CROSS_EMULATOR))
  return()
endif()
if(NOT DEFINED GORV_CROSS_EMULATOR)
  set(GORV_CROSS_EMULATOR ${GORV_CROSS_QEMU} -L "${GORV_CROSS_ROOT}")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${GORV_CROSS_EMULATOR})
