# Shared part of the musl toolchains: Debian's cross compilers for
# GORV_CROSS_TRIPLE building against Debian's musl for GORV_MUSL_ARCH
# (triplet GORV_MUSL_TRIPLET), unpacked into a root under the tree's build
# folder the first time (fetch-musl.sh; nothing on the machine changes).
# C builds and links through the musl package's specs file; the library
# links as C, with libgcc static. C++ compiles against musl's headers (the
# module includes only C headers); there is no C++ runtime for musl, so the
# project's own C++ programs are left out. Programs run under qemu-user
# (GORV_CROSS_QEMU) with the root as its prefix, or, where the machine runs
# the target natively (GORV_CROSS_NATIVE), through musl's loader itself
# (GORV_MUSL_LOADER).
set(CMAKE_SYSTEM_NAME Linux)
get_filename_component(GORV_MUSL_ROOT "${CMAKE_CURRENT_LIST_DIR}/../../build/musl-root/${GORV_MUSL_ARCH}"
                       ABSOLUTE)
find_program(GORV_MUSL_CC ${GORV_CROSS_TRIPLE}-gcc)
find_program(GORV_MUSL_CXX ${GORV_CROSS_TRIPLE}-g++)
if(NOT GORV_MUSL_CC OR NOT GORV_MUSL_CXX)
  message(FATAL_ERROR "musl for ${GORV_MUSL_ARCH} builds with Debian's cross compiler, which is "
                      "missing: apt-get install g++-${GORV_CROSS_TRIPLE}")
endif()
if(NOT EXISTS "${GORV_MUSL_ROOT}/complete")
  message(STATUS "gorv: fetching Debian's musl for ${GORV_MUSL_ARCH} into ${GORV_MUSL_ROOT}")
  execute_process(COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/fetch-musl.sh" ${GORV_MUSL_ARCH}
                          ${GORV_MUSL_TRIPLET} "${GORV_MUSL_ROOT}"
                  RESULT_VARIABLE _gorv_fetched)
  if(NOT _gorv_fetched EQUAL 0)
    message(FATAL_ERROR
      "musl for ${GORV_MUSL_ARCH} is missing and could not be fetched (apt-get, dpkg-deb and "
      "Debian's package servers are needed once). To provide it by hand: fetch the packages "
      "musl:${GORV_MUSL_ARCH} and musl-dev:${GORV_MUSL_ARCH} (apt-get download, with the "
      "architecture added to apt), unpack both with dpkg-deb -x into ${GORV_MUSL_ROOT}, and run "
      "cmake/toolchains/fetch-musl.sh ${GORV_MUSL_ARCH} ${GORV_MUSL_TRIPLET} ${GORV_MUSL_ROOT} "
      "for its specs file")
  endif()
endif()
set(CMAKE_C_COMPILER ${GORV_MUSL_CC})
set(CMAKE_CXX_COMPILER ${GORV_MUSL_CXX})
set(CMAKE_C_FLAGS_INIT "-specs=${GORV_MUSL_ROOT}/musl-gcc.specs")
execute_process(COMMAND ${GORV_MUSL_CC} -print-file-name=include OUTPUT_VARIABLE _gorv_gcc_include
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc -isystem ${GORV_MUSL_ROOT}/usr/include/${GORV_MUSL_TRIPLET} -isystem ${_gorv_gcc_include}")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(GORV_NO_CXX_RUNTIME ON)
# Libraries, headers and packages from the musl root only: never the
# machine's own.
set(CMAKE_FIND_ROOT_PATH "${GORV_MUSL_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(GORV_CROSS_NATIVE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${GORV_MUSL_ROOT}/lib/${GORV_MUSL_LOADER}")
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GORV_CROSS_QEMU} -L "${GORV_MUSL_ROOT}")
endif()
