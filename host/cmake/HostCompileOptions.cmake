# The host's compile settings: the language standard, the warnings and the floating-point options
# of its own sources, and, built alone for 32-bit Windows in the MSVC ABI without the Windows SDK,
# the runtime pieces that toolchain names. A project that adds the host sets ORVIK5_WERROR and
# ORVIK5_STRICT_WARNINGS for it; built alone, they are the host's options.

# C++17 without extensions. Users get the standard from orvik5::headers (cxx_std_17).
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR AND NOT CMAKE_BUILD_TYPE AND
   NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# clang-cl is clang with cl's options: it takes the MSVC branches.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND
   NOT CMAKE_CXX_COMPILER_FRONTEND_VARIANT STREQUAL "MSVC")
  set(host_gnu_options ON)
else()
  set(host_gnu_options OFF)
endif()
add_library(orvik5_host_warnings INTERFACE)
if(host_gnu_options)
  target_compile_options(orvik5_host_warnings INTERFACE -Wall -Wextra -Wpedantic
    $<$<BOOL:${ORVIK5_WERROR}>:-Werror>)
  if(ORVIK5_STRICT_WARNINGS)
    target_compile_options(orvik5_host_warnings INTERFACE -Wconversion -Wsign-conversion -Wshadow)
  endif()
elseif(MSVC)
  target_compile_options(orvik5_host_warnings INTERFACE /W4 $<$<BOOL:${ORVIK5_WERROR}>:/WX>)
endif()

# The tiling modes keep their roundings under every rounding mode: each operation rounded once to
# its own precision, under the current mode. On 32-bit x86 that is SSE2's scalar arithmetic, never
# the x87's extended precision.
add_library(orvik5_host_exact_float INTERFACE)
if(host_gnu_options)
  target_compile_options(orvik5_host_exact_float INTERFACE -frounding-math -fno-math-errno)
elseif(MSVC)
  target_compile_options(orvik5_host_exact_float INTERFACE /fp:strict)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND
   CMAKE_SYSTEM_PROCESSOR MATCHES "^([iI][3-6]86|[xX]86|x86_64|AMD64|amd64)$")
  if(host_gnu_options)
    target_compile_options(orvik5_host_exact_float INTERFACE -msse2 -mfpmath=sse)
  elseif(MSVC)
    target_compile_options(orvik5_host_exact_float INTERFACE /arch:SSE2)
  endif()
endif()

include(GNUInstallDirs)

if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  if(WIN32)
    # Executables find their DLLs beside them.
    set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
  endif()
  # The MSVC-ABI toolchain without the Windows SDK names the folder of the import libraries and
  # runtime pieces that every binary links (a project that adds the host has linked them already).
  if(MSVC_ABI_RUNTIME_DIR)
    set(MSVC_ABI_WARNINGS orvik5_host_warnings)
    add_subdirectory("${MSVC_ABI_RUNTIME_DIR}" "${PROJECT_BINARY_DIR}/msvc_runtime")
    link_libraries("$<BUILD_INTERFACE:msvc_abi_runtime>")
  endif()
endif()
