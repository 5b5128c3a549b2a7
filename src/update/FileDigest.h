// The SHA-256 of a file, as a backup's manifest records it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace digin {

// A digest fed piece by piece, for bytes that are read for another purpose at the same time.
class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  void Update(std::string_view Bytes);
  // 64 lower-case hex digits; none when the digest failed.
  std::optional<std::string> Finish();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// 64 lower-case hex digits; none (with a diagnostic) when the file cannot be read.
std::optional<std::string> FileSha256(const std::string& Path);

}  // namespace digin
