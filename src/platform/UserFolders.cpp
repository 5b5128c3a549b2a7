/*
 * Finds the documents folder by trying sources in a fixed order, where the first that is not empty
 * wins. The environment outranks the user's configuration file, which is read afresh on each call
 * that gets that far.
 */
#include "platform/UserFolders.h"

#include <cstdlib>
#include <fstream>

#include "platform/Text.h"

namespace digin {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one look the same to callers.
  return value ? value : "";
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" as xdg-user-dirs writes it; "" when absent.
std::string FromUserDirsFile(const std::string& home) {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    // Comment lines start with '#' and fail this test too; the first matching line decides, even
    // when its value is refused.
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // With home "/home/u", "$HOME/Documents" becomes "/home/u/Documents".
    if (value.starts_with("$HOME")) value = home + value.substr(5);
    // Only absolute paths and $HOME-relative ones are allowed in that file.
    return value.starts_with('/') ? value : "";
  }
  return "";
}

}  // namespace

std::string DocumentsFolder() {
  if (std::string dir = Env("DIGIN_DOCUMENTS_DIR"); !dir.empty()) return WithoutTrailingSlash(dir);
  if (std::string dir = Env("XDG_DOCUMENTS_DIR"); !dir.empty()) return WithoutTrailingSlash(dir);
  const std::string home = Env("HOME");
  if (std::string dir = FromUserDirsFile(home); !dir.empty()) return WithoutTrailingSlash(dir);
  return home + "/Documents";
}

}  // namespace digin
