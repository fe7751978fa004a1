// A small test runner for the MSVC-ABI build, whose runtime has no GoogleTest: named cases in
// groups, checks that report where they failed and what was compared, and a closing summary.
//
//   TEST_CASE(slots, type) {
//     CHECK(data != nullptr);
//     CHECK_EQ(type_code, 1u);
//   }
//
// `orvik5_texture_msvc_abi_test [GROUP...]` runs the cases of the groups named (all when none is)
// and ends with the line "N passed, N failed"; its status is 1 when a case failed or a group name
// is unknown.
#pragma once

#include <cstdint>

namespace abi_test {

using Case_Function = void (*)();

// Registers a case; TEST_CASE does it from a static object.
struct Case_Registration {
  Case_Registration(const char* group, const char* name, Case_Function run);
};

// The outcome of one check: false fails the running case and prints the file, the line, what was
// checked and the context (below).
bool check(bool ok, const char* file, int line, const char* what);
bool check_equal(std::uint64_t actual, std::uint64_t expected, const char* file, int line,
                 const char* actual_text, const char* expected_text);

// What the failures of the running case print beside their line, until the next call: the table
// row being checked, say. printf's format.
void context(const char* format, ...);
// A line of the running case's output, printed whatever the outcome: the figures at each step.
void note(const char* format, ...);

// Runs the cases of the groups named in argv[1...], or all; returns the program's status.
int run(int argc, char** argv);

}  // namespace abi_test

#define TEST_CASE(group, name)                                                              \
  static void group##_##name();                                                             \
  static const ::abi_test::Case_Registration group##_##name##_registration(#group, #name,   \
                                                                           group##_##name); \
  static void group##_##name()

#define CHECK(condition) ::abi_test::check(bool(condition), __FILE__, __LINE__, #condition)
#define CHECK_EQ(actual, expected)                                                            \
  ::abi_test::check_equal(std::uint64_t(actual), std::uint64_t(expected), __FILE__, __LINE__, \
                          #actual, #expected)
