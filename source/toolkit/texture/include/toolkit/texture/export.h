// Symbol export for the texture module. Of its functions, only the operations marked
// ORVIK5_TEXTURE_API leave the library; everything else, the data classes' destructors, clone and
// is_simple_image included, is reached through the virtual interface. On ELF platforms the data
// classes' vtables and type information leave it too (ORVIK5_TEXTURE_CLASS), with those of the
// host's inline OV_Numbered_Object, which every binary that builds one defines (ORVIK5_CLASS).
//
// Its compiler-specific spellings are here rather than in the module's compiler.h: a public
// header can include only public headers.
#pragma once

#include "orvik5/export.h"  // the language standard

// ORVIK5_TEXTURE_API marks an exported operation. ORVIK5_TEXTURE_CLASS shares a data class's vtable
// and type information with applications (dynamic_cast, sanitizers) on ELF platforms, where it
// would otherwise export every member; ORVIK5_TEXTURE_LOCAL keeps the members that are reached
// through the virtual interface out of the export table again.
//
// The static archive (ORVIK5_TEXTURE_STATIC, which its CMake target gives its users) exports
// nothing: it becomes part of the program or library that links it, whose exports are its own, and
// its symbols stay hidden there, as the shared library's unlisted ones are.
#if defined(ORVIK5_TEXTURE_STATIC)
#define ORVIK5_TEXTURE_API
#define ORVIK5_TEXTURE_CLASS
#define ORVIK5_TEXTURE_LOCAL
#elif defined(_WIN32)
#if defined(ORVIK5_TEXTURE_BUILDING)
#define ORVIK5_TEXTURE_API __declspec(dllexport)
#else
#define ORVIK5_TEXTURE_API __declspec(dllimport)
#endif
#define ORVIK5_TEXTURE_CLASS
#define ORVIK5_TEXTURE_LOCAL
#else
#define ORVIK5_TEXTURE_API __attribute__((visibility("default")))
#define ORVIK5_TEXTURE_CLASS __attribute__((visibility("default")))
#define ORVIK5_TEXTURE_LOCAL __attribute__((visibility("hidden")))
#endif
