# x86-64 against musl instead of glibc, with Debian's musl-tools. C builds
# and links through its musl-gcc wrapper and the specs file it passes; the
# library links as C, so that covers it too. C++ compiles with g++ against
# musl's headers instead of glibc's (the module includes only C headers).
# Programs run natively through musl's loader.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(GORV_CROSS_NATIVE ON)
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER g++)
execute_process(COMMAND gcc -print-file-name=include OUTPUT_VARIABLE _gcc_include
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc -isystem /usr/include/x86_64-linux-musl -isystem ${_gcc_include}")
# A C++ test program cannot link without a C++ runtime built for musl, and
# there is none: programs of the project's own that need one are left out.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(GORV_NO_CXX_RUNTIME ON)
set(CMAKE_FIND_ROOT_PATH /usr/lib/x86_64-linux-musl /usr/include/x86_64-linux-musl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
