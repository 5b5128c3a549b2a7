// An exclusive advisory lock (flock) on a lock file, held by this process. flock belongs to
// an open file description, so a second open of the same file in this process would wait
// for the first: every user in the process shares one hold instead, and the file is
// unlocked when the last of them lets it go.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

namespace digin {

class TFileLockHold;
// Shared by every user of one lock file in this process; empty when not held.
using TFileLock = std::shared_ptr<const TFileLockHold>;

enum class TLockTry { Taken, Busy, Failed };

struct TLockAttempt {
  TLockTry Result = TLockTry::Failed;
  TFileLock Lock;     // while Taken
  std::string Error;  // while Failed
};

// One try, never waiting. The file is made with `mode` when missing and opened without
// following a link. `onTaken` runs with the descriptor right after this process took the
// lock afresh (not when it joins a hold it has already), to write who holds it.
TLockAttempt TryFileLock(const std::string& path, mode_t mode,
                         const std::function<void(int fd)>& onTaken = {});

// True while this process holds the lock on `path`.
bool HoldsFileLock(const std::string& path);

}  // namespace digin
