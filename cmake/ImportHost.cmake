# orvik5_texture_import_host(ROOT): the targets orvik5::headers and orvik5::host for a host
# delivered as a plain SDK folder, without CMake files: ROOT/include with the host's headers, and
# ROOT/lib with liborvik5.so, or on Windows ROOT/bin with orvik5.dll and ROOT/lib with its import
# library (orvik5.lib, or liborvik5.dll.a from mingw-w64). The usage requirements are those that the
# host's own CMake package carries (host/CMakeLists.txt): C++17, GCC's -fcheck-new for the host's
# operator new, and the threads library for the host's lock on POSIX systems. Installed with the
# module's CMake package when the module was built against such a folder.
function(orvik5_texture_import_host root)
  get_filename_component(root "${root}" ABSOLUTE)
  if(NOT EXISTS "${root}/include/orvik5/texture.h")
    message(FATAL_ERROR "${root} is not a host SDK folder: no include/orvik5/texture.h")
  endif()
  # The files are looked for by name in the folder alone: a cross build's find_library would look
  # under its sysroot.
  if(WIN32)
    set(location "${root}/bin/orvik5.dll")
    set(implib "")
    foreach(name IN ITEMS orvik5.lib liborvik5.dll.a orvik5.dll.a)
      if(EXISTS "${root}/lib/${name}")
        set(implib "${root}/lib/${name}")
        break()
      endif()
    endforeach()
    if(NOT implib)
      message(FATAL_ERROR "${root}/lib has no import library for orvik5.dll "
        "(orvik5.lib or liborvik5.dll.a)")
    endif()
  else()
    set(location "${root}/lib/${CMAKE_SHARED_LIBRARY_PREFIX}orvik5${CMAKE_SHARED_LIBRARY_SUFFIX}")
  endif()
  if(NOT EXISTS "${location}")
    message(FATAL_ERROR "${root} has no host library: ${location}")
  endif()

  add_library(orvik5::headers INTERFACE IMPORTED)
  target_include_directories(orvik5::headers INTERFACE "${root}/include")
  target_compile_features(orvik5::headers INTERFACE cxx_std_17)
  target_compile_options(orvik5::headers INTERFACE $<$<CXX_COMPILER_ID:GNU>:-fcheck-new>)
  if(NOT WIN32)
    find_package(Threads REQUIRED)
    target_link_libraries(orvik5::headers INTERFACE Threads::Threads)
  endif()

  add_library(orvik5::host SHARED IMPORTED)
  set_target_properties(orvik5::host PROPERTIES IMPORTED_LOCATION "${location}")
  if(WIN32)
    set_target_properties(orvik5::host PROPERTIES IMPORTED_IMPLIB "${implib}")
  endif()
  target_link_libraries(orvik5::host INTERFACE orvik5::headers)
endfunction()
