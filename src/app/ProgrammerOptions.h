// digin-programmer's command line: the shared options and --backup. Every argument without
// "--" (the window's words "USEMSEC", "DELAY 20", ..., and Qt's own such as -platform) is left,
// in its order, for the program.
#pragma once

#include <string>
#include <vector>

#include "app/AppOptions.h"

namespace digin {

// Reads the options out of `args` (the program's arguments without its name). "--" ends the
// options: what follows are words even when they start with dashes. Single-dash arguments
// other than -h are words too (Qt takes its own, such as -platform). False with the reason in
// `error` for an unknown option, a missing or bad value, or options that do not go together.
bool ParseAppOptions(const std::vector<std::string>& args, TAppOptions& options,
                     std::string& error);

// What --help prints.
std::string AppOptionsHelp();

}  // namespace digin
