// doctor's look at the USB bus: the kernel's hidraw devices with our vendor and product id,
// whether their nodes open, and the udev rule that gives the desktop user access to them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "Doctor.h"
#include "driver/USBDriverTypes.h"
#include "host/ModuleAdvice.h"
#include "platform/UniqueFd.h"

namespace digin::cli {

namespace {

namespace fs = std::filesystem;

// OurDevices fills one for each matching device. Serial and Product stay empty when the uevent has
// no HID_UNIQ or HID_NAME line, so readers must cope with both being blank.
struct THidraw {
  std::string Node;  // /dev/hidrawN
  std::string Serial;
  std::string Product;
};

// The cast to unsigned char matters: tolower is undefined for a negative char, which a non-ASCII
// byte in a rule file can be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Capitalized(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// Pads to four lower-case digits, so 0x4d8 becomes "04d8". MatchesOurIds depends on the lower
// case, because it compares with text that went through Lower. Sixteen bits never need more than
// four digits, so the buffer has room.
std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

// "vendor 04d8, product ff89"
std::string Ids() {
  return "vendor " + Hex4(kDiginVendorId) + ", product " + Hex4(kDiginProductId);
}

// HID_ID=0003:000004D8:0000FF89: bus, vendor, product in hex.
bool OurHidId(const std::string& value) {
  // %x takes leading zeros and either case: "0003:000004D8:0000FF89" reads as 3, 0x4d8 and 0xff89.
  // The bus must be there for the count of three, but its value is not compared.
  unsigned bus = 0, vendor = 0, product = 0;
  return std::sscanf(value.c_str(), "%x:%x:%x", &bus, &vendor, &product) == 3 &&
         vendor == kDiginVendorId && product == kDiginProductId;
}

// The hidraw devices of ours, by the uevent the kernel gives each in sysfs.
std::vector<THidraw> OurDevices(const TDoctorSystem& system) {
  std::vector<THidraw> found;
  // With the error code, a folder that is missing or cannot be opened yields an empty iteration
  // instead of an exception, and so no devices.
  std::error_code ec;
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(system.HidrawClass, ec))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting keeps the findings in the same order from run to run.
  // It is text order, so hidraw10 comes before hidraw2.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // A uevent that cannot be opened gives no lines, which leaves ours false and skips the device.
    std::ifstream uevent(system.HidrawClass + "/" + name + "/device/uevent");
    THidraw device;
    bool ours = false;
    for (std::string line; std::getline(uevent, line);) {
      // Splits at the first '=' only, so a product name that holds another '=' stays whole.
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "HID_ID") ours = OurHidId(value);
      if (key == "HID_NAME") device.Product = value;
      if (key == "HID_UNIQ") device.Serial = value;
    }
    // Decided after the whole file is read, since the name and serial lines may stand before or
    // after HID_ID.
    if (!ours) continue;
    device.Node = system.DeviceFolder + "/" + name;
    found.push_back(std::move(device));
  }
  return found;
}

// Looks for both ids as plain text on one line, in either case, and passes over blank lines and
// comments. A file that cannot be read counts as no match.
bool MatchesOurIds(const std::string& file) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::string text = Lower(line);
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    if (text.find(Hex4(kDiginVendorId)) != std::string::npos &&
        text.find(Hex4(kDiginProductId)) != std::string::npos)
      return true;
  }
  return false;
}

std::string Named(const THidraw& device) {
  return (device.Serial.empty() ? std::string("a module without a serial number")
                                : "module " + device.Serial) +
         " on " + device.Node;
}

}  // namespace

// Shared by the USB and the socket or simulator paths, which call it only for more than one
// module. Its level is Note, so several modules alone do not make doctor fail.
TFinding SeveralModulesFinding(const std::vector<std::string>& serials) {
  std::string listed;
  for (const std::string& serial : serials) listed += (listed.empty() ? "" : ", ") + serial;
  return {"modules", TFindingLevel::Note,
          std::to_string(serials.size()) + " modules attached: " + listed,
          "A verb works on one module: choose it with --serial S (update --all updates each of "
          "them)"};
}

TDoctorSystem RealDoctorSystem() {
  // Only Root and OpenError are set here; the folders keep the defaults TDoctorSystem gives them.
  // UsbFindings reaches the machine through this struct alone, so other folders and another
  // OpenError can be put in its place.
  TDoctorSystem system;
  system.Root = ::geteuid() == 0;
  // Returns 0 or the errno of the open. O_RDWR asks for reading and writing together, so a node
  // that grants only one of them is reported as an error. The return value is taken before fd is
  // destroyed, so its cleanup cannot change the errno reported.
  system.OpenError = [](const std::string& node) {
    const TUniqueFd fd(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    return fd.Valid() ? 0 : errno;
  };
  return system;
}

std::string FindUdevRule(const TDoctorSystem& system) {
  // A file in an earlier folder hides the one of the same name in a later folder, as udev
  // reads them.
  std::set<std::string> seen;
  for (const std::string& folder : system.RuleFolders) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
      if (entry.path().extension() == ".rules") files.push_back(entry.path());
    // Name order within a folder settles which file is reported when several match.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // The name is recorded before the content is looked at. An earlier file without our ids
      // therefore still hides a later one of the same name, even if that later one has them.
      if (!seen.insert(file.filename().string()).second) continue;
      if (MatchesOurIds(file.string())) return file.string();
    }
  }
  // Empty means no rule was found; UsbFindings tests for exactly that.
  return {};
}

// Looks for the rule first, because the advice for a node that refuses access depends on whether
// one was found. Then each device gets one finding from an attempt to open it.
std::vector<TFinding> UsbFindings(const TDoctorSystem& system) {
  std::vector<TFinding> findings;
  const std::string rule = FindUdevRule(system);
  std::string folders;
  for (const std::string& folder : system.RuleFolders)
    folders += (folders.empty() ? "" : ", ") + folder;
  if (!rule.empty()) {
    findings.push_back({"udev rule", TFindingLevel::Ok, rule + " gives access to " + Ids(), ""});
  } else {
    // For root a missing rule is only a Note, which RunDoctor does not count; for any other user
    // it is a Problem and changes the exit code.
    findings.push_back(
        {"udev rule", system.Root ? TFindingLevel::Note : TFindingLevel::Problem,
         "no rule in " + folders + " gives access to " + Ids() +
             (system.Root ? ": you run as root, which needs none, but any other user does" : ""),
         Capitalized(UdevRuleAdvice(""))});
  }

  const std::vector<THidraw> devices = OurDevices(system);
  // With no device there is nothing to open, so this one finding ends the check.
  if (devices.empty()) {
    findings.push_back(
        {"module", TFindingLevel::Problem,
         "none on the USB bus: no hidraw device with " + Ids() + " in " + system.HidrawClass,
         "Power the module and plug its USB cable in (a data cable, not a "
         "charging one); lsusb -d " +
             Hex4(kDiginVendorId) + ":" + Hex4(kDiginProductId) +
             " lists it once the bus sees it"});
    return findings;
  }
  for (const THidraw& device : devices) {
    // An unset OpenError counts as success, so devices are then listed without being opened.
    const int error = system.OpenError ? system.OpenError(device.Node) : 0;
    if (error == 0) {
      findings.push_back({"module", TFindingLevel::Ok,
                          Named(device) + " (" + device.Product + ") can be opened", ""});
      continue;
    }
    TFinding finding{"module", TFindingLevel::Problem,
                     Named(device) + " cannot be opened: " + std::strerror(error), ""};
    // Refused access has two remedies: install the rule when none was found, or get the installed
    // one applied to this node. Other errors are not about permissions and get advice about the
    // cable and the kernel's log.
    if (error == EACCES || error == EPERM) {
      finding.Action =
          rule.empty() ? Capitalized(UdevRuleAdvice(""))
                       : "The rule " + rule + " is installed, yet the node is not open to you: " +
                             ApplyUdevRuleAdvice() + " (see " + DocumentPath("udev.md") + ")";
    } else if (error == ENOENT) {
      finding.Action =
          "The kernel lists the device but its node is missing: plug the module in "
          "again, and look at the kernel's log (journalctl -k) if it stays so";
    } else {
      finding.Action = "Plug the module in again; look at the kernel's log (journalctl -k)";
    }
    findings.push_back(std::move(finding));
  }
  // Counts the devices that failed to open too, and names those without a serial so that the list
  // agrees with its count.
  if (devices.size() > 1) {
    std::vector<std::string> serials;
    for (const THidraw& device : devices)
      serials.push_back(device.Serial.empty() ? "(no serial number)" : device.Serial);
    findings.push_back(SeveralModulesFinding(serials));
  }
  return findings;
}

}  // namespace digin::cli
