#pragma once

#include <string>
#include <string_view>

namespace digin {

// Appends `line` and a '\n' to the regular file `path` (made with mode 0600 when missing, never
// reached through a link) as one write under an exclusive lock, so that processes appending to
// the same file at once never mix their lines. A last line that a crash cut short stays as it is,
// and the new one starts on a line of its own. A write that fails (a full disk) leaves the file as
// it was, so a cut line always tells of a crash. Flushed to disk before it returns; false with the
// reason in `error` (a full disk named as such).
bool AppendLine(const std::string& path, std::string_view line, std::string& error);

}  // namespace digin
