# Cross build for Windows with mingw-w64, 32-bit (i686) or 64-bit (x86-64): the triple chooses.
# How the tests run is cmake/Testing.cmake's.
#
#   -DREADERS_MINGW_TRIPLE=i686-w64-mingw32     the win32 preset: 32-bit DLLs and programs
#   -DREADERS_MINGW_TRIPLE=x86_64-w64-mingw32   the win64 preset: 64-bit DLLs and programs
#
# The posix thread variant of the compiler is used: in GCC 12 the win32 variant has no
# std::thread or std::mutex, which tests may use. Its one extra runtime, winpthread, is linked
# statically like libgcc and libstdc++, so that every program and DLL imports system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)

# CMake reads this file again for each compiler check, in a project of its own: the triple goes
# with it there.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES READERS_MINGW_TRIPLE)
if(READERS_MINGW_TRIPLE STREQUAL "i686-w64-mingw32")
  set(CMAKE_SYSTEM_PROCESSOR x86)
  set(_readers_debian_arch i686)
elseif(READERS_MINGW_TRIPLE STREQUAL "x86_64-w64-mingw32")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  set(_readers_debian_arch x86-64)
else()
  message(FATAL_ERROR "toolchain-mingw-w64.cmake: READERS_MINGW_TRIPLE is '${READERS_MINGW_TRIPLE}'; "
    "set it to i686-w64-mingw32 (win32) or x86_64-w64-mingw32 (win64), as the presets do.")
endif()

find_program(READERS_MINGW_CC NAMES ${READERS_MINGW_TRIPLE}-gcc-posix)
find_program(READERS_MINGW_CXX NAMES ${READERS_MINGW_TRIPLE}-g++-posix)
if(NOT READERS_MINGW_CC OR NOT READERS_MINGW_CXX)
  message(FATAL_ERROR
    "The mingw-w64 cross compiler (${READERS_MINGW_TRIPLE}-gcc-posix, -g++-posix) was not found. "
    "Install Debian's g++-mingw-w64-${_readers_debian_arch} (scripts/test.sh does it).")
endif()
set(CMAKE_C_COMPILER ${READERS_MINGW_CC})
set(CMAKE_CXX_COMPILER ${READERS_MINGW_CXX})

find_program(READERS_MINGW_WINDRES NAMES ${READERS_MINGW_TRIPLE}-windres)
if(NOT READERS_MINGW_WINDRES)
  message(FATAL_ERROR "${READERS_MINGW_TRIPLE}-windres was not found. "
    "Install Debian's binutils-mingw-w64-${_readers_debian_arch}.")
endif()
set(CMAKE_RC_COMPILER ${READERS_MINGW_WINDRES})

# The IDL compiler, for the type libraries. Missing is not fatal here; whoever runs it checks.
find_program(WIDL NAMES ${READERS_MINGW_TRIPLE}-widl widl
  DOC "IDL compiler for the type libraries (Debian's mingw-w64-tools)")

# Headers and libraries come from the target's root only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${READERS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Runtimes linked in, so that nothing but system DLLs is imported. -static makes the linker
# take libwinpthread.a (the posix variant's libstdc++ needs it) instead of its import library;
# the system libraries (kernel32, ole32, ...) exist only as import libraries, so they stay DLLs.
set(_readers_static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_readers_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_readers_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_readers_static_runtime}")
