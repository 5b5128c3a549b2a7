/*
 * Picks the path of the device socket and tests whether a path can be used. The environment
 * decides first; when neither variable names a place, control reaches PrivateSocketFolder, which
 * makes or inspects a folder per user. Failure comes back as an empty string with the reason in
 * `error`, while CheckHidSocketPath returns the reason itself and an empty string for success.
 * Nothing is kept between calls.
 */
#include "platform/HidSocketPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace digin {
namespace {

// The mask drops the file type bits: 040755 gives "0755". Four octal digits at most, so the buffer
// suffices.
std::string OctalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::string DefaultHidSocketPath(std::string& error) {
  error.clear();
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv(kHidSocketEnvVar); env != nullptr && *env != '\0') return env;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run != '\0') {
    return std::string(run) + "/digin-hid.sock";
  }
  const std::string folder = PrivateSocketFolder("/tmp", error);
  return folder.empty() ? std::string() : folder + "/digin-hid.sock";
}

std::string PrivateSocketFolder(const std::string& base, std::string& error) {
  // The effective user, because that is who owns what mkdir makes; the owner check below compares
  // with it.
  const uid_t own = ::geteuid();
  const std::string folder = base + "/digin-" + std::to_string(own);
  const std::string refused = "; the device socket will not live there (remove it, or set " +
                              std::string(kHidSocketEnvVar) + " or XDG_RUNTIME_DIR)";
  const bool made = ::mkdir(folder.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) {
    error = "cannot make the folder " + folder + ": " + std::strerror(errno);
    return {};
  }
  // Opened without following a link, then judged by what was opened: nothing can be swapped
  // in between the check and the use.
  TUniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    // O_NOFOLLOW and O_DIRECTORY together may report a link with either errno value, so both lead
    // to the same message.
    error = errno == ELOOP || errno == ENOTDIR
                ? folder + " is a link or a file, not a folder" + refused
                : "cannot open the folder " + folder + ": " + std::strerror(errno);
    return {};
  }
  // The umask may have narrowed the folder just made; 0700 is what it must be.
  if (made && ::fchmod(fd.Get(), 0700) != 0) {
    error = "cannot set the mode of " + folder + ": " + std::strerror(errno);
    return {};
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    error = "cannot look at the folder " + folder + ": " + std::strerror(errno);
    return {};
  }
  if (st.st_uid != own) {
    error = folder + " belongs to user " + std::to_string(st.st_uid) + ", not to you (user " +
            std::to_string(own) + ")" + refused;
    return {};
  }
  // The mask takes in the setuid, setgid and sticky bits: 02700 is refused as well.
  if ((st.st_mode & 07777) != 0700) {
    error = folder + " has mode " + OctalMode(st.st_mode) + ", not 0700" + refused;
    return {};
  }
  // The caller's string may still hold an older message.
  error.clear();
  return folder;
}

std::string ModuleHidSocketPath(const std::string& path, const std::string& serialNumber) {
  // The suffix lengthens the path, so a `path` that passes CheckHidSocketPath can give a result
  // that does not.
  return path + "." + SafeSerialName(serialNumber);
}

std::string CheckHidSocketPath(const std::string& path) {
  // One byte of sun_path is left for the terminating NUL.
  constexpr std::size_t kMax = sizeof(sockaddr_un::sun_path) - 1;
  if (path.empty()) return "no device socket path given";
  if (path.find('\0') != std::string::npos) return "device socket path holds a NUL byte";
  if (path.size() > kMax) {
    return "device socket path is " + std::to_string(path.size()) + " bytes long, more than the " +
           std::to_string(kMax) + " the system allows: " + path;
  }
  return {};
}

std::string HidSocketLockScope(const std::string& path) {
  // FNV-1a: short, and the same in every process that uses the path.
  std::uint64_t digest = 0xcbf29ce484222325ULL;
  // The unsigned type keeps bytes from 0x80 up from being sign-extended into the digest.
  for (const unsigned char c : path) digest = (digest ^ c) * 0x100000001b3ULL;
  char text[32];
  std::snprintf(text, sizeof text, "socket-%016llx", static_cast<unsigned long long>(digest));
  return text;
}

}  // namespace digin
