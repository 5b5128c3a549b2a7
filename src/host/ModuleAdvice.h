// What to check when no module shows itself, and what to do when one is there but cannot be
// opened: the window's log and digin-cli say the same.
#pragma once

#include <string>
#include <vector>

#include "platform/Documents.h"

namespace digin {

// The folder of the user's documents (udev.md and the others).
std::string DocumentationFolder();
// The folders udev reads rules from, the one that wins first.
std::vector<std::string> UdevRuleFolders();
// The rule file udev reads for our module (60-digin.rules in those folders); empty when none.
std::string InstalledUdevRule(const std::vector<std::string>& folders = UdevRuleFolders());
// The command that installs the rule of the sources and applies it (a build not installed).
std::string UdevRuleCommand();
// How an installed rule comes to apply to a module plugged in before it, and who it serves.
std::string ApplyUdevRuleAdvice();
// What to do about the rule, lower case: apply `installedRule`, or put a rule in place (the
// package's again, or the sources' in a build).
std::string UdevRuleAdvice(const std::string& installedRule, bool packaged = PackagedBuild());
// No module showed itself: the cable, the udev rule, a simulated module's socket.
std::string NoModuleAdvice(const std::string& installedRule = InstalledUdevRule());
// The same for the window's log, as a short block of lines: what this machine's operator can
// check (the cable, the access rule as it stands here) and where the details are.
std::vector<std::string> NoModuleAdviceLines(const std::string& installedRule = InstalledUdevRule(),
                                             bool packaged = PackagedBuild());
// Modules are there ("PATH: why" each, THidLibrary::UnopenableDevices) but cannot be opened.
std::string UnopenableModuleAdvice(const std::vector<std::string>& Devices,
                                   const std::string& installedRule = InstalledUdevRule());

}  // namespace digin
