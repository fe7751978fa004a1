// The one scheme for the names of parameterised tests' cases: words run together, each begun in
// capitals, as GoogleTest's own names are (they keep underscores for its separators). A table row
// or a rounding mode named in words, "grey_alpha8" or "to_nearest", is "GreyAlpha8" or
// "ToNearest" in a test's name.
#pragma once

#include <cctype>
#include <string>

namespace texture_test {

inline std::string parameter_name(const std::string& words) {
  std::string out;
  bool start = true;
  for (const char c : words) {
    if (c == '_') {
      start = true;
      continue;
    }
    out += start ? char(std::toupper(static_cast<unsigned char>(c))) : c;
    start = false;
  }
  return out;
}

}  // namespace texture_test
