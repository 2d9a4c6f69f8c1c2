# Cross-compiling for arm64 Linux with Debian's g++-aarch64-linux-gnu. Every
# program is linked statically, the tests as well as the relay, so that they
# run through qemu-aarch64 without an arm64 dynamic loader or libraries on
# the machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The tests run here under the user-mode emulator; the relay that they start
# runs through binfmt_misc, which linux-arm64/check.sh turns on.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
# CPack's Debian package otherwise takes dpkg's architecture, the build
# machine's.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
