#pragma once

#include <string>
#include <string_view>

#include "platform/UniqueFd.h"

namespace digin {

// A file written under a temporary name beside its target and renamed into place only
// when complete, so a reader sees the old file or the new one, never half of one. The
// temporary file is removed when the object dies uncommitted. Both are reached through the
// folder opened once (below a trusted folder without following a link), and a link standing
// at the target is replaced, never followed. A regular file of the user's own that it
// replaces keeps its permission bits (never set-user-ID, set-group-ID or sticky); anything
// else, and every file below a trusted folder, becomes 0600; a new file elsewhere gets the
// umask's mode.
class TAtomicFile {
 public:
  explicit TAtomicFile(std::string Target);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Creates the temporary file; false with the reason in Error().
  bool Open();
  bool Write(std::string_view data);
  // Flushes to disk and renames over the target; false with the reason in Error().
  bool Commit();

  const std::string& Target() const { return FTarget; }
  const std::string& Error() const { return FError; }

 private:
  void Discard();

  std::string FTarget;
  TUniqueFd FFolder;
  std::string FLeaf;
  std::string FTempName;  // in FFolder
  int FFd = -1;
  std::string FError;
};

// The whole of `data` as the file `target`, atomically; false with the reason in `error`.
bool WriteFileAtomically(const std::string& target, std::string_view data, std::string& error);
// Whether the source of a copy may be reached through a link at its last name: an operator's
// file may, a file the tool keeps never.
enum class TSourceLinks { Follow, Refuse };

// A copy of the regular file `source` as `target`, atomically; false with the reason in
// `error`.
bool CopyFileAtomically(const std::string& source, const std::string& target, std::string& error,
                        TSourceLinks links = TSourceLinks::Follow);

}  // namespace digin
