// digin-sim: the simulated DIGIN module (or several, --modules) as its own process, plugged
// into the tool's device socket. Killing it is pulling the cable.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "SimModule.h"
#include "SimOptions.h"
#include "SimSocketDevice.h"
#include "platform/HidSocketPath.h"

namespace {

// Every module's thread polls this one flag through the pointer main passes on: about every 20 ms
// while waiting for a tool, at least about every 50 ms once connected.
std::atomic<bool> gStop{false};

// Nothing but an atomic store, because the signal can interrupt a thread anywhere, where printing
// or locking could deadlock.
void OnSignal(int) {
  gStop.store(true);
}

}  // namespace

int main(int argc, char** argv) {
  digin::TSimModuleConfig config;
  digin::TSimSocketOptions socket;
  bool help = false, version = false;
  std::string error;
  // A refused command line ends with 2, so a caller can tell it from a failed run, which ends with
  // 1.
  if (!digin::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), config, socket, help,
                              error, &version)) {
    std::fprintf(stderr, "digin-sim: %s\n", error.c_str());
    return 2;
  }
  if (version) {
    std::puts("digin-sim " DIGIN_VERSION);
    return 0;
  }
  if (help) {
    std::fputs(digin::SimOptionsHelp(), stdout);
    return 0;
  }
  if (socket.Path.empty()) {
    socket.Path = digin::DefaultHidSocketPath(error);
    if (socket.Path.empty()) {
      std::fprintf(stderr, "digin-sim: %s\n", error.c_str());
      return 1;
    }
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // With the signal ignored, a write to a closed pipe returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::unique_ptr<digin::TSimModule>> modules;
  for (const digin::TSimModuleConfig& one : digin::SimModuleConfigs(config, socket)) {
    modules.push_back(std::make_unique<digin::TSimModule>(one));
    std::fprintf(stderr, "digin-sim: %s [%s] on %s\n", modules.back()->ProductName().c_str(),
                 modules.back()->SerialNumber().c_str(), socket.Path.c_str());
  }
  // Joins all module threads before returning, so `modules` and `socket` outlive their use.
  return digin::RunSimModulesOnSocket(modules, socket, &gStop);
}
