// Helpers shared by the fuzz targets: invariant checks that stop the run, a cursor over
// the input, and an in-memory file for parsers that read by file name.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace digin {

// A broken invariant is a finding: abort so that libFuzzer keeps the input.
inline void FuzzCheck(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

// Reads the input front to back; running out gives zeros and empty texts.
class TFuzzInput {
 public:
  TFuzzInput(const std::uint8_t* data, std::size_t size)
      : FText(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t Byte() {
    if (FText.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(FText.front());
    FText.remove_prefix(1);
    return b;
  }
  // The text up to the next NUL (which is consumed), or the rest.
  std::string_view Field() {
    const auto nul = FText.find('\0');
    const std::string_view field = FText.substr(0, nul);
    FText.remove_prefix(nul == std::string_view::npos ? FText.size() : nul + 1);
    return field;
  }
  std::string_view Rest() const { return FText; }
  bool Empty() const { return FText.empty(); }

 private:
  std::string_view FText;
};

// An anonymous in-memory file, reachable by name through /proc, rewritten per input.
class TFuzzFile {
 public:
  TFuzzFile() : FFd(::memfd_create("digin-fuzz", MFD_CLOEXEC)) {
    FuzzCheck(FFd.Valid(), "memfd_create");
    FPath = "/proc/self/fd/" + std::to_string(FFd.Get());
  }
  void Write(std::string_view bytes) {
    FuzzCheck(::ftruncate(FFd.Get(), 0) == 0, "ftruncate");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(FFd.Get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      FuzzCheck(n > 0, "pwrite");
      done += static_cast<std::size_t>(n);
    }
  }
  const std::string& Path() const { return FPath; }

 private:
  TUniqueFd FFd;
  std::string FPath;
};

}  // namespace digin
