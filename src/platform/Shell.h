#pragma once

#include <string>

namespace digin {

// Opens a file or web address with the desktop's program for it (xdg-open), started directly,
// never through a shell, so the target is one argument whatever it holds. The outcome is not
// checked; a missing opener fails silently. `opener` is for tests.
void OpenWithShell(const std::string& Target, const std::string& opener = "xdg-open");

}  // namespace digin
