// Symbol export for the texture module. Only the operations marked TEXTURE_API leave the library;
// everything else, the data classes' destructors, clone and is_simple_image included, is reached
// through the virtual interface.
#pragma once

#if defined(_WIN32)
#if defined(TEXTURE_BUILDING)
#define TEXTURE_API __declspec(dllexport)
#else
#define TEXTURE_API __declspec(dllimport)
#endif
#else
#define TEXTURE_API __attribute__((visibility("default")))
#endif
