# Configures, builds and runs the add_subdirectory consumer (subdirectory/), then installs it into
# a fresh prefix, three ways:
#   1. as it comes: the library, not being the top-level project, adds no install rules, so only
#      the parent's own files land there;
#   2. with ORVIK5_TEXTURE_INSTALL=ON: the shared module, and the bundled host, install what the
#      program runs with, and nothing that would take the place of the parent's libtexture.a for
#      -ltexture;
#   3. with BUILD_SHARED_LIBS=OFF, and ORVIK5_TEXTURE_INSTALL off again: the program links the
#      module's static archive, and the bundled host's, whose symbols are hidden; only the
#      parent's own files are installed, and with ORVIK5_TEXTURE_INSTALL=ON still no file of the
#      library.
# The installed program must run in 2 and 3. The library's own sources must compile without
# -Werror (the parent's warnings are the parent's to judge), and the build must make no testing
# build.
# Arguments: ORVIK5_TEXTURE_SOURCE_DIR, SOURCE_DIR (subdirectory/), WORK_DIR, GENERATOR, CXX,
# TOOLCHAIN (the build's toolchain file, may be empty), READELF (may be empty). For a library built
# against a host installed apart: HOST_SDK, its SDK folder, or HOST_PACKAGE_DIR, its CMake package's
# folder; and HOST_LIBRARY_DIR, where an installed program finds it.
file(REMOVE_RECURSE "${WORK_DIR}")
set(host_arguments "")
if(HOST_SDK)
  set(host_arguments -DORVIK5_TEXTURE_HOST=installed "-DORVIK5_ROOT=${HOST_SDK}")
elseif(HOST_PACKAGE_DIR)
  set(host_arguments -DORVIK5_TEXTURE_HOST=installed "-Dorvik5_DIR=${HOST_PACKAGE_DIR}")
endif()
set(build "${WORK_DIR}/build")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}"
  -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_COMPILER=${CXX}"
  "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" ${host_arguments}
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "-DORVIK5_TEXTURE_SOURCE_DIR=${ORVIK5_TEXTURE_SOURCE_DIR}"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)

# No -Werror (nor -Werror=...) in any compile command, but for what the parent's user asked for in
# CMAKE_CXX_FLAGS (a package build's CXXFLAGS from the environment bring -Werror=format-security).
file(STRINGS "${build}/CMakeCache.txt" parent_flags REGEX "^CMAKE_CXX_FLAGS:STRING=")
string(REGEX REPLACE "^CMAKE_CXX_FLAGS:STRING=" "" parent_flags "${parent_flags}")
file(READ "${build}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
if(count EQUAL 0)
  message(FATAL_ERROR "no compile commands in ${build}")
endif()
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON command GET "${commands}" ${i} command)
  if(parent_flags)
    string(REPLACE " ${parent_flags} " " " command "${command}")
  endif()
  if(command MATCHES "(^| )-Werror")
    string(JSON file GET "${commands}" ${i} file)
    message(FATAL_ERROR "${file} is compiled with -Werror: ${command}")
  endif()
endforeach()

# Builds, runs the program in the build tree, installs into `prefix` and lists what landed there
# (relative paths) in `installed`.
function(orvik5_texture_build_and_install prefix)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}"
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  string(REGEX MATCHALL "warning:" warnings "${output}")
  list(LENGTH warnings warning_count)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the parent's build failed:\n${output}")
  endif()
  message(STATUS "built with the parent's extra warnings: ${warning_count} warnings")
  execute_process(COMMAND "${build}/consumer" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build}" --prefix "${prefix}"
    COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  file(GLOB_RECURSE files RELATIVE "${prefix}" "${prefix}/*")
  message(STATUS "installed under ${prefix}: ${files}")
  set(installed "${files}" PARENT_SCOPE)
endfunction()

# The installed program runs, finding the libraries beside it, and the host delivered apart where
# it is installed.
function(orvik5_texture_run_installed prefix)
  set(path "")
  if(HOST_LIBRARY_DIR)
    set(path "LD_LIBRARY_PATH=${HOST_LIBRARY_DIR}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${path} "${prefix}/bin/consumer"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the installed program under ${prefix} fails (${result}):\n${output}")
  endif()
endfunction()

# The files of the library that the program runs with: the module's shared library and the bundled
# host's, under their SONAMEs and full versions.
set(runtime_pattern "^lib/lib(texture|orvik5)\\.so\\.5(\\.[0-9]+)*$")
set(parent_files bin/consumer lib/libtexture.a)

# 1. As it comes.
orvik5_texture_build_and_install("${WORK_DIR}/prefix")
if(NOT installed STREQUAL parent_files)
  message(FATAL_ERROR "added with add_subdirectory, the library installs files: ${installed}")
endif()

# The testing builds go to a testing/ folder of their own: there is none.
file(GLOB_RECURSE testing_files "${build}/*/testing/*")
if(testing_files)
  message(FATAL_ERROR "the parent's build made testing files: ${testing_files}")
endif()

# 2. The shared module installed beside the program.
execute_process(COMMAND "${CMAKE_COMMAND}" -DORVIK5_TEXTURE_INSTALL=ON "${build}"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
orvik5_texture_build_and_install("${WORK_DIR}/prefix_shared")
list(REMOVE_ITEM installed ${parent_files})
set(module_runtime "${installed}")
list(FILTER module_runtime INCLUDE REGEX "${runtime_pattern}")
list(FILTER installed EXCLUDE REGEX "${runtime_pattern}")
if(installed OR NOT module_runtime MATCHES "libtexture")
  message(FATAL_ERROR
    "with ORVIK5_TEXTURE_INSTALL, a parent gets the module's runtime files and no "
    "others: ${module_runtime}; beside them ${installed}")
endif()
orvik5_texture_run_installed("${WORK_DIR}/prefix_shared")
# -ltexture from the prefix still finds the parent's own library.
file(WRITE "${WORK_DIR}/link_parent.cpp"
  "int parent_texture_answer();\nint main() { return parent_texture_answer() == 42 ? 0 : 1; }\n")
execute_process(COMMAND "${CXX}" "${WORK_DIR}/link_parent.cpp" -o "${WORK_DIR}/link_parent"
  "-L${WORK_DIR}/prefix_shared/lib" -ltexture
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "-ltexture no longer finds the parent's libtexture.a:\n${output}")
endif()

# 3. The static archives linked into the program, installed by the parent's own rules alone: the
# program starts with the libraries beside it (with an installed host, that host) and nothing else.
execute_process(COMMAND "${CMAKE_COMMAND}" -DBUILD_SHARED_LIBS=OFF -DORVIK5_TEXTURE_INSTALL=OFF
  "${build}"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
orvik5_texture_build_and_install("${WORK_DIR}/prefix_static")
if(NOT installed STREQUAL parent_files)
  message(FATAL_ERROR "with the static archives, a parent gets the files ${installed}; "
    "expected ${parent_files}")
endif()
orvik5_texture_run_installed("${WORK_DIR}/prefix_static")
execute_process(COMMAND "${CMAKE_COMMAND}" -DORVIK5_TEXTURE_INSTALL=ON "${build}"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
orvik5_texture_build_and_install("${WORK_DIR}/prefix_static_install")
if(NOT installed STREQUAL parent_files)
  message(FATAL_ERROR
    "with the static archives and ORVIK5_TEXTURE_INSTALL, a parent gets the files "
    "${installed}; expected ${parent_files}")
endif()
# The archives' definitions, the operations the shared libraries export among them, are hidden:
# a parent's shared library that links the archives exports none of them. `expected` matches a
# symbol that the archive must define.
function(orvik5_texture_check_hidden archive expected)
  execute_process(COMMAND "${READELF}" -sW "${archive}" OUTPUT_VARIABLE symbols
    COMMAND_ERROR_IS_FATAL ANY)
  # Num: Value Size Type Bind Vis Ndx Name; defined (Ndx not UND), bound globally or weakly.
  string(REGEX MATCHALL "[^\n]* (GLOBAL|WEAK) +[A-Z]+ +[0-9]+ [^\n]*" defined "${symbols}")
  set(visible "${defined}")
  list(FILTER visible EXCLUDE REGEX " HIDDEN ")
  # The vtable and type information of a host class that the host's headers define inline (its
  # intermediate base), emitted wherever the class is used: with a host installed apart, the
  # host's, shared with the host's own copy by the loader as in any program that includes its
  # headers. Not the module's.
  set(host_classes "${visible}")
  list(FILTER host_classes INCLUDE REGEX " WEAK +DEFAULT +[0-9]+ _ZT[VIS][0-9]+OV_[A-Za-z_]+$")
  list(FILTER host_classes EXCLUDE REGEX "_Image_Texture")
  if(host_classes)
    list(REMOVE_ITEM visible ${host_classes})
  endif()
  list(FILTER defined INCLUDE REGEX "${expected}")
  if(visible OR NOT defined)
    message(FATAL_ERROR "the static archive ${archive} defines symbols that are not hidden: "
      "${visible}\n(or none that match ${expected}: ${defined})")
  endif()
endfunction()
# The host's archive is the bundled host's; an installed host stays the shared library it was
# delivered as.
set(archives liborvik5_texture.a OV_Simple_Image_Texture)
if(NOT HOST_SDK AND NOT HOST_PACKAGE_DIR)
  list(APPEND archives liborvik5.a OV_Object)
endif()
while(archives)
  list(POP_FRONT archives name expected)
  file(GLOB_RECURSE archive "${build}/*/${name}")
  if(NOT archive)
    message(FATAL_ERROR "no static archive ${name} in ${build}")
  endif()
  if(READELF)
    orvik5_texture_check_hidden("${archive}" "${expected}")
  endif()
endwhile()
