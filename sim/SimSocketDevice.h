// The simulated module on the device socket: connects to the tool's socket, says who it
// is, answers output reports after its timing, and re-enumerates by reconnecting.
#pragma once

#include <atomic>
#include <string>

#include "SimModule.h"

namespace digin {

struct TSimSocketOptions {
  std::string Path;                   // the tool's device socket
  TSimDuration ConnectTimeout{5000};  // how long to wait for the tool to listen; 0: forever
  bool Stay = false;                  // reconnect when the tool goes away, not end
};

// Runs until the module is unplugged (a fault), the tool goes away (unless Stay) or `stop`
// turns true. 0 when it ended as planned; 1 when it could not reach the tool, with the
// reason on standard error.
int RunSimModuleOnSocket(TSimModule& module, const TSimSocketOptions& options,
                         const std::atomic<bool>* stop = nullptr);

}  // namespace digin
