// The entry point of a console program: the C runtime's argument vector, the initializers, main,
// the destructors, and exit with main's status.
#include <corecrt_startup.h>
#include <stdlib.h>

#include "start.h"

// The program's main, under its symbol's name: C++ does not let a program call main itself.
extern "C" int program_main(int argc, char** argv) __asm__("_main");

extern "C" void __cdecl mainCRTStartup() {
  _configure_narrow_argv(_crt_argv_unexpanded_arguments);
  msvc_abi::start();
  const int status = program_main(*__p___argc(), *__p___argv());
  msvc_abi::finish();
  exit(status);
}
