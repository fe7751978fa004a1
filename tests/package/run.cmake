# Installs the build into a fresh prefix, checks that the installed tree carries nothing of the
# test seam, then builds and runs the consumer project against it twice: through the CMake
# package, and with the compiler flags that pkg-config gives after the consumer's own -std.
# Arguments: BUILD_DIR, SOURCE_DIR (this folder), WORK_DIR, GENERATOR, CXX, TOOLCHAIN (the
# build's toolchain file, may be empty), NM, PKG_CONFIG (may be empty).
file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)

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

# The exported targets carry what the headers need: orvik5::headers, which orvik5::host links and
# orvik5::texture through it, has the language standard and GCC's -fcheck-new.
file(GLOB_RECURSE targets_files "${prefix}/*/orvik5_textureTargets.cmake")
file(READ "${targets_files}" targets)
string(REGEX MATCH "set_target_properties\\(orvik5::headers PROPERTIES[^)]*\\)" headers "${targets}")
if(NOT headers MATCHES "INTERFACE_COMPILE_FEATURES \"cxx_std_17\"" OR
   NOT headers MATCHES "-fcheck-new")
  message(FATAL_ERROR "orvik5::headers must carry cxx_std_17 and -fcheck-new:\n${targets}")
endif()

# The licence travels with the installed tree.
if(NOT EXISTS "${prefix}/share/doc/orvik5_texture/LICENSE")
  message(FATAL_ERROR "LICENSE is not installed")
endif()

# Through the CMake package.
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build"
  -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/build"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND "${WORK_DIR}/build/consumer" COMMAND_ERROR_IS_FATAL ANY)

# Through pkg-config, with nothing but its flags.
if(NOT PKG_CONFIG)
  message(STATUS "pkg-config not found: the consumer is built through the CMake package only")
  return()
endif()
file(GLOB_RECURSE pc_files "${prefix}/*/orvik5_texture.pc")
if(NOT pc_files)
  message(FATAL_ERROR "orvik5_texture.pc is not installed")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs orvik5_texture
  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(flags UNIX_COMMAND "${flags}")
# The consumer's own standard, given first, must survive the package's flags.
execute_process(COMMAND "${CXX}" -std=c++20 -DTEXTURE_CONSUMER_STANDARD=202002L
  "${SOURCE_DIR}/consumer.cpp" -o "${WORK_DIR}/consumer_pc" ${flags}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${WORK_DIR}/consumer_pc" COMMAND_ERROR_IS_FATAL ANY)
