# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix thread model).
# Use: cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The programs are linked statically, so an .exe needs only the system's DLLs;
# ctest runs the test programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELDRUNE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELDRUNE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELDRUNE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELDRUNE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELDRUNE_MINGW_PREFIX})
# VELDRUNE_WINDEPS names the prefix of the C libraries (SQLite, zlib,
# libxlsxwriter) that scripts/windows-deps.sh builds from Debian's source
# packages: find_package, find_library and pkg-config look there as well.
# pkg-config never answers with the build machine's own libraries.
set(_veldrune_pkgconfig /usr/${VELDRUNE_MINGW_PREFIX}/lib/pkgconfig)
# The compiler checks read this file again in projects of their own: they must
# see the prefix too, or the environment they leave behind would forget it.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELDRUNE_WINDEPS)
if(VELDRUNE_WINDEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VELDRUNE_WINDEPS})
  list(PREPEND _veldrune_pkgconfig ${VELDRUNE_WINDEPS}/lib/pkgconfig)
endif()
string(REPLACE ";" ":" _veldrune_pkgconfig "${_veldrune_pkgconfig}")
set(ENV{PKG_CONFIG_LIBDIR} "${_veldrune_pkgconfig}")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libstdc++/libgcc/winpthread DLLs beside the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A release build's programs without their symbol tables (a third of their size).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Test programs run under Wine (the 64-bit loader).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(VELDRUNE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(VELDRUNE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VELDRUNE_WINE})
  endif()
endif()

# Neither Qt nor Google Benchmark exist for MinGW here.
set(VELDRUNE_DESKTOP OFF CACHE BOOL "Build the Qt 6 desktop program" FORCE)
set(VELDRUNE_BENCH OFF CACHE BOOL "Build the benchmarks" FORCE)
