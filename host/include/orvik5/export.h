// Symbol export for the stand-in host library.
#pragma once

#if defined(_WIN32)
#if defined(ORVIK5_BUILDING_HOST)
#define ORVIK5_API __declspec(dllexport)
#else
#define ORVIK5_API __declspec(dllimport)
#endif
#else
#define ORVIK5_API __attribute__((visibility("default")))
#endif
