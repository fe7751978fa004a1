# Cross-build for the host's own platform: 32-bit x86 Windows in the MSVC C++ ABI, with clang-cl
# (clang under cl's command line: it defines _MSC_VER and not __GNUC__, and takes cl's options)
# and lld-link, and no Windows SDK: libc++'s headers, Wine's C-runtime and Windows headers,
# import libraries made from the .def lists in platform/msvc/imports/, and the few runtime pieces
# that a program expects of the SDK's static libraries written in platform/msvc/runtime/
# (platform/msvc/ says what each piece is for). The DLLs use the C runtime of Visual C++ 2015 and
# later (ucrtbase.dll, vcruntime140.dll). The tests run under 32-bit Wine.
#
# A real MSVC build differs only in the headers and libraries: the compiler's and the SDK's
# headers, and the SDK's import libraries and its C runtime's static part, in place of
# platform/msvc/.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR X86)

set(CMAKE_CXX_COMPILER clang-cl-14)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link-14)
set(CMAKE_RC_COMPILER llvm-rc-14)
set(CMAKE_MT llvm-mt-14)
set(CMAKE_AR llvm-lib-14)

# The compiler's checks build static libraries: a program would need the runtime built below.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

get_filename_component(platform_dir "${CMAKE_CURRENT_LIST_DIR}/../platform/msvc" ABSOLUTE)
# The project builds the runtime pieces and the import libraries (MSVC_ABI_RUNTIME_DIR) and links
# every binary with them: the module's project, and the host's built alone.
set(ORVIK5_TEXTURE_MSVC_RUNTIME ON)
set(MSVC_ABI_RUNTIME_DIR "${platform_dir}")
# The compile commands, for the check that no GNU-only construct is left in the project's lines
# (tests/msvc/gnu_tokens.py).
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

set(wine_headers /usr/include/wine/wine)
# cl's options. libc++'s wrappers first, then the compatibility headers that complete the C
# library's, then the C library's and the Windows headers, all as system headers (/imsvc). libc++
# is used without the vcruntime headers, which only the SDK has: its own std::exception and
# std::type_info, and its out-of-line parts come from platform/msvc/runtime/ (through default
# visibility: nothing of the C++ library is imported). The Windows headers' WCHAR is wchar_t, as
# in the SDK. Thread-safe statics need the thread-local storage that the SDK's start-up code sets
# up (/Zc:threadSafeInit-), and so does the cookie of the buffer security checks (/GS-). C++ exceptions, with extern "C" functions that never throw (/EHsc).
# SSE2 scalar arithmetic, never x87, for every rounding to single precision (/arch:SSE2); the
# language standard (/std:c++17), the warnings (/W4 /WX) and the rounding (/fp:strict) come from
# the project's targets.
string(JOIN " " CMAKE_CXX_FLAGS_INIT
  "/imsvc /usr/lib/llvm-14/include/c++/v1"
  "/imsvc ${platform_dir}/include"
  "/imsvc ${wine_headers}/msvcrt"
  "/imsvc ${wine_headers}/windows"
  /D_LIBCPP_NO_VCRUNTIME
  /D_LIBCPP_DISABLE_VISIBILITY_ANNOTATIONS
  /DWINE_UNICODE_NATIVE
  /Zc:threadSafeInit-
  /GS-
  /EHsc
  /arch:SSE2)
set(CMAKE_RC_FLAGS_INIT "-I ${wine_headers}/windows")
# Nothing but what the project names: the objects ask for the SDK's default libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "/nodefaultlib")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "/nodefaultlib")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
