// The lock of a data folder ("…/Selvaron/.lock"): whatever changes the folder (an import,
// a sync, a backup and its pruning, a restore, a history record) holds it, so that two
// digin processes never change it at once. Users in one process share the hold (nested uses
// included); another process waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/FileLock.h"

namespace digin {

inline constexpr char kDataFolderLockName[] = ".lock";

struct TDataFolderWait {
  // How long another process may hold the folder before the wait gives up.
  std::uint32_t LimitMsec = 15 * 60 * 1000;
  // After this long the wait says what it waits for (once).
  std::uint32_t NoticeMsec = 1000;
  // Ends the wait early (the operator's stop); may be empty.
  std::function<bool()> StopRequested;
  // Where the notice goes; a diagnostic when empty.
  std::function<void(const std::string&)> Say;
};

// "waiting for another digin process to finish with the data folder FOLDER"
std::string DataFolderWaitText(const std::string& folder);

// Takes the lock of `folder` (made when missing, as the lock file is, 0600), waiting while
// another process holds it: on the main thread the wait pumps the queue between tries.
// Held() false with the reason in Error() when it could not be taken.
class TDataFolderLock {
 public:
  explicit TDataFolderLock(const std::string& folder, const TDataFolderWait& wait = {});
  bool Held() const { return FLock != nullptr; }
  const std::string& Error() const { return FError; }

 private:
  TFileLock FLock;
  std::string FError;
};

}  // namespace digin
