/*
 * Collects the public keys that signatures are checked against into one list with at most one new
 * entry per key ID. LoadTrustedKeys takes the build's key first, then the folders and last the
 * named files, and the first key with an ID stays, so this order is also the precedence. A bad
 * build key or folder file is reported and passed over, while a bad named file ends the load with
 * its reason.
 */
#include "database/TrustedKeys.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Diagnostics.h"

#ifndef DIGIN_TRUSTED_KEY
#error "DIGIN_TRUSTED_KEY is set by the build"
#endif

namespace digin {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxKeyFileBytes = 4096;

// Compares only the ID, not the key bytes: a later key with a known ID is dropped silently, and
// its file still counts as added.
void AddOnce(TPublicKey key, std::vector<TPublicKey>& keys) {
  const bool known = std::any_of(keys.begin(), keys.end(),
                                 [&](const TPublicKey& k) { return k.KeyId == key.KeyId; });
  if (!known) keys.push_back(std::move(key));
}

}  // namespace

std::vector<TPublicKey> BuildTrustedKeys() {
  const std::string line = DIGIN_TRUSTED_KEY;
  if (line.empty()) return {};
  TPublicKey key;
  std::string error;
  if (!ParsePublicKey(line, key, error)) {
    ReportDiagnostic("The build's trusted key (DIGIN_TRUSTED_KEY) is " + error);
    return {};
  }
  key.Source = "the build (DIGIN_TRUSTED_KEY)";
  return {key};
}

std::vector<std::string> TrustedKeyFolders() {
  std::string config;
  // A variable that is set but empty counts as unset. With neither variable usable, only the
  // system folder is returned.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::string(home) + "/.config";
  }
  std::vector<std::string> folders{"/etc/digin-programmer/trusted-keys/"};
  if (!config.empty()) folders.push_back(config + "/digin-programmer/trusted-keys/");
  return folders;
}

std::string AddTrustedKeyFile(const std::string& path, std::vector<TPublicKey>& keys) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot be read";
  std::string text;
  char buffer[512];
  // The size is tested before each read, so at most 4096 + 512 bytes are held, however large the
  // file is.
  while (text.size() <= kMaxKeyFileBytes && (in.read(buffer, sizeof buffer) || in.gcount() > 0))
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxKeyFileBytes) return path + ": larger than a public key file can be";
  TPublicKey key;
  std::string error;
  if (!ParsePublicKey(text, key, error)) return path + ": " + error;
  key.Source = path;
  AddOnce(std::move(key), keys);
  return {};
}

void AddTrustedKeyFolder(const std::string& folder, std::vector<TPublicKey>& keys) {
  std::error_code ec;
  std::vector<std::string> files;
  // The error_code forms do not throw: a missing folder sets `ec` and the loop never starts. An
  // error during the scan ends it, and the files found so far are still used.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".pub") files.push_back(it->path().string());
  // Directory order is unspecified, and of two files with the same key ID the first one added
  // wins.
  std::sort(files.begin(), files.end());  // the same order at every start
  for (const std::string& file : files)
    if (std::string error = AddTrustedKeyFile(file, keys); !error.empty())
      ReportDiagnostic("Trusted key skipped: " + error);
}

std::string LoadTrustedKeys(const std::vector<std::string>& files, std::vector<TPublicKey>& keys) {
  for (TPublicKey& key : BuildTrustedKeys()) AddOnce(std::move(key), keys);
  for (const std::string& folder : TrustedKeyFolders()) AddTrustedKeyFolder(folder, keys);
  // The first refused file ends the call. Keys added before it remain in `keys`, so the caller
  // must look at the returned text before using the list.
  for (const std::string& file : files)
    if (std::string error = AddTrustedKeyFile(file, keys); !error.empty()) return error;
  return {};
}

}  // namespace digin
