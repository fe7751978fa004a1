# Installs the build into a fresh prefix, checks that the installed tree carries nothing of the
# test seam, then builds and runs the consumer project against it twice: through the CMake
# package, and with the compiler flags that pkg-config gives after the consumer's own -std.
# pkg-config is checked for a private prefix and for a /usr install staged with DESTDIR; and the
# installed headers must refuse a standard below C++17. The module's install component holds
# none of the host's files.
# Arguments: BUILD_DIR, SOURCE_DIR (this folder), WORK_DIR, GENERATOR, CXX, CXX_ID, TOOLCHAIN (the
# build's toolchain file, may be empty), NM, READELF and PKG_CONFIG (either may be empty). For a
# build against a host installed apart (ORVIK5_TEXTURE_HOST=installed): HOST_INCLUDE_DIR and
# HOST_LIBRARY_DIR, its folders, and HOST_PACKAGE_DIR, its CMake package's folder (empty for an
# SDK folder without one). Without them the host is the bundled one, installed with the module.
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)

# The module's install component, and in a build against an installed host the whole install,
# hold no file of the host's.
set(module_prefix "${WORK_DIR}/module_component")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${module_prefix}"
  --component texture COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
set(module_prefixes "${module_prefix}")
if(HOST_LIBRARY_DIR)
  list(APPEND module_prefixes "${prefix}")
endif()
foreach(root IN LISTS module_prefixes)
  file(GLOB_RECURSE module_files RELATIVE "${root}" "${root}/*")
  if(NOT module_files)
    message(FATAL_ERROR "nothing installed under ${root}")
  endif()
  foreach(file IN LISTS module_files)
    if(file MATCHES "orvik5[^_]|orvik5$|/orvik5/")
      message(FATAL_ERROR "the module's install holds a host file: ${root}/${file}")
    endif()
  endforeach()
endforeach()

# No test header, and no installed header that includes one.
file(GLOB_RECURSE headers "${prefix}/include/*")
foreach(header IN LISTS headers)
  file(STRINGS "${header}" seam_lines REGEX "seam")
  if(header MATCHES "seam" OR seam_lines)
    message(FATAL_ERROR "installed header mentions the test seam: ${header}: ${seam_lines}")
  endif()
endforeach()
# No test symbol in an installed library.
file(GLOB_RECURSE libraries "${prefix}/lib*/*.so*")
if(NOT libraries)
  message(FATAL_ERROR "no library installed under ${prefix}")
endif()
foreach(library IN LISTS libraries)
  execute_process(COMMAND "${NM}" -DC "${library}" OUTPUT_VARIABLE symbols
    COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^\n]*(seam|hooks)[^\n]*" seam_symbols "${symbols}")
  if(seam_symbols)
    message(FATAL_ERROR "${library} exports test symbols: ${seam_symbols}")
  endif()
endforeach()

# The host's exported targets carry what the headers need: orvik5::headers, which orvik5::host
# links and orvik5::texture through it, has the language standard and GCC's -fcheck-new. An SDK
# folder has no package: the consumer's compile command below shows what the module's package
# gives in its place.
if(NOT HOST_LIBRARY_DIR)
  file(GLOB_RECURSE host_targets_files "${prefix}/*/orvik5Targets.cmake")
  if(NOT host_targets_files)
    message(FATAL_ERROR "the host's CMake package is not installed under ${prefix}")
  endif()
  get_filename_component(HOST_PACKAGE_DIR "${host_targets_files}" DIRECTORY)
endif()
if(HOST_PACKAGE_DIR)
  file(READ "${HOST_PACKAGE_DIR}/orvik5Targets.cmake" targets)
  string(REGEX MATCH "set_target_properties\\(orvik5::headers PROPERTIES[^)]*\\)" headers
    "${targets}")
  if(NOT headers MATCHES "INTERFACE_COMPILE_FEATURES \"cxx_std_17\"" OR
     NOT headers MATCHES "-fcheck-new")
    message(FATAL_ERROR "orvik5::headers must carry cxx_std_17 and -fcheck-new:\n${targets}")
  endif()
endif()

# The licence travels with the installed tree.
if(NOT EXISTS "${prefix}/share/doc/orvik5_texture/LICENSE")
  message(FATAL_ERROR "LICENSE is not installed")
endif()

# Through the CMake package; the host's, where it was installed apart, is found as a user finds it.
set(host_package "")
if(HOST_LIBRARY_DIR AND HOST_PACKAGE_DIR)
  set(host_package "-Dorvik5_DIR=${HOST_PACKAGE_DIR}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" ${host_package}
  -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}"
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/build"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND "${WORK_DIR}/build/consumer" COMMAND_ERROR_IS_FATAL ANY)
if(CXX_ID STREQUAL "GNU")
  file(READ "${WORK_DIR}/build/compile_commands.json" commands)
  if(NOT commands MATCHES "-fcheck-new")
    message(FATAL_ERROR "the consumer is compiled without -fcheck-new:\n${commands}")
  endif()
endif()

# Each installed header refuses a standard below C++17, and says so.
set(host_include "")
if(HOST_INCLUDE_DIR)
  set(host_include "-I${HOST_INCLUDE_DIR}")
endif()
file(GLOB_RECURSE headers RELATIVE "${prefix}/include" "${prefix}/include/*.h")
foreach(header IN LISTS headers)
  file(WRITE "${WORK_DIR}/old_standard.cpp" "#include <${header}>\n")
  execute_process(COMMAND "${CXX}" -std=c++14 -fsyntax-only "-I${prefix}/include" ${host_include}
    "${WORK_DIR}/old_standard.cpp"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0 OR NOT output MATCHES "need C\\+\\+17 or later")
    message(FATAL_ERROR "${header} under C++14 does not refuse it:\n${output}")
  endif()
endforeach()

# Through pkg-config, with nothing but its flags.
if(NOT PKG_CONFIG)
  message(STATUS "pkg-config not found: the consumer is built through the CMake package only")
  return()
endif()

# Checks the pkg-config file installed under ROOT (the staging folder, or empty) + PREFIX: it names
# PREFIX itself and no run-time path. Builds the consumer with its flags, after a -std of the
# consumer's own, and runs it. `flags` gets what `pkg-config --cflags --libs` prints for it.
function(orvik5_texture_check_pkg_config name root prefix)
  file(GLOB_RECURSE pc_files "${root}${prefix}/*/orvik5_texture.pc")
  if(NOT pc_files)
    message(FATAL_ERROR "orvik5_texture.pc is not installed under ${root}${prefix}")
  endif()
  list(GET pc_files 0 pc_file)
  file(STRINGS "${pc_file}" prefix_line REGEX "^prefix=")
  if(NOT prefix_line STREQUAL "prefix=${prefix}")
    message(FATAL_ERROR "${pc_file}: ${prefix_line}, but the files were installed under ${prefix}")
  endif()
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  # This package and the host's, not the system's.
  set(pc_path "${pc_dir}")
  if(HOST_PACKAGE_DIR AND HOST_LIBRARY_DIR)
    string(APPEND pc_path ":${HOST_LIBRARY_DIR}/pkgconfig")
  endif()
  set(ENV{PKG_CONFIG_PATH} "${pc_path}")
  set(ENV{PKG_CONFIG_LIBDIR} "${pc_path}")
  execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs orvik5_texture
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "${name}: pkg-config --cflags --libs orvik5_texture: ${flags}")
  if(flags MATCHES "rpath|RPATH|pcfiledir|\\.\\.")
    message(FATAL_ERROR "${name}: the flags carry a run-time or relative path: ${flags}")
  endif()
  set(flags "${flags}" PARENT_SCOPE)
  if(root)
    # The staged tree, as a cross build's sysroot; kept -I and -L of the system's folders then
    # point into it.
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "${root}")
    set(ENV{PKG_CONFIG_ALLOW_SYSTEM_CFLAGS} 1)
    set(ENV{PKG_CONFIG_ALLOW_SYSTEM_LIBS} 1)
    execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs orvik5_texture
      OUTPUT_VARIABLE build_flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    unset(ENV{PKG_CONFIG_SYSROOT_DIR})
    unset(ENV{PKG_CONFIG_ALLOW_SYSTEM_CFLAGS})
    unset(ENV{PKG_CONFIG_ALLOW_SYSTEM_LIBS})
  else()
    set(build_flags "${flags}")
  endif()
  separate_arguments(build_flags UNIX_COMMAND "${build_flags}")
  # The consumer's own standard, given first, must survive the package's flags.
  set(program "${WORK_DIR}/consumer_pc_${name}")
  execute_process(COMMAND "${CXX}" -std=c++20 -DORVIK5_TEXTURE_CONSUMER_STANDARD=202002L
    "${SOURCE_DIR}/consumer.cpp" -o "${program}" ${build_flags}
    COMMAND_ERROR_IS_FATAL ANY)
  if(READELF)
    execute_process(COMMAND "${READELF}" -d "${program}" OUTPUT_VARIABLE dynamic
      COMMAND_ERROR_IS_FATAL ANY)
    if(dynamic MATCHES "R(UN)?PATH")
      message(FATAL_ERROR "${name}: the consumer has a run-time path:\n${dynamic}")
    endif()
  endif()
  # With no run-time path of its own, the consumer finds the libraries as the loader is told.
  string(REGEX REPLACE "/pkgconfig$" "" lib_dir "${pc_dir}")
  if(HOST_LIBRARY_DIR)
    string(APPEND lib_dir ":${HOST_LIBRARY_DIR}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${lib_dir}" "${program}"
    COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# A private prefix: its -I and -L stay.
orvik5_texture_check_pkg_config(private "" "${prefix}")
if(NOT flags MATCHES "-I${prefix}/" OR NOT flags MATCHES "-L${prefix}/")
  message(FATAL_ERROR "private prefix: the flags must name ${prefix}: ${flags}")
endif()

# A /usr install, staged with DESTDIR as a package build stages it: pkg-config drops the system's
# -I and -L, so that the flags name no folder at all. Only where the host is installed with the
# module: one installed apart keeps its own folders.
if(HOST_LIBRARY_DIR)
  return()
endif()
set(stage "${WORK_DIR}/stage")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${stage}"
  "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
orvik5_texture_check_pkg_config(usr "${stage}" /usr)
if(flags MATCHES "-I|-L")
  message(FATAL_ERROR "/usr: the flags name a system folder: ${flags}")
endif()

