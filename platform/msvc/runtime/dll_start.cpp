// The entry point of a DLL that has static objects: initializers on loading, destructors on
// unloading. A DLL without static objects is linked without an entry point.
#include <windows.h>

#include "start.h"

extern "C" BOOL WINAPI _DllMainCRTStartup(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) orvik5_msvc::start();
  if (reason == DLL_PROCESS_DETACH) orvik5_msvc::finish();
  return TRUE;
}
