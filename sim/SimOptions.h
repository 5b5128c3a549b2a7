// Command-line options of a simulated module (digin-sim; the tool's --simulate may pass
// the same words): model, identity, starting versions and images, timing and faults.
#pragma once

#include <string>
#include <vector>

#include "SimConfig.h"
#include "SimSocketDevice.h"

namespace digin {

// Applies the options to `config` and `socket`; false with the reason in `error`.
// "--help" sets `help`; "--version" sets `*version`, and is refused where it is null (the
// words for a module inside another program).
bool ParseSimOptions(const std::vector<std::string>& args, TSimModuleConfig& config,
                     TSimSocketOptions& socket, bool& help, std::string& error,
                     bool* version = nullptr);

// The option summary that --help prints.
const char* SimOptionsHelp();

// The modules the options describe: the configuration once for each serial number of
// --modules (`socket.SerialNumbers`), else the configuration alone.
std::vector<TSimModuleConfig> SimModuleConfigs(const TSimModuleConfig& config,
                                               const TSimSocketOptions& socket);

}  // namespace digin
