// Reads the version record back from the loaded texture module: its VERSIONINFO resource on
// Windows, its .note.package ELF note elsewhere.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace texture_demo {

struct Module_Version {
  std::string path;                                          // the library it was read from
  std::vector<std::pair<std::string, std::string>> entries;  // key, value, in the record's order
  std::string error;                                         // empty when the record was read
};

// The record of the texture module loaded into this process.
Module_Version read_module_version();

}  // namespace texture_demo
