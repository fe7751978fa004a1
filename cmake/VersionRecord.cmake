# Reads source/toolkit/texture/version into ORVIK5_TEXTURE_VERSION_KEYS (in file order) and
# ORVIK5_TEXTURE_VERSION_<Key> for each key.
function(orvik5_texture_read_version_record file)
  file(STRINGS "${file}" lines REGEX "^[A-Za-z]+ = ")
  set(keys "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([A-Za-z]+) = (.*)$" _ "${line}")
    list(APPEND keys "${CMAKE_MATCH_1}")
    set(ORVIK5_TEXTURE_VERSION_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  endforeach()
  foreach(required FileVersion ProductVersion InternalName ModulePlatform ModuleType)
    if(NOT required IN_LIST keys)
      message(FATAL_ERROR "${file}: no ${required}")
    endif()
  endforeach()
  set(ORVIK5_TEXTURE_VERSION_KEYS "${keys}" PARENT_SCOPE)
endfunction()

# Writes the record in the forms the builds need, from the variables above:
#   <dir>/texture_version.rc      Windows VERSIONINFO resource
#   <dir>/package_note.S          ELF .note.package note holding the record as JSON
#   <dir>/version_record.h        the expected record, for tests
function(orvik5_texture_write_version_record dir)
  string(REPLACE "." "," file_commas "${ORVIK5_TEXTURE_VERSION_FileVersion}")
  string(REPLACE "." "," product_commas "${ORVIK5_TEXTURE_VERSION_ProductVersion}")
  set(rc_strings "")
  set(json "{\"type\":\"orvik5-module\",\"name\":\"${ORVIK5_TEXTURE_VERSION_InternalName}\",\"version\":\"${ORVIK5_TEXTURE_VERSION_FileVersion}\"")
  set(header_rows "")
  foreach(key IN LISTS ORVIK5_TEXTURE_VERSION_KEYS)
    set(value "${ORVIK5_TEXTURE_VERSION_${key}}")
    string(APPEND rc_strings "      VALUE \"${key}\", \"${value}\"\n")
    string(APPEND json ",\"${key}\":\"${value}\"")
    string(APPEND header_rows "    {\"${key}\", \"${value}\"},\n")
  endforeach()
  string(APPEND json "}")
  string(REPLACE "\"" "\\\"" json_escaped "${json}")

  file(WRITE "${dir}/texture_version.rc.in" "\
#include <winver.h>
VS_VERSION_INFO VERSIONINFO
FILEVERSION ${file_commas}
PRODUCTVERSION ${product_commas}
FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
FILEFLAGS 0
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_DLL
FILESUBTYPE VFT2_UNKNOWN
BEGIN
  BLOCK \"StringFileInfo\"
  BEGIN
    BLOCK \"040904B0\"
    BEGIN
${rc_strings}    END
  END
  BLOCK \"VarFileInfo\"
  BEGIN
    VALUE \"Translation\", 0x409, 1200
  END
END
")
  file(WRITE "${dir}/package_note.S.in" "\
/* The package-metadata note: owner \"FDO\", type 0xcafe1a7e, a JSON description. */
        .section .note.package,\"a\",@note
        .balign 4
        .long 4
        .long 2f - 1f
        .long 0xcafe1a7e
        .asciz \"FDO\"
1:      .asciz \"${json_escaped}\"
2:      .balign 4
        .section .note.GNU-stack,\"\",@progbits
")
  file(WRITE "${dir}/version_record.h.in" "\
// The module's version record as the build wrote it into the library.
#pragma once

namespace texture_version {
struct Entry {
  const char* key;
  const char* value;
};
inline constexpr Entry record[] = {
${header_rows}};
inline constexpr const char* note_json = \"${json_escaped}\";
}  // namespace texture_version
")
  foreach(name texture_version.rc package_note.S version_record.h)
    configure_file("${dir}/${name}.in" "${dir}/${name}" COPYONLY)
  endforeach()
endfunction()
