// The start-up and shut-down work of a binary, as the SDK's static C runtime does it: the C++
// initializers that the compiler places between the sections .CRT$XCA and .CRT$XCZ (the linker
// sorts .CRT$XC* by name), and a table of this binary's own for the functions that atexit
// registers (the destructors of its static objects), run on shut-down in reverse order.
#include "start.h"

#include <corecrt_startup.h>

extern "C" {
// Declared by the SDK's <corecrt_startup.h>; Wine's does not.
_ACRTIMP void __cdecl _initterm(_PVFV* first, _PVFV* last);
}

#pragma section(".CRT$XCA", long, read)
#pragma section(".CRT$XCZ", long, read)
__declspec(allocate(".CRT$XCA")) _PVFV first_initializer = nullptr;
__declspec(allocate(".CRT$XCZ")) _PVFV last_initializer = nullptr;

namespace {
_onexit_table_t exit_table;
}

extern "C" int __cdecl atexit(_PVFV function) {
  return _register_onexit_function(&exit_table, reinterpret_cast<_onexit_t>(function));
}

namespace msvc_abi {

void start() {
  _initialize_onexit_table(&exit_table);
  _initterm(&first_initializer + 1, &last_initializer);
}

void finish() { _execute_onexit_table(&exit_table); }

}  // namespace msvc_abi
