// The binary's own start-up and shut-down work (start.cpp), for its entry point.
#pragma once

namespace msvc_abi {

// Runs the binary's C++ initializers, in order.
void start();
// Runs what atexit registered, last first.
void finish();

}  // namespace msvc_abi
