// Whether the memcheck build's tests really run under valgrind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

#if defined(ORVIK5_TEXTURE_UNDER_MEMCHECK)
// The memcheck build runs the unit tests under valgrind; this one fails if the runner does not.
TEST(Memcheck, TheTestsRunUnderValgrind) {
  const char* const preload = std::getenv("LD_PRELOAD");
  EXPECT_TRUE(preload && std::strstr(preload, "vgpreload")) << "not under valgrind";
}
#endif

}  // namespace
