# Cross-compiling for 64-bit Windows with Debian's mingw-w64 compilers of the
# posix thread model (the one with std::thread), linking statically so that
# an .exe needs only Windows' own DLLs.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
#         -DKETTLOR_WIN_DEPS=$(scripts/windows/build-deps | tail -n1) ...
#
# KETTLOR_WIN_DEPS (cache or environment variable) is the prefix that
# scripts/windows/build-deps fills: libraries, headers, CMake packages and
# wx-config are looked for there and in the compilers' own root only, never
# among the build machine's libraries. Tests and other programs CMake runs
# for the target (CTest, gtest_discover_tests, custom commands that run a
# target) start under Wine through scripts/windows/wine-run, with the Wine
# prefix under the build tree (wineprefix, and wineprefix-x11 for programs
# started with a display).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_kettlor_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_kettlor_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_kettlor_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_kettlor_triple}-windres)

if(NOT DEFINED KETTLOR_WIN_DEPS AND DEFINED ENV{KETTLOR_WIN_DEPS})
    set(KETTLOR_WIN_DEPS "$ENV{KETTLOR_WIN_DEPS}")
endif()
set(KETTLOR_WIN_DEPS "${KETTLOR_WIN_DEPS}" CACHE PATH
    "Prefix of the libraries cross-built for Windows (scripts/windows/build-deps)")
if(NOT KETTLOR_WIN_DEPS)
    message(FATAL_ERROR "KETTLOR_WIN_DEPS names no prefix: build it with "
        "`export KETTLOR_WIN_DEPS=$(scripts/windows/build-deps | tail -n1)` (make windows does that)")
endif()
# The checks CMake compiles in scratch projects read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KETTLOR_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${_kettlor_triple})
if(KETTLOR_WIN_DEPS)
    list(APPEND CMAKE_FIND_ROOT_PATH "${KETTLOR_WIN_DEPS}")
    # Build-machine programs stay findable (the mode below), but the
    # prefix's wx-config comes before any on the PATH.
    list(PREPEND CMAKE_PROGRAM_PATH "${KETTLOR_WIN_DEPS}/bin")
    # pkg-config sees the prefix's modules and none of the build machine's.
    set(ENV{PKG_CONFIG_LIBDIR} "${KETTLOR_WIN_DEPS}/lib/pkgconfig")
    unset(ENV{PKG_CONFIG_PATH})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib .dll.a)

# libgcc, libstdc++ and winpthread inside the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

get_filename_component(_kettlor_wine_run "${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_kettlor_wine_run};--default-prefix;${CMAKE_BINARY_DIR}/wineprefix")
