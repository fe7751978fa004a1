// Symbol export for the texture module. Only the operations marked TEXTURE_API leave the library;
// everything else, the data classes' destructors, clone and is_simple_image included, is reached
// through the virtual interface.
#pragma once

#include "orvik5/export.h"  // the language standard

// TEXTURE_API marks an exported operation. TEXTURE_CLASS shares a data class's vtable and type
// information with applications (dynamic_cast, sanitizers) on ELF platforms, where it would
// otherwise export every member; TEXTURE_LOCAL keeps the members that are reached through the
// virtual interface out of the export table again.
#if defined(_WIN32)
#if defined(TEXTURE_BUILDING)
#define TEXTURE_API __declspec(dllexport)
#else
#define TEXTURE_API __declspec(dllimport)
#endif
#define TEXTURE_CLASS
#define TEXTURE_LOCAL
#else
#define TEXTURE_API __attribute__((visibility("default")))
#define TEXTURE_CLASS __attribute__((visibility("default")))
#define TEXTURE_LOCAL __attribute__((visibility("hidden")))
#endif
