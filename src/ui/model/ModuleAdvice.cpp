/*
 * Composes the advice shown when no module is found or one cannot be opened. Both texts take the
 * folder and the udev command from the same two functions, so a changed folder reaches them
 * together.
 */
#include "ui/model/ModuleAdvice.h"

#ifndef DIGIN_DOC_DIR
// Used only when the build does not define the folder.
#define DIGIN_DOC_DIR "/usr/share/doc/digin-programmer"
#endif

namespace digin {

std::string DocumentationFolder() {
  return DIGIN_DOC_DIR;
}

std::string UdevRuleCommand() {
  // Joined with && so that a failed copy stops the reload and trigger.
  return "sudo install -m 0644 " + DocumentationFolder() +
         "/60-digin.rules /etc/udev/rules.d/60-digin.rules && sudo udevadm control "
         "--reload-rules && sudo udevadm trigger --subsystem-match=hidraw";
}

std::string NoModuleAdvice() {
  return "No module found. Check that the module is powered and its USB cable is plugged in "
         "(a data cable, not a charging one); that the udev rule lets you open it (" +
         UdevRuleCommand() + ", then plug the module in again; see " + DocumentationFolder() +
         "/udev.md); for a module simulated by digin-sim, give the same --device-socket PATH "
         "to both";
}

std::string UnopenableModuleAdvice(const std::vector<std::string>& Devices) {
  std::string list;
  // Puts ", " before each entry but the first: "a" and "b" become "a, b".
  for (const std::string& device : Devices) list += (list.empty() ? "" : ", ") + device;
  return "A module is attached but cannot be opened (" + list +
         "). The udev rule gives you access to it: " + UdevRuleCommand() +
         ", then plug the module in again (see " + DocumentationFolder() + "/udev.md)";
}

}  // namespace digin
