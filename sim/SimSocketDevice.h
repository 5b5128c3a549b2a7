// The simulated module on the device socket: connects to the tool's socket, says who it
// is, answers output reports after its timing, and re-enumerates by reconnecting.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "SimModule.h"

namespace digin {

struct TSimSocketOptions {
  std::string Path;                   // the tool's device socket
  TSimDuration ConnectTimeout{5000};  // how long to wait for the tool to listen; 0: forever
  bool Stay = false;                  // reconnect when the tool goes away, not end
  // Several modules in one process (--modules): one per serial number, each on a connection
  // of its own. Empty: the one module of the configuration.
  std::vector<std::string> SerialNumbers;
};

// Empty when the program listening on `path` as user `listenerUid` is one this process of user
// `ownUid` may plug into (the same user, or root); else what digin-sim says before it ends.
std::string ListenerRefusal(const std::string& path, uid_t listenerUid, uid_t ownUid);

// Runs until the module is unplugged (a fault), the tool goes away (unless Stay) or `stop`
// turns true. 0 when it ended as planned; 1 when it could not reach the tool, or the tool is
// another user's, with the reason on standard error.
int RunSimModuleOnSocket(TSimModule& module, const TSimSocketOptions& options,
                         const std::atomic<bool>* stop = nullptr);

// Several modules at once, each on its own thread and connection, as RunSimModuleOnSocket
// runs one: the process ends when every module has ended. The worst of their results.
int RunSimModulesOnSocket(std::vector<std::unique_ptr<TSimModule>>& modules,
                          const TSimSocketOptions& options,
                          const std::atomic<bool>* stop = nullptr);

}  // namespace digin
