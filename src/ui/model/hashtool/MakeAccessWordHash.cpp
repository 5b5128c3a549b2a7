// Build-time tool: writes the header that holds the hash of the super-user access word, so
// that the binaries hold the hash and never the word.
//   digin-access-word-hash WORD HEADER
#include <cstdio>
#include <fstream>
#include <string>

#include "ui/model/AccessWord.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s WORD HEADER\n", argv[0]);
    return 2;
  }
  const std::string hash = digin::HashAccessWord(argv[1]);
  if (hash.empty()) {
    std::fprintf(stderr, "%s: the hash of the access word could not be made\n", argv[0]);
    return 1;
  }
  const std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "// Made by the build (digin-access-word-hash): the super-user access word's hash.\n"
           "#pragma once\n\n"
           "inline constexpr char kSuperUserAccessHash[] = \""
        << hash << "\";\n";
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
