// The SHA-256 of a file, as a backup's manifest records it.
#pragma once

#include <optional>
#include <string>

namespace digin {

// 64 lower-case hex digits; none (with a diagnostic) when the file cannot be read.
std::optional<std::string> FileSha256(const std::string& Path);

}  // namespace digin
