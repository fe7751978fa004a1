# orvik5_texture_install_pkg_config(TEMPLATE COMPONENT): installs TEMPLATE, configured, as
# <libdir>/pkgconfig/<name>.pc, where the template is <name>.pc.in. The file names the prefix that
# the install uses (`cmake --install --prefix` may change the configured one), so it is written
# when installing: configured here but for the prefix, which stays a placeholder till then.
# ORVIK5_TEXTURE_PC_PREFIX, ORVIK5_TEXTURE_PC_INCLUDEDIR and ORVIK5_TEXTURE_PC_LIBDIR are the
# template's folders.
function(orvik5_texture_install_pkg_config template component)
  get_filename_component(name "${template}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  set(ORVIK5_TEXTURE_PC_PREFIX "@ORVIK5_TEXTURE_PC_PREFIX@")
  foreach(dir IN ITEMS INCLUDEDIR LIBDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
      set(ORVIK5_TEXTURE_PC_${dir} "${CMAKE_INSTALL_${dir}}")
    else()
      set(ORVIK5_TEXTURE_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  set(pc_template "${CMAKE_CURRENT_BINARY_DIR}/${name}.in")
  set(pc_file "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  configure_file("${template}" "${pc_template}" @ONLY)
  install(CODE "
    get_filename_component(ORVIK5_TEXTURE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    configure_file(\"${pc_template}\" \"${pc_file}\" @ONLY)" COMPONENT ${component})
  install(FILES "${pc_file}" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
    COMPONENT ${component})
endfunction()
