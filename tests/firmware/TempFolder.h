// A folder of its own for one test, removed with everything in it when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace digin::test {

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "digin-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  std::string File(std::string_view Name) const { return (FPath / Name).string(); }

  // Writes Content as the file Name (bytes as they stand, no line-end translation).
  std::string Write(std::string_view Name, std::string_view Content) const {
    const std::string path = File(Name);
    std::ofstream out(path, std::ios::binary);
    out.write(Content.data(), static_cast<std::streamsize>(Content.size()));
    return path;
  }

 private:
  std::filesystem::path FPath;
};

}  // namespace digin::test
