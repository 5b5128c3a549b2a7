#pragma once

#include <functional>
#include <string>

namespace digin {

// Opens a file or web address with the desktop's program for it (xdg-open), started directly,
// never through a shell, so the target is one argument whatever it holds. True when the opener
// started, false when it is missing. An opener that ends with a failure (no program for the
// target) calls `Failed` with its exit status, on a thread of its own. `opener` is for tests.
bool OpenWithShell(const std::string& Target, const std::string& opener = "xdg-open",
                   std::function<void(int Status)> Failed = {});

}  // namespace digin
