# Configures, builds and runs the add_subdirectory consumer (subdirectory/), then installs it into
# a fresh prefix: the library, not being the top-level project, adds no install rules, so nothing
# lands there. The library's own sources must compile without -Werror (the parent's warnings are
# the parent's to judge), and the build must make no testing build.
# Arguments: TEXTURE_SOURCE_DIR, SOURCE_DIR (subdirectory/), WORK_DIR, GENERATOR, CXX, TOOLCHAIN
# (the build's toolchain file, may be empty).
file(REMOVE_RECURSE "${WORK_DIR}")
set(build "${WORK_DIR}/build")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}"
  -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_COMPILER=${CXX}"
  "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}"
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "-DTEXTURE_SOURCE_DIR=${TEXTURE_SOURCE_DIR}"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)

# No -Werror (nor -Werror=...) in any compile command.
file(READ "${build}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
if(count EQUAL 0)
  message(FATAL_ERROR "no compile commands in ${build}")
endif()
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON command GET "${commands}" ${i} command)
  if(command MATCHES "(^| )-Werror")
    string(JSON file GET "${commands}" ${i} file)
    message(FATAL_ERROR "${file} is compiled with -Werror: ${command}")
  endif()
endforeach()

# The whole build, warnings and all.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}"
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
string(REGEX MATCHALL "warning:" warnings "${output}")
list(LENGTH warnings warning_count)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the parent's build failed:\n${output}")
endif()
message(STATUS "built with the parent's extra warnings: ${warning_count} warnings")
execute_process(COMMAND "${build}/consumer" COMMAND_ERROR_IS_FATAL ANY)

# The testing builds go to a testing/ folder of their own: there is none.
file(GLOB_RECURSE testing_files "${build}/*/testing/*")
if(testing_files)
  message(FATAL_ERROR "the parent's build made testing files: ${testing_files}")
endif()

set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build}" --prefix "${prefix}"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
file(GLOB_RECURSE installed "${prefix}/*")
if(installed)
  message(FATAL_ERROR "the library installs files when added with add_subdirectory: ${installed}")
endif()
