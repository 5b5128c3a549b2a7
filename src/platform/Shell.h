#pragma once

#include <string>

namespace digin {

// Opens a file or web address with the desktop's program for it (xdg-open), started directly,
// never through a shell, so the target is one argument whatever it holds. True when the opener
// started; what it then does is not checked, and a missing opener fails silently (false).
// `opener` is for tests.
bool OpenWithShell(const std::string& Target, const std::string& opener = "xdg-open");

}  // namespace digin
