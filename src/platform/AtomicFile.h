#pragma once

#include <string>
#include <string_view>

namespace digin {

// A file written under a temporary name beside its target and renamed into place only
// when complete, so a reader sees the old file or the new one, never half of one. The
// temporary file is removed when the object dies uncommitted. A file it replaces keeps its
// mode; a new one gets the umask's.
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
  std::string FTempName;
  int FFd = -1;
  std::string FError;
};

// The whole of `data` as the file `target`, atomically; false with the reason in `error`.
bool WriteFileAtomically(const std::string& target, std::string_view data, std::string& error);
// A copy of `source` as `target`, atomically; false with the reason in `error`.
bool CopyFileAtomically(const std::string& source, const std::string& target, std::string& error);

}  // namespace digin
