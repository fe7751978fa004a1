/*
 * Collects test cases in a fixed table as their static registration objects are constructed, then
 * runs them in turn from main. A failing check marks the running case as failed and prints the
 * place, the context and what was compared; it also returns its outcome, so that a case can stop
 * early. The failure flag and the context text are shared by the whole program, and the runner
 * clears both before each case.
 */
#include "check.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace abi_test {
namespace {

struct Case {
  const char* group;
  const char* name;
  Case_Function run;
};

// Filled by static objects before main: plain storage, which needs no initializer of its own.
Case cases[256];
int case_count = 0;

bool case_failed = false;
char context_text[512] = "";

// A path such as tests/msvc/check.cpp is printed as check.cpp; one without a slash is printed
// whole.
void report_failure(const char* file, int line) {
  case_failed = true;
  const char* const base = strrchr(file, '/');
  printf("  %s:%d: failed", base ? base + 1 : file, line);
  if (context_text[0]) printf(" (%s)", context_text);
  printf("\n");
}

bool named(const char* group, int argc, char** argv) {
  // With no arguments argc is 1, and every group counts as named.
  if (argc < 2) return true;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], group) == 0) return true;
  }
  return false;
}

}  // namespace

Case_Registration::Case_Registration(const char* group, const char* name, Case_Function run) {
  if (case_count == int(sizeof cases / sizeof cases[0])) {
    printf("too many test cases\n");
    return;
  }
  cases[case_count++] = {group, name, run};
}

bool check(bool ok, const char* file, int line, const char* what) {
  if (!ok) {
    report_failure(file, line);
    printf("    expected: %s\n", what);
  }
  return ok;
}

bool check_equal(std::uint64_t actual, std::uint64_t expected, const char* file, int line,
                 const char* actual_text, const char* expected_text) {
  const bool ok = actual == expected;
  if (!ok) {
    report_failure(file, line);
    printf("    %s == %s\n    actual:   %llu (0x%llx)\n    expected: %llu (0x%llx)\n", actual_text,
           expected_text, static_cast<unsigned long long>(actual),
           static_cast<unsigned long long>(actual), static_cast<unsigned long long>(expected),
           static_cast<unsigned long long>(expected));
  }
  return ok;
}

void context(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // Longer text is cut to 511 characters and still terminated.
  vsnprintf(context_text, sizeof context_text, format, arguments);
  va_end(arguments);
}

void note(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  printf("  ");
  vprintf(format, arguments);
  printf("\n");
  va_end(arguments);
}

int run(int argc, char** argv) {
  // Unknown names are refused before the first case runs, so a misspelt group ends with status 1
  // and no partial results.
  for (int i = 1; i < argc; ++i) {
    bool known = false;
    for (int c = 0; c < case_count; ++c) known = known || strcmp(cases[c].group, argv[i]) == 0;
    if (!known) {
      printf("no test group '%s'\n", argv[i]);
      return 1;
    }
  }
  int passed = 0, failed = 0;
  for (int c = 0; c < case_count; ++c) {
    if (!named(cases[c].group, argc, argv)) continue;
    printf("[ RUN      ] %s.%s\n", cases[c].group, cases[c].name);
    case_failed = false;
    context_text[0] = '\0';
    cases[c].run();
    printf("%s %s.%s\n", case_failed ? "[  FAILED  ]" : "[       OK ]", cases[c].group,
           cases[c].name);
    // Counts the case once, however many of its checks failed.
    ++(case_failed ? failed : passed);
  }
  printf("%d passed, %d failed\n", passed, failed);
  fflush(stdout);
  // Zero failures are not enough: a run in which no case passed also returns 1.
  return failed == 0 && passed > 0 ? 0 : 1;
}

}  // namespace abi_test

int main(int argc, char** argv) { return abi_test::run(argc, argv); }
