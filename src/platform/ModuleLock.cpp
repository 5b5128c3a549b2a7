/*
 * Names a lock file after a module's serial number and tries to take it without waiting. The
 * holder's name and process id travel as text in that file: WriteHolder, handed to TryFileLock,
 * writes them, and HolderText reads them back for another process. A name given to
 * SetLockProgramName shows up only in lock files written afterwards.
 */
#include "platform/ModuleLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace digin {

namespace fs = std::filesystem;

namespace {

// Other users may read who holds a module; only the holder writes.
constexpr mode_t kModuleLockMode = 0644;
constexpr std::size_t kMaxHolderBytes = 200;

std::string& ProgramName() {
  static std::string name = "digin";
  return name;
}

bool IsWritableFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         ::access(path.c_str(), W_OK) == 0;
}

// "digin-cli 1234" as the holder wrote it, as "digin-cli (process 1234)".
std::string HolderText(const std::string& path) {
  const TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  char buffer[kMaxHolderBytes];
  const ssize_t n = fd.Valid() ? ::read(fd.Get(), buffer, sizeof buffer) : -1;
  std::string line(buffer, n > 0 ? std::size_t(n) : 0);
  line = line.substr(0, line.find('\n'));
  const std::string text = Trim(PrintableText(line));
  // The last space splits the text, so a program name may hold spaces: "my tool 77" becomes "my
  // tool (process 77)". An unreadable or empty file ends as "another process", so the result is
  // never empty, which TModuleLockResult::Busy relies on.
  const std::size_t space = text.rfind(' ');
  if (space == std::string::npos || space == 0) return "another process";
  return text.substr(0, space) + " (process " + text.substr(space + 1) + ")";
}

void WriteHolder(int fd) {
  const std::string text = ProgramName() + " " + std::to_string(::getpid()) + "\n";
  // Emptying the file first keeps the tail of a longer earlier line from surviving a shorter one.
  if (::ftruncate(fd, 0) != 0) return;
  [[maybe_unused]] const ssize_t n = ::pwrite(fd, text.data(), text.size(), 0);
}

}  // namespace

void SetLockProgramName(const std::string& program) {
  ProgramName() = program;
}

const std::string& LockProgramName() {
  return ProgramName();
}

std::string ModuleLockFolder() {
  std::string folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && IsWritableFolder(runtime))
    folder = runtime;
  else if (IsWritableFolder("/run/lock"))
    folder = "/run/lock";
  else
    folder = fs::temp_directory_path().string();
  // The folder may come with or without a slash; callers append the file name directly.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string ModuleLockPath(const std::string& serial, const std::string& scope) {
  return ModuleLockFolder() + "digin-module-" + SafeSerialName(serial) +
         (scope.empty() ? "" : "-" + SafeSerialName(scope)) + ".lock";
}

std::string ModuleBusyText(const std::string& serial, const std::string& holder) {
  return "the module " + serial + " is in use by " + holder;
}

TModuleLockResult TakeModuleLock(const std::string& serial, const std::string& scope) {
  const std::string path = ModuleLockPath(serial, scope);
  TLockAttempt attempt = TryFileLock(path, kModuleLockMode, WriteHolder);
  TModuleLockResult result;
  switch (attempt.Result) {
    case TLockTry::Taken:
      result.Lock = std::move(attempt.Lock);
      break;
    case TLockTry::Busy:
      result.Holder = HolderText(path);
      break;
    case TLockTry::Failed:
      result.Error = attempt.Error;
      break;
  }
  return result;
}

std::optional<std::string> ModuleLockHolder(const std::string& serial, const std::string& scope) {
  const std::string path = ModuleLockPath(serial, scope);
  // Must come before the probe: flock treats a fresh open as a separate owner, so the probe would
  // clash with this process's own flock and name it as the holder.
  if (HoldsFileLock(path)) return std::nullopt;
  const TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) return std::nullopt;
  // A look only: a shared lock that is granted is let go at once.
  if (::flock(fd.Get(), LOCK_SH | LOCK_NB) == 0) return std::nullopt;
  return HolderText(path);
}

}  // namespace digin
