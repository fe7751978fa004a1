# The module's project's compile settings: the language standard, the warnings and the
# floating-point options of the project's own code, and the runtime pieces of the MSVC-ABI build.
# The host's project has its own (host/cmake/HostCompileOptions.cmake); the module's passes it the
# warning settings when it adds it.

# The project's own code is C++17 without extensions. Users get the standard from the exported
# targets (cxx_std_17), not from these.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR AND NOT CMAKE_BUILD_TYPE AND
   NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# The project's own code, not what it builds from elsewhere, is held to these warnings; under
# ORVIK5_TEXTURE_WERROR they are errors.
# clang-cl is clang with cl's options: it takes the MSVC branches.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND
   NOT CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
  set(ORVIK5_TEXTURE_GNU_OPTIONS ON)
else()
  set(ORVIK5_TEXTURE_GNU_OPTIONS OFF)
endif()
add_library(orvik5_texture_warnings INTERFACE)
if(ORVIK5_TEXTURE_GNU_OPTIONS)
  target_compile_options(orvik5_texture_warnings INTERFACE -Wall -Wextra -Wpedantic
    $<$<BOOL:${ORVIK5_TEXTURE_WERROR}>:-Werror>)
elseif(MSVC)
  target_compile_options(orvik5_texture_warnings INTERFACE /W4
    $<$<BOOL:${ORVIK5_TEXTURE_WERROR}>:/WX>)
endif()
# The module's own sources (not the tests, the demo or the benchmarks) also keep clean of implicit
# conversions and shadowed names, and so do the host's, which it passes the setting to; CI's plain
# and clang-16 builds check it.
option(ORVIK5_TEXTURE_STRICT_WARNINGS
  "Also -Wconversion -Wsign-conversion -Wshadow for the module's and the host's own sources" OFF)
add_library(orvik5_texture_strict_warnings INTERFACE)
if(ORVIK5_TEXTURE_GNU_OPTIONS AND ORVIK5_TEXTURE_STRICT_WARNINGS)
  target_compile_options(orvik5_texture_strict_warnings INTERFACE -Wconversion -Wsign-conversion
    -Wshadow)
endif()

# Code whose roundings must follow the current rounding mode, each operation rounded once to its
# own precision. On 32-bit x86 that is SSE2's scalar arithmetic: the x87 computes in extended
# precision and rounds again on storing (the texel lookup refuses to compile under it).
# cl's /fp:strict, like -frounding-math, keeps every rounding under the current rounding mode.
add_library(orvik5_texture_exact_float INTERFACE)
if(ORVIK5_TEXTURE_GNU_OPTIONS)
  target_compile_options(orvik5_texture_exact_float INTERFACE -frounding-math -fno-math-errno)
elseif(MSVC)
  target_compile_options(orvik5_texture_exact_float INTERFACE /fp:strict)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND
   CMAKE_SYSTEM_PROCESSOR MATCHES "^([iI][3-6]86|[xX]86|x86_64|AMD64|amd64)$")
  if(ORVIK5_TEXTURE_GNU_OPTIONS)
    target_compile_options(orvik5_texture_exact_float INTERFACE -msse2 -mfpmath=sse)
  elseif(MSVC)
    target_compile_options(orvik5_texture_exact_float INTERFACE /arch:SSE2)
  endif()
endif()

include(GNUInstallDirs)

if(WIN32)
  # Executables find their DLLs beside them.
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
endif()

# 32-bit Windows in the MSVC ABI without the Windows SDK (cmake/i686-windows-msvc.cmake): every
# binary links the import libraries and runtime pieces of platform/msvc/.
if(ORVIK5_TEXTURE_MSVC_RUNTIME)
  set(MSVC_ABI_WARNINGS orvik5_texture_warnings)
  add_subdirectory("${MSVC_ABI_RUNTIME_DIR}" "${PROJECT_BINARY_DIR}/msvc_runtime")
  link_libraries("$<BUILD_INTERFACE:msvc_abi_runtime>")
endif()
