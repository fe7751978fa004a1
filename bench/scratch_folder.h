// A folder of the benchmark's own for the files it writes: made with an unpredictable name and
// exclusively (mkdtemp, mode 0700) in the system's temporary folder, removed with its contents when
// the program ends. A fixed name there could be a link that another user planted.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

// The folder, made on first use; `program` names the folder and the program in a message.
inline const std::filesystem::path& scratch_folder(const char* program) {
  struct Folder {
    std::filesystem::path dir;
    explicit Folder(const char* program) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / (std::string(program) + ".XXXXXX")).string();
      if (!mkdtemp(pattern.data())) {
        std::perror((std::string(program) + ": mkdtemp").c_str());
        std::exit(1);
      }
      dir = pattern;
    }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  };
  static const Folder folder(program);
  return folder.dir;
}

}  // namespace bench
