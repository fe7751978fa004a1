# 32-bit x86 Linux with Debian's cross compiler. The programs run natively on an x86-64 kernel:
# they load the i386 C and C++ runtimes of Debian's multiarch (libc6:i386, libstdc++6:i386), as
# the demo finds libpng, zlib and libdeflate there (libpng-dev:i386, zlib1g-dev:i386,
# libdeflate-dev:i386).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

# Libraries and packages come from the i386 multiarch folders (/usr/lib/i386-linux-gnu), which
# the library architecture selects; the x86-64 ones beside them are never searched.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
