// Symbol export for the stand-in host library, and the language standard that every public header
// of the host and of the texture module needs: each of them includes this one.
#pragma once

// MSVC keeps __cplusplus at 199711L unless given /Zc:__cplusplus; _MSVC_LANG has its standard.
#if (defined(_MSVC_LANG) && _MSVC_LANG < 201703L) || (!defined(_MSVC_LANG) && __cplusplus < 201703L)
#error "the orvik5 and texture headers need C++17 or later (-std=c++17, /std:c++17)"
#endif

// ORVIK5_API marks what the host library exports, one operation or object at a time: in the MSVC
// ABI a class is never imported whole, which would import its inline members, its base templates'
// members and its vftable too, none of which the host documents. ORVIK5_CLASS shares a class's
// vtable and type information between the host and the modules where the C++ ABI is Itanium's
// (ELF, and mingw-w64 on Windows), which keeps them with the library that defines the class's
// first non-inline virtual function; in the MSVC ABI each binary has its own.
//
// ORVIK5_STATIC (the stand-in host as a static archive in a parent's program, whose CMake target
// gives its users the definition) exports and imports nothing: the host becomes part of the
// binary that links it, and its symbols stay hidden there.
#if defined(ORVIK5_STATIC)
#define ORVIK5_API
#define ORVIK5_CLASS
#elif defined(_WIN32)
#if defined(ORVIK5_BUILDING_HOST)
#define ORVIK5_API __declspec(dllexport)
#else
#define ORVIK5_API __declspec(dllimport)
#endif
#if defined(_MSC_VER)
#define ORVIK5_CLASS
#else
#define ORVIK5_CLASS ORVIK5_API
#endif
#else
#define ORVIK5_API __attribute__((visibility("default")))
#define ORVIK5_CLASS __attribute__((visibility("default")))
#endif
