# Cross-build for the host's own platform: 32-bit x86 Windows in the MSVC C++ ABI, with clang's
# MSVC target and lld-link, and no Windows SDK: libc++'s headers, Wine's C-runtime and Windows
# headers, import libraries made from the .def lists in msvc/imports/, and the few runtime pieces
# that a program expects of the SDK's static libraries written in msvc/runtime/ (msvc/ says what
# each piece is for). The DLLs use the C runtime of Visual C++ 2015 and later (ucrtbase.dll,
# vcruntime140.dll). The tests run under 32-bit Wine.
#
# A real MSVC build differs only in the compiler (cl or clang-cl) and the libraries it links: the
# SDK's import libraries and its C runtime's static part in place of msvc/imports/ and
# msvc/runtime/.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_RC_COMPILER llvm-rc-14)
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)

# The compiler's checks build static libraries: a program would need the runtime built below.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The project builds the runtime pieces and the import libraries (cmake/msvc/) and links every
# binary with them.
set(TEXTURE_MSVC_RUNTIME ON)

set(wine_headers /usr/include/wine/wine)
# libc++'s wrappers first, then the compatibility headers that complete the C library's, then
# the C library's and the Windows headers. libc++ is used without the vcruntime headers, which
# only the SDK has: its own std::exception and std::type_info, and its out-of-line parts come
# from msvc/runtime/ (through default visibility: nothing of the C++ library is imported).
# The Windows headers' WCHAR is wchar_t, as in the SDK. Thread-safe statics need the thread-local
# storage that the SDK's start-up code sets up. SSE2 scalar arithmetic, never x87, for every
# rounding to single precision.
string(JOIN " " CMAKE_CXX_FLAGS_INIT
  "-isystem /usr/lib/llvm-14/include/c++/v1"
  "-isystem ${CMAKE_CURRENT_LIST_DIR}/msvc/include"
  "-isystem ${wine_headers}/msvcrt"
  "-isystem ${wine_headers}/windows"
  -D_LIBCPP_NO_VCRUNTIME
  -D_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS
  -DWINE_UNICODE_NATIVE
  -fno-threadsafe-statics
  -msse2 -mfpmath=sse)
set(CMAKE_RC_FLAGS_INIT "-I ${wine_headers}/windows")
# Nothing but what the project names: the objects ask for the SDK's default libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Xlinker /nodefaultlib")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Xlinker /nodefaultlib")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
