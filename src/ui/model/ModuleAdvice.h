// What to check when no module shows itself, and what to do when one is there but cannot be
// opened: the window's log and digin-cli say the same.
#pragma once

#include <string>
#include <vector>

namespace digin {

// The folder the package installs the udev rule and its document into.
std::string DocumentationFolder();
// The command that installs the udev rule from there and applies it.
std::string UdevRuleCommand();
// No module showed itself: the cable, the udev rule, a simulated module's socket.
std::string NoModuleAdvice();
// Modules are there ("PATH: why" each, THidLibrary::UnopenableDevices) but cannot be opened.
std::string UnopenableModuleAdvice(const std::vector<std::string>& Devices);

}  // namespace digin
