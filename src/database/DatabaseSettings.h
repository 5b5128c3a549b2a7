#pragma once

#include <string>

namespace digin {

// Where the update server is and how long a request may wait for it. Nothing is stored
// between runs: the values come from the build, with overrides from the environment.
struct TDatabaseSettings {
  // https base address ending in "/"; the model name and "DigIn/" follow it.
  std::string UpdateServerAddress;
  // A PEM file of certificates to trust instead of the system's store; empty for the
  // system's.
  std::string CaBundle;
  // An unreachable server must not hang the tool.
  long ConnectTimeoutMs = 15000;
  // A transfer that moves no byte for this long is given up.
  long StallTimeoutSec = 30;
};

// The build's settings, overridden by DIGIN_UPDATE_SERVER and DIGIN_CA_BUNDLE when set.
TDatabaseSettings DefaultDatabaseSettings();

}  // namespace digin
