# texture.dll's imports and orvik5.dll's exports, read from the release DLLs as the loader reads
# them, against the host's documented interface: the module imports, from orvik5.dll, exactly the
# host operations that it calls or that its vftables name, and ORVIK; from kernel32.dll only the
# two critical-section calls with which it takes the host's locks itself; and otherwise only the
# C++ runtime. The host exports what the module and an application need.
# Arguments: READOBJ (llvm-readobj), MODULE (texture.dll), HOST (orvik5.dll).

# Under their MSVC-decorated names: public (Q), protected (I), virtual (U); __thiscall (E), const
# (B); a class key is V, a struct key U (Orvik_Global is a class).
set(host_operations
  "??2OV_Object@@SAPAXI@Z"  # static OV_Object::operator new(unsigned)
  "??3OV_Object@@SAXPAX@Z"  # static OV_Object::operator delete(void*)
  "??1OV_Object@@UAE@XZ"  # virtual OV_Object::~OV_Object(): undoing a clone
  "??0OV_Texture@@QAE@XZ"  # OV_Texture::OV_Texture()
  "??0OV_Texture_Data@@IAE@XZ"  # OV_Texture_Data::OV_Texture_Data()
  "??1OV_Texture_Data@@UAE@XZ"  # virtual OV_Texture_Data::~OV_Texture_Data()
  "?tile_value@OV_Texture_Data@@QBEMMVOV_Tiling_Mode@@@Z"
  "?tile_parameter@OV_Texture_Data@@QBE?AUOV_Parameter@@ABU2@@Z"
  "?map_value@OV_Texture_Data@@QBEMABUOV_RGBA@@VOV_Channel_Mapping@@@Z"
  "?type@OV_Texture_Data@@UBE?AVOV_Texture_Type@@XZ"  # the host's slots, in the vftables
  "?image@OV_Texture_Data@@UBE?AVOV_Shared_Image@@HH@Z"
  "?is_simple_image@OV_Texture_Data@@UBEEXZ"
  "?ORVIK@@3VOrvik_Global@@A")  # the global object
set(platform_calls EnterCriticalSection LeaveCriticalSection)
# What an application needs beside them: images, the host allocator, locks of its own, and a
# counted object of its own.
set(application_operations
  "?create@OV_Shared_Image_Data@@SA?AVOV_Shared_Image@@HHIPBX@Z"
  "?texel_size@OV_Shared_Image_Data@@SAII@Z"
  "?allocate@orvik5@@YAPAXI@Z"
  "?deallocate@orvik5@@YAXPAX@Z"
  "??0OV_Lock@@QAE@XZ"
  "??1OV_Lock@@QAE@XZ"
  "??0OV_Object@@IAE@XZ")

function(orvik5_texture_read_table option file out)
  execute_process(COMMAND "${READOBJ}" ${option} "${file}"
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${READOBJ} ${option} failed on ${file}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/../check_list.cmake")

# The imports, by DLL: llvm-readobj prints "Name: <dll>" and then one "Symbol: <name> (<hint>)"
# line per import.
orvik5_texture_read_table(--coff-imports "${MODULE}" text)
string(REGEX MATCHALL "(Name|Symbol): [^\n]+" lines "${text}")
set(dlls "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND dlls "${dll}")
    set(imports_${dll} "")
  elseif(line MATCHES "^Symbol: ([^ ]+)")
    list(APPEND imports_${dll} "${CMAKE_MATCH_1}")
  endif()
endforeach()
foreach(dll IN LISTS dlls)
  string(REPLACE ";" " " names "${imports_${dll}}")
  message(STATUS "${MODULE} imports from ${dll}: ${names}")
endforeach()
orvik5_texture_check_equal("texture.dll's imports from orvik5.dll" "${imports_orvik5.dll}" "${host_operations}")
orvik5_texture_check_equal("texture.dll's imports from kernel32.dll" "${imports_kernel32.dll}"
  "${platform_calls}")
set(other_dlls "${dlls}")
list(REMOVE_ITEM other_dlls orvik5.dll kernel32.dll vcruntime140.dll ucrtbase.dll)
if(other_dlls)
  message(SEND_ERROR "texture.dll imports from ${other_dlls}, beside the host, kernel32.dll and "
    "the C and C++ runtime")
endif()

# The host's exports: llvm-readobj prints "Name: <name>" for each.
orvik5_texture_read_table(--coff-exports "${HOST}" text)
string(REGEX MATCHALL "Name: [^\n]+" lines "${text}")
set(exports "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Name: (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(LENGTH exports count)
message(STATUS "${HOST} exports ${count} names")
orvik5_texture_check_equal("orvik5.dll's exports" "${exports}" "${host_operations};${application_operations}")
