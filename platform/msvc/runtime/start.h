// The binary's own start-up and shut-down work (start.cpp), for its entry point.
#pragma once

namespace orvik5_msvc {

// Runs the binary's C++ initializers, in order.
void start();
// Runs what atexit registered, last first.
void finish();

}  // namespace orvik5_msvc
