# Configures, builds and runs the add_subdirectory consumer (subdirectory/), then installs it into
# a fresh prefix: the library, not being the top-level project, adds no install rules, so nothing
# lands there.
# Arguments: TEXTURE_SOURCE_DIR, SOURCE_DIR (subdirectory/), WORK_DIR, GENERATOR, CXX, TOOLCHAIN
# (the build's toolchain file, may be empty).
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/build"
  -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_COMPILER=${CXX}"
  "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}"
  "-DTEXTURE_SOURCE_DIR=${TEXTURE_SOURCE_DIR}"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/build"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND "${WORK_DIR}/build/consumer" COMMAND_ERROR_IS_FATAL ANY)

set(prefix "${WORK_DIR}/prefix")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${WORK_DIR}/build" --prefix "${prefix}"
  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
file(GLOB_RECURSE installed "${prefix}/*")
if(installed)
  message(FATAL_ERROR "the library installs files when added with add_subdirectory: ${installed}")
endif()
