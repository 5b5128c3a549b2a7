// The keys whose signatures the operator trusts: the build's maker key, the system's and the
// user's folders of public-key files, and the files named on the command line.
#pragma once

#include <string>
#include <vector>

#include "database/Signature.h"

namespace digin {

// The build's maker key (DIGIN_TRUSTED_KEY, a public key's base64 line); none when empty.
std::vector<TPublicKey> BuildTrustedKeys();

// /etc/digin-programmer/trusted-keys/ and $XDG_CONFIG_HOME/digin-programmer/trusted-keys/
// ($HOME/.config when unset), in that order, each with a trailing '/'.
std::vector<std::string> TrustedKeyFolders();

// Adds the key of one public-key file to `keys` (once per key ID). Empty, or the reason.
std::string AddTrustedKeyFile(const std::string& path, std::vector<TPublicKey>& keys);

// Adds every "*.pub" file of `folder` (a missing folder holds none); a file that is no key
// is skipped with a "-- " diagnostic.
void AddTrustedKeyFolder(const std::string& folder, std::vector<TPublicKey>& keys);

// The build's key, the folders' and then `files`. Empty, or the reason a file was refused.
std::string LoadTrustedKeys(const std::vector<std::string>& files, std::vector<TPublicKey>& keys);

}  // namespace digin
