#include "host/ModuleAdvice.h"

#include <cctype>
#include <filesystem>

namespace digin {

std::string DocumentationFolder() {
  const std::string path = DocumentPath("udev.md");
  return path.substr(0, path.rfind('/'));
}

std::vector<std::string> UdevRuleFolders() {
  return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
}

std::string InstalledUdevRule(const std::vector<std::string>& folders) {
  const std::string name = std::filesystem::path(PackagedUdevRule()).filename().string();
  for (const std::string& folder : folders) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder + "/" + name, ec)) return folder + "/" + name;
  }
  return {};
}

std::string UdevRuleCommand() {
  return "sudo install -m 0644 " + SourceUdevRule() +
         " /etc/udev/rules.d/60-digin.rules && sudo udevadm control --reload-rules && sudo "
         "udevadm trigger --subsystem-match=hidraw --action=add";
}

std::string ApplyUdevRuleAdvice() {
  return "plug the module in again, or run sudo udevadm trigger --subsystem-match=hidraw "
         "--action=add, so that the rule applies to it; the rule gives access to the user at "
         "the desktop and to the group plugdev (logged in over SSH, or for a service: sudo "
         "adduser $USER plugdev, then log in again)";
}

std::string UdevRuleAdvice(const std::string& installedRule, bool packaged) {
  if (!installedRule.empty())
    return "the udev rule " + installedRule + " is installed: " + ApplyUdevRuleAdvice();
  if (packaged)
    return "the package's udev rule " + PackagedUdevRule() +
           " is missing: sudo apt install --reinstall digin-cli puts it back, then plug the "
           "module in again";
  return "install the udev rule: " + UdevRuleCommand() + ", then plug the module in again";
}

std::string NoModuleAdvice(const std::string& installedRule) {
  return "No module found. Check that the module is powered and its USB cable is plugged in "
         "(a data cable, not a charging one); that the udev rule lets you open it (" +
         UdevRuleAdvice(installedRule) + "; see " + DocumentPath("udev.md") +
         "); for a module simulated by digin-sim, start `digin-sim --socket PATH` and give this "
         "program --device-socket PATH";
}

std::vector<std::string> NoModuleAdviceLines(const std::string& installedRule, bool packaged) {
  std::string rule;
  if (!installedRule.empty())
    rule = "the access rule " + installedRule + " is installed: plug the module in again";
  else if (packaged)
    rule = "the access rule " + PackagedUdevRule() +
           " is missing: sudo apt install --reinstall digin-cli";
  else
    rule = "the access rule is not installed: " + UdevRuleCommand();
  return {"No module found. Check:",
          "- the module is switched on and its USB cable is plugged in (a data cable, not a "
          "charging one)",
          "- " + rule, "More in " + DocumentPath("udev.md", packaged)};
}

std::string UnopenableModuleAdvice(const std::vector<std::string>& Devices,
                                   const std::string& installedRule) {
  std::string list;
  for (const std::string& device : Devices) list += (list.empty() ? "" : ", ") + device;
  std::string advice = UdevRuleAdvice(installedRule);
  advice[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(advice[0])));
  return "A module is attached but cannot be opened (" + list + "). " + advice + " (see " +
         DocumentPath("udev.md") + ")";
}

}  // namespace digin
