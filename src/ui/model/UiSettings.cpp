#include "ui/model/UiSettings.h"

#include <cstdlib>

#include "ui/model/AccessWordHash.h"

namespace digin {

namespace {
std::string FromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}
}  // namespace

TUiSettings DefaultUiSettings() {
  TUiSettings settings;
  // The word compared with is the build's alone: a variable that set it would open the gate
  // to whoever sets the variable. Only its hash is in the binary.
  settings.SuperUserAccessHash = kSuperUserAccessHash;
  settings.MakerWebAddress = FromEnvironment("DIGIN_MAKER_ADDRESS", DIGIN_MAKER_WEB_ADDRESS);
  return settings;
}

}  // namespace digin
