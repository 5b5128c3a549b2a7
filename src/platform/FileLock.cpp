#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/UniqueFd.h"

namespace digin {

class TFileLockHold {
 public:
  TFileLockHold(std::string path, TUniqueFd fd) : FPath(std::move(path)), FFd(std::move(fd)) {}
  ~TFileLockHold();
  TFileLockHold(const TFileLockHold&) = delete;
  TFileLockHold& operator=(const TFileLockHold&) = delete;

 private:
  std::string FPath;
  TUniqueFd FFd;  // closing it unlocks
};

namespace {

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, std::weak_ptr<const TFileLockHold>>& Registry() {
  static std::map<std::string, std::weak_ptr<const TFileLockHold>> holds;
  return holds;
}

TFileLock HeldLocked(const std::string& path) {
  const auto it = Registry().find(path);
  return it == Registry().end() ? nullptr : it->second.lock();
}

}  // namespace

TFileLockHold::~TFileLockHold() {
  const std::lock_guard lock(RegistryMutex());
  // A newer hold may already stand in this one's place.
  const auto it = Registry().find(FPath);
  if (it != Registry().end() && it->second.expired()) Registry().erase(it);
}

TLockAttempt TryFileLock(const std::string& path, mode_t mode,
                         const std::function<void(int fd)>& onTaken) {
  // The whole try under the registry's lock: two threads of this process never both open
  // the file and find each other's flock in the way.
  const std::lock_guard lock(RegistryMutex());
  if (TFileLock held = HeldLocked(path)) return {TLockTry::Taken, std::move(held), {}};
  constexpr int kFlags = O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  TUniqueFd fd(::open(path.c_str(), O_RDWR | kFlags, mode));
  // Another user's lock file can still be locked through a descriptor for reading.
  if (!fd.Valid() && errno == EACCES) fd.Reset(::open(path.c_str(), O_RDONLY | kFlags, mode));
  if (!fd.Valid())
    return {TLockTry::Failed, nullptr,
            "cannot open the lock file \"" + path + "\": " + std::strerror(errno)};
  while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return {TLockTry::Busy, nullptr, {}};
    return {TLockTry::Failed, nullptr,
            "cannot lock \"" + path + "\": " + std::string(std::strerror(errno))};
  }
  if (onTaken) onTaken(fd.Get());
  auto hold = std::make_shared<const TFileLockHold>(path, std::move(fd));
  Registry()[path] = hold;
  return {TLockTry::Taken, std::move(hold), {}};
}

bool HoldsFileLock(const std::string& path) {
  const std::lock_guard lock(RegistryMutex());
  return HeldLocked(path) != nullptr;
}

}  // namespace digin
