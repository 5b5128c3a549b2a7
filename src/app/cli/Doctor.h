// digin-cli doctor: what stands between the operator and a working update, each finding with
// what to do about it. The module's access on the USB bus (hidraw nodes and the udev rule),
// the data folder, the update server and the local database are checked on their own, each
// from the places a TDoctorSystem names, so that tests build every case in a folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "database/DatabaseSettings.h"

namespace digin::cli {

enum class TFindingLevel {
  Ok,       // nothing to do
  Note,     // worth knowing, nothing wrong
  Problem,  // stands in the way of an update
};

struct TFinding {
  std::string Check;  // "udev rule", "module", "data folder", "update server", ...
  TFindingLevel Level = TFindingLevel::Ok;
  std::string Text;    // what was found
  std::string Action;  // what to do; empty when nothing
};

// Where the USB checks look, and how a node is opened.
struct TDoctorSystem {
  std::string HidrawClass = "/sys/class/hidraw";  // hidrawN/device/uevent
  std::string DeviceFolder = "/dev";              // the nodes: hidrawN
  std::vector<std::string> RuleFolders = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                          "/lib/udev/rules.d", "/usr/lib/udev/rules.d"};
  bool Root = false;  // root opens any node without a rule
  // Opens the node for reading and writing as the tool does and closes it: 0, or the errno.
  std::function<int(const std::string& node)> OpenError;
};

// The real system: the defaults above, the process's own user and open(2).
TDoctorSystem RealDoctorSystem();

// Several modules attached: a note that a verb takes one.
TFinding SeveralModulesFinding(const std::vector<std::string>& serials);

// The .rules file that matches our vendor and product id; empty when none does.
std::string FindUdevRule(const TDoctorSystem& system);
// The udev rule, then one finding for each module of ours on the bus (or that there is none,
// or that there are several).
std::vector<TFinding> UsbFindings(const TDoctorSystem& system);

// The keys whose signatures are trusted, each with its ID and where it came from; a note
// when there is none (the database is unsigned).
std::vector<TFinding> TrustedKeyFindings(const TDatabaseSettings& settings);
// The data folder ("…/Selvaron/") is the user's alone (no folder in it another user's or
// writable by others) and can be written: the folder itself (or, while it is missing, the
// folder it will be made in) and the history file.
TFinding DataFolderFinding(const std::string& dataFolder);
// The update server: reachable with a verified certificate, and each model's index readable.
std::vector<TFinding> ServerFindings(const TDatabaseSettings& settings);
// Every image of each model's local database passes the pre-flight check (and, with a
// trusted key, carries a good signature). An index that
// offers no firmware is a problem when the update works from the local database alone
// (--force-local), else a note.
std::vector<TFinding> LocalDatabaseFindings(const std::string& dataFolder,
                                            const TDatabaseSettings& settings, bool localOnly);

}  // namespace digin::cli
