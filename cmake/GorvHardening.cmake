# Hardening of the library, as distributions build their own: each flag
# where the compiler (and, for fortify, the C library) supports it, checked
# here. Where the packager's own flags (CFLAGS, CXXFLAGS, LDFLAGS) already
# choose a feature, theirs stand and ours are left out: a flag given twice
# would override theirs or, for _FORTIFY_SOURCE, be a redefinition.
#
# Sets GORV_HARDEN_COMPILE and GORV_HARDEN_LINK (options for the library),
# and GORV_HARDEN_EXPECT: what the library check then finds in the built
# library (stack-protector, fortify, relro, now, noexecstack, and the first
# instruction of every export: entry=endbr64|endbr32|bti), and how strong:
# stack-protector-strong wherever the compiler has it and the packager does
# not ask for less; fortify-highest where the level is ours to choose (the
# highest this C library has), not the packager's.
option(GORV_HARDEN "Build the library hardened: stack protector, fortify, RELRO, BIND_NOW, CET/BTI" ON)

set(GORV_HARDEN_COMPILE)
set(GORV_HARDEN_LINK)
set(GORV_HARDEN_EXPECT)
if(NOT GORV_HARDEN)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

set(_gorv_theirs "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}")
set(_gorv_their_links "${CMAKE_SHARED_LINKER_FLAGS}")

# A compile flag of ours unless the packager's flags match `theirs`; `what`
# goes into GORV_HARDEN_EXPECT when either side enables the feature
# (`enables`: their flags that turn it on).
function(_gorv_compile_flag flag theirs enables what)
  string(MAKE_C_IDENTIFIER "GORV_HAVE${flag}" _var)
  if(_gorv_theirs MATCHES "${theirs}")
    if(what AND _gorv_theirs MATCHES "${enables}")
      list(APPEND GORV_HARDEN_EXPECT ${what})
    endif()
  else()
    # -Werror: a flag the compiler only warns about ("not supported for
    # this target": the stack protector on hppa and alpha, stack clash
    # protection where the stack grows upward) is not taken.
    set(CMAKE_REQUIRED_FLAGS -Werror)
    check_cxx_compiler_flag(${flag} ${_var})
    unset(CMAKE_REQUIRED_FLAGS)
    if(${_var})
      list(APPEND GORV_HARDEN_COMPILE ${flag})
      if(what)
        list(APPEND GORV_HARDEN_EXPECT ${what})
      endif()
    endif()
  endif()
  set(GORV_HARDEN_COMPILE ${GORV_HARDEN_COMPILE} PARENT_SCOPE)
  set(GORV_HARDEN_EXPECT ${GORV_HARDEN_EXPECT} PARENT_SCOPE)
endfunction()

_gorv_compile_flag(-fstack-protector-strong "-f(no-)?stack-protector"
                   "-fstack-protector(-strong|-all)?( |$)" stack-protector)
# How strong, asked of the compiler, not of the flag added above: the check
# then fails for a build that adds a weaker one.
if(_gorv_theirs MATCHES "-fstack-protector-(strong|all)( |$)")
  list(APPEND GORV_HARDEN_EXPECT stack-protector-strong)
elseif(NOT _gorv_theirs MATCHES "-f(no-)?stack-protector")
  set(CMAKE_REQUIRED_FLAGS -Werror)
  check_cxx_compiler_flag(-fstack-protector-strong GORV_HAVE_STACK_PROTECTOR_STRONG)
  unset(CMAKE_REQUIRED_FLAGS)
  if(GORV_HAVE_STACK_PROTECTOR_STRONG)
    list(APPEND GORV_HARDEN_EXPECT stack-protector-strong)
  endif()
endif()
_gorv_compile_flag(-fstack-clash-protection "-f(no-)?stack-clash-protection" "" "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  # By processor, not pointer size: x32 has 4-byte pointers and 64-bit code.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    set(_gorv_entry entry=endbr32)
  else()
    set(_gorv_entry entry=endbr64)
  endif()
  _gorv_compile_flag(-fcf-protection=full "-fcf-protection" "-fcf-protection(=full|=branch)?( |$)"
                     ${_gorv_entry})
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  _gorv_compile_flag(-mbranch-protection=standard "-mbranch-protection"
                     "-mbranch-protection=(standard|bti)" entry=bti)
endif()

# _FORTIFY_SOURCE at the highest level this C library has (3, else 2;
# musl has none), unless the packager or the compiler itself defines it.
# It needs optimisation, so unoptimised builds go without.
if(_gorv_theirs MATCHES "_FORTIFY_SOURCE=[1-9]")
  list(APPEND GORV_HARDEN_EXPECT fortify)
elseif(NOT _gorv_theirs MATCHES "_FORTIFY_SOURCE")
  check_cxx_source_compiles("#ifdef _FORTIFY_SOURCE
#error predefined
#endif
int main() { return 0; }" GORV_FORTIFY_NOT_PREDEFINED)
  if(NOT GORV_FORTIFY_NOT_PREDEFINED)
    # The compiler's own (-fhardened, or a compiler built to fortify by
    # default): expected where it takes effect in this build, which the C
    # library's headers say.
    string(TOUPPER "${CMAKE_BUILD_TYPE}" _gorv_config)
    set(CMAKE_REQUIRED_FLAGS "${CMAKE_CXX_FLAGS_${_gorv_config}}")
    check_cxx_source_compiles("#include <stdio.h>
#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < 1
#error not fortified
#endif
int main() { return 0; }" GORV_FORTIFIED_BY_COMPILER)
    unset(CMAKE_REQUIRED_FLAGS)
    if(GORV_FORTIFIED_BY_COMPILER)
      list(APPEND GORV_HARDEN_EXPECT fortify)
    endif()
  else()
    foreach(_gorv_level 3 2)
      set(CMAKE_REQUIRED_FLAGS -O2)
      set(CMAKE_REQUIRED_DEFINITIONS -D_FORTIFY_SOURCE=${_gorv_level})
      check_cxx_source_compiles("#include <stdio.h>
#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < ${_gorv_level}
#error no such level here
#endif
int main() { return 0; }" GORV_HAVE_FORTIFY_${_gorv_level})
      unset(CMAKE_REQUIRED_FLAGS)
      unset(CMAKE_REQUIRED_DEFINITIONS)
      if(GORV_HAVE_FORTIFY_${_gorv_level})
        # The module defines _FORTIFY_SOURCE itself where the compiler
        # optimises, so the build type's name does not matter.
        list(APPEND GORV_HARDEN_COMPILE -DGORV_FORTIFY_LEVEL=${_gorv_level})
        # Expected where this build's flags optimise, as asked of the
        # compiler (a multi-configuration generator: of none but the
        # common flags).
        string(TOUPPER "${CMAKE_BUILD_TYPE}" _gorv_config)
        string(MAKE_C_IDENTIFIER "GORV_OPTIMISES_${_gorv_config}" _gorv_optimises)
        set(CMAKE_REQUIRED_FLAGS "${CMAKE_CXX_FLAGS_${_gorv_config}}")
        check_cxx_source_compiles("#ifndef __OPTIMIZE__
#error not optimised
#endif
int main() { return 0; }" ${_gorv_optimises})
        unset(CMAKE_REQUIRED_FLAGS)
        if(${_gorv_optimises})
          list(APPEND GORV_HARDEN_EXPECT fortify fortify-highest)
        endif()
        break()
      endif()
    endforeach()
  endif()
endif()

# Linked as a C program: a toolchain that try-compiles static libraries
# (no C++ runtime for its C library) would hand the flag to the archiver.
set(_gorv_try_type ${CMAKE_TRY_COMPILE_TARGET_TYPE})
set(CMAKE_TRY_COMPILE_TARGET_TYPE EXECUTABLE)
foreach(_gorv_z relro now noexecstack)
  if(_gorv_their_links MATCHES "-z[, ]*${_gorv_z}")
    list(APPEND GORV_HARDEN_EXPECT ${_gorv_z})
  else()
    check_linker_flag(C "LINKER:-z,${_gorv_z}" GORV_HAVE_Z_${_gorv_z})
    if(GORV_HAVE_Z_${_gorv_z})
      list(APPEND GORV_HARDEN_LINK "LINKER:-z,${_gorv_z}")
      list(APPEND GORV_HARDEN_EXPECT ${_gorv_z})
    endif()
  endif()
endforeach()
set(CMAKE_TRY_COMPILE_TARGET_TYPE ${_gorv_try_type})
message(STATUS "gorv: hardening: ${GORV_HARDEN_EXPECT}")
