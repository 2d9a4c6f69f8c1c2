# Cross-compiling for x86-64 Windows with Debian's MinGW-w64 (GCC with POSIX
# threads, so that std::thread is there). Every program is linked statically,
# the C and C++ libraries included: zorvane.exe needs no DLL beside it. The
# tests run under Wine (windows/check.sh), in a prefix inside the build folder.
# On Windows itself (MSYS2's MinGW-w64 shell, as on the hosted runners) the
# build is native, with the shell's own GCC, and the tests run without Wine.
if(NOT CMAKE_HOST_WIN32)
  set(CMAKE_SYSTEM_NAME Windows)
  set(CMAKE_SYSTEM_PROCESSOR x86_64)
  set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
  set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
  set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
  set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# GCC for Windows cannot align its stack to 32 bytes, where AVX2 code may
# keep a vector: the assembler makes every aligned vector move an unaligned one.
set(CMAKE_CXX_FLAGS_INIT -Wa,-muse-unaligned-vector-move)
set(CMAKE_C_FLAGS_INIT -Wa,-muse-unaligned-vector-move)
