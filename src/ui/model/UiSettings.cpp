#include "ui/model/UiSettings.h"

#include <cstdlib>

#include "platform/Text.h"

namespace digin {

namespace {
std::string FromEnvironment(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}
}  // namespace

TUiSettings DefaultUiSettings() {
  TUiSettings settings;
  settings.SuperUserAccessWord =
      LowerCaseAscii(FromEnvironment("DIGIN_ACCESS_WORD", DIGIN_SUPER_USER_ACCESS_WORD));
  settings.MakerWebAddress = FromEnvironment("DIGIN_MAKER_ADDRESS", DIGIN_MAKER_WEB_ADDRESS);
  return settings;
}

TUiSettings BuildUiSettings() {
  return {LowerCaseAscii(DIGIN_SUPER_USER_ACCESS_WORD), DIGIN_MAKER_WEB_ADDRESS};
}

}  // namespace digin
