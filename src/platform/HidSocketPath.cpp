#include "platform/HidSocketPath.h"

#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

namespace digin {

std::string DefaultHidSocketPath() {
  if (const char* env = std::getenv(kHidSocketEnvVar); env != nullptr && *env != '\0') return env;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run != '\0') {
    return std::string(run) + "/digin-hid.sock";
  }
  return "/tmp/digin-hid-" + std::to_string(::geteuid()) + ".sock";
}

std::string CheckHidSocketPath(const std::string& path) {
  constexpr std::size_t kMax = sizeof(sockaddr_un::sun_path) - 1;
  if (path.empty()) return "no device socket path given";
  if (path.find('\0') != std::string::npos) return "device socket path holds a NUL byte";
  if (path.size() > kMax) {
    return "device socket path is " + std::to_string(path.size()) + " bytes long, more than the " +
           std::to_string(kMax) + " the system allows: " + path;
  }
  return {};
}

}  // namespace digin
