// The entry point of a DLL that has static objects: initializers on loading, destructors on
// unloading. A DLL without static objects is linked without an entry point.
#include <windows.h>

#include "start.h"

extern "C" BOOL WINAPI _DllMainCRTStartup(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) msvc_abi::start();
  if (reason == DLL_PROCESS_DETACH) msvc_abi::finish();
  return TRUE;
}
