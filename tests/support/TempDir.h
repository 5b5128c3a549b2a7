// A fresh temporary folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace digin::test {

// Owns its folder from construction to destruction. Copying is deleted because the first copy to
// go would remove the folder under the other.
class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "digin-test-XXXXXX").string();
    // mkdtemp creates the folder and replaces the X's inside pattern itself, so pattern holds the
    // real name only after this call.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    FPath = pattern;
  }
  ~TTempDir() {
    std::error_code ec;
    // The error_code overload reports a failure instead of throwing, which a destructor must not
    // do.
    std::filesystem::remove_all(FPath, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  // The name should be relative: joining an absolute path discards FPath.
  std::string operator/(const std::string& name) const { return (FPath / name).string(); }
  std::string File(std::string_view name) const { return (FPath / name).string(); }

  // Writes the bytes as they stand (no line-end translation) as file `name`; its path.
  std::string Write(std::string_view name, std::string_view content) const {
    const std::string path = File(name);
    // The stream closes on return, so the caller finds the content flushed.
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }

 private:
  std::filesystem::path FPath;
};

// A file that cannot be opened gives an empty string, just like an empty file.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteWholeFile(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

}  // namespace digin::test
