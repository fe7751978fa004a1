# The host symbols that the release libtexture.so leaves undefined, against the host's documented
# interface: the host operations that the module calls or that its vtables name, and ORVIK. The
# Itanium C++ ABI keeps a class's vtable and type information with the library that defines its
# first non-inline virtual function, so OV_Object's and OV_Texture_Data's may stay with the host
# too. Every other undefined symbol is the C or C++ runtime's, which carries a version.
# Arguments: NM (nm for the build's target), MODULE (libtexture.so), SIZE_T (the mangling of
# size_t: m for unsigned long, j for unsigned int).

set(host_operations
  "_ZN9OV_ObjectnwE${SIZE_T}"  # static OV_Object::operator new(size_t)
  _ZN9OV_ObjectdlEPv  # static OV_Object::operator delete(void*)
  _ZN9OV_ObjectD2Ev  # OV_Object::~OV_Object(): undoing a clone
  _ZN10OV_TextureC2Ev  # OV_Texture::OV_Texture()
  _ZN15OV_Texture_DataC2Ev  # OV_Texture_Data::OV_Texture_Data()
  _ZN15OV_Texture_DataD2Ev  # OV_Texture_Data::~OV_Texture_Data()
  _ZNK15OV_Texture_Data10tile_valueEf14OV_Tiling_Mode
  _ZNK15OV_Texture_Data14tile_parameterERK12OV_Parameter
  _ZNK15OV_Texture_Data9map_valueERK7OV_RGBA18OV_Channel_Mapping
  _ZNK15OV_Texture_Data5imageEii  # inherited slots; type is overridden by both kinds
  _ZNK15OV_Texture_Data15is_simple_imageEv
  ORVIK)
set(host_class_data _ZTV9OV_Object _ZTI9OV_Object _ZTV15OV_Texture_Data _ZTI15OV_Texture_Data)

execute_process(COMMAND "${NM}" -D --undefined-only "${MODULE}"
  OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()
# "U name" for a strong reference, "w name" for a weak one; a runtime symbol carries "@VERSION".
string(REGEX MATCHALL "[Uw] [^\n]+" lines "${text}")
set(host_symbols "")
foreach(line IN LISTS lines)
  if(line MATCHES "^U ([^@ ]+)$")
    list(APPEND host_symbols "${CMAKE_MATCH_1}")
  endif()
endforeach()
string(REPLACE ";" " " names "${host_symbols}")
message(STATUS "${MODULE} leaves undefined, without a version: ${names}")

include("${CMAKE_CURRENT_LIST_DIR}/check_list.cmake")
set(operations "${host_symbols}")
list(REMOVE_ITEM operations ${host_class_data})
orvik5_texture_check_equal("the module's host symbols" "${operations}" "${host_operations}")
