// Opening the tool's own files without following links: below a trusted folder (the data
// folder) every component of a path is opened from the folder down with O_NOFOLLOW, so a link
// that someone planted there never leads a read or a write to a file elsewhere.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/UniqueFd.h"

namespace digin {

// From now on paths below `folder` are opened from it without following a link.
void TrustFolder(const std::string& folder);
// From now on nothing below `folder` is opened or made: every attempt fails with `reason`.
void RefuseFolder(const std::string& folder, const std::string& reason);
// True when `path` lies below (or is) a folder that TrustFolder named.
bool BelowTrustedFolder(const std::string& path);

// The folder that holds `path`, opened as a folder, and the last name in `leaf`. Below a
// trusted folder no component is followed when it is a link; elsewhere the folder is the
// operator's choice and opened as given. Invalid, with the reason in `error`.
TUniqueFd OpenParentFolder(const std::string& path, std::string& leaf, std::string& error);

// `path` opened with `flags` (O_CREAT with `mode`). A file of the tool's own, below a trusted
// folder or opened with O_NOFOLLOW, is never reached through a link (below a trusted folder in
// no component) and is taken only as a regular file (a FIFO or device is refused without
// blocking); a file of the operator's elsewhere opens as given. Invalid, with the reason in
// `error` and the cause in errno.
TUniqueFd OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string& error);

// Reads `fd` to its end into `bytes`, or until it holds more than `maxBytes`; false (with
// errno) when a read fails.
bool ReadToEnd(int fd, std::string& bytes, std::size_t maxBytes = static_cast<std::size_t>(-1));

// Takes group's and others' bits off a file of the user's own that has them (a file an
// earlier version made 0644); a file of someone else's is left as it is.
void TightenOwnFile(int fd);

// Makes the folders of `path` that are missing, each with mode 0700; below a trusted folder
// without following a link. False with the reason in `error`.
bool MakePrivateFolders(const std::string& path, std::string& error);

}  // namespace digin
