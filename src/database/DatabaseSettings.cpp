#include "database/DatabaseSettings.h"

#include <cstdlib>

#ifndef DIGIN_UPDATE_SERVER_ADDRESS
#error "DIGIN_UPDATE_SERVER_ADDRESS is set by the build"
#endif

namespace digin {

TDatabaseSettings DefaultDatabaseSettings() {
  TDatabaseSettings settings;
  settings.UpdateServerAddress = DIGIN_UPDATE_SERVER_ADDRESS;
  if (const char* server = std::getenv("DIGIN_UPDATE_SERVER"); server && *server)
    settings.UpdateServerAddress = server;
  if (const char* bundle = std::getenv("DIGIN_CA_BUNDLE"); bundle && *bundle)
    settings.CaBundle = bundle;
  return settings;
}

}  // namespace digin
