#include "SimOptions.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "SimImage.h"

namespace digin {
namespace {

bool ParseNumber(const std::string& text, unsigned long max, unsigned long& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoul(text.c_str(), &end, 0);
  return errno == 0 && end && *end == '\0' && value <= max;
}

// "KIND=VALUE" into its two halves.
bool SplitPair(const std::string& text, std::string& kind, std::string& value) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  kind = text.substr(0, eq);
  value = text.substr(eq + 1);
  return true;
}

// "CODE[.SUB[.CHAR]]:N": the Nth command of that code (and relay sub-command and character).
bool ParseCommandRule(const std::string& text, TSimCommandRule& rule) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  unsigned long n = 0;
  if (!ParseNumber(text.substr(colon + 1), 0xFFFFFFFF, n)) return false;
  rule.Nth = static_cast<unsigned>(n);
  const std::string match = text.substr(0, colon);
  const auto dot = match.find('.');
  unsigned long value = 0;
  if (!ParseNumber(match.substr(0, dot), 255, value)) return false;
  rule.Code = static_cast<int>(value);
  if (dot == std::string::npos) return true;
  const auto dot2 = match.find('.', dot + 1);
  if (!ParseNumber(match.substr(dot + 1, dot2 - dot - 1), 255, value)) return false;
  rule.SubCommand = static_cast<int>(value);
  if (dot2 == std::string::npos) return true;
  const std::string character = match.substr(dot2 + 1);
  if (character.size() != 1) return false;
  rule.Character = static_cast<unsigned char>(character[0]);
  return true;
}

constexpr std::size_t kMaxSerialNumber = 63;  // bytes, as the device's string allows
constexpr std::size_t kMaxModules = 16;

// "SERIAL,SERIAL,...": distinct serial numbers of 1 to 63 bytes.
bool ParseSerialNumbers(const std::string& text, std::vector<std::string>& serials,
                        std::string& error) {
  serials.clear();
  std::size_t start = 0;
  for (;;) {
    const auto comma = text.find(',', start);
    const std::string serial = text.substr(start, comma - start);
    if (serial.empty() || serial.size() > kMaxSerialNumber) {
      error = "--modules: serial numbers of 1 to 63 bytes, separated by commas, not " + text;
      return false;
    }
    if (std::find(serials.begin(), serials.end(), serial) != serials.end()) {
      error = "--modules: serial number " + serial + " given twice";
      return false;
    }
    serials.push_back(serial);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (serials.size() > kMaxModules) {
    error = "--modules: at most " + std::to_string(kMaxModules) + " modules";
    return false;
  }
  return true;
}

}  // namespace

std::vector<TSimModuleConfig> SimModuleConfigs(const TSimModuleConfig& config,
                                               const TSimSocketOptions& socket) {
  if (socket.SerialNumbers.empty()) return {config};
  std::vector<TSimModuleConfig> configs;
  for (const std::string& serial : socket.SerialNumbers) {
    configs.push_back(config);
    configs.back().SerialNumber = serial;
    // One state file each: the serial number, as a plain name, after the given one.
    if (!config.StateFile.empty()) {
      std::string name = serial;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
      configs.back().StateFile += "." + name;
    }
  }
  return configs;
}

const char* SimOptionsHelp() {
  return R"(digin-sim: a simulated DIGIN module that plugs into the tool's device socket.

  --socket PATH               the tool's device socket (default: $DIGIN_HID_SOCKET,
                              else $XDG_RUNTIME_DIR/digin-hid.sock, else
                              /tmp/digin-UID/digin-hid.sock, a folder of mode 0700)
  --connect-timeout-ms N      wait this long for the tool to listen (default 5000; 0: forever)
  --stay                      when the tool goes away, wait for it again instead of ending
Identity and model
  --model pelto|rundamer      sets the serial number's fourth character (rundamer: PWM DAC board)
  --serial TEXT               serial number (default DGN20001, a rundamer)
  --modules SERIAL,SERIAL...  several modules, one per serial number (at most 16), each with
                              the other options and a connection of its own; each serial
                              number decides its module's model
  --product TEXT              product name (default "Selvaron DIGIN")
  --bootloader                start in the bootloader
  --no-application            no valid application in flash (starts in the bootloader)
  --bootloader-version M.N    default 2.5
Starting contents
  --version KIND=TEXT         KIND: bundle controller dsp xmos pwmdac-controller pwmdac-dsp
  --prefix KIND=TEXT          file name prefix of controller, dsp or xmos
  --bundle-short N            the bundle's short version byte
  --image MEMORY=FILE.hex     MEMORY: controller flash pwmdac-controller pwmdac-dsp
  --state FILE                keep the module's memories in FILE between runs: read at start
                              when it exists (over the contents above), written when the
                              module goes away (with --modules: FILE.SERIAL for each)
  --command-log FILE          append each command the module takes to FILE, a line each:
                              its code, for a relay report its sub-command and character
Timing (milliseconds)
  --instant                   answer at once, erase and re-attach without delay
  --usb-frames                answer on the next 1 ms USB frame
  --erase-application-ms N    --erase-region-ms N    --reattach-ms N    --pwmdac-bootloader-ms N
Faults
  --no-answer N               no answer to the Nth command
  --no-answer CODE:N          no answer to the Nth command of that code (N 0: every one)
  --no-answer CODE.SUB[.CHAR]:N
                              the same for a relay sub-command (and its character):
                              16.1.V:2 is the second set-address of a verify
  --unplug-at N               unplug at the Nth command
  --unplug-at CODE[.SUB[.CHAR]]:N
                              unplug at the Nth command of that code (sub-command, character)
  --corrupt-read [flash:]ADDR read-back of that byte comes back altered
  --erase-fail REGION         that flash region does not erase and gets no answer
  --erase-silent REGION       that flash region answers but does not erase
  --erase-application-fails   the application erase gets no answer
  --board-silent              the PWM DAC board answers nothing
  --front-stuck               the front transmission will not stop
  --board-no-bootloader       the PWM DAC board refuses its bootloader (answers 0)
  --board-corrupt [dsp:]ADDR  that byte of the board's controller (or DSP) memory is
                              written altered, so its verify fails
)";
}

bool ParseSimOptions(const std::vector<std::string>& args, TSimModuleConfig& config,
                     TSimSocketOptions& socket, bool& help, std::string& error) {
  help = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = option + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto number = [&](unsigned long max, unsigned long& out) {
      std::string text;
      if (!value(text)) return false;
      if (!ParseNumber(text, max, out)) {
        error = option + ": not a number up to " + std::to_string(max) + ": " + text;
        return false;
      }
      return true;
    };
    auto millis = [&](TSimDuration& out) {
      unsigned long n = 0;
      if (!number(600000, n)) return false;
      out = TSimDuration(n);
      return true;
    };
    std::string text, kind, rest;
    unsigned long n = 0;
    if (option == "--help" || option == "-h") {
      help = true;
    } else if (option == "--socket") {
      if (!value(socket.Path)) return false;
    } else if (option == "--connect-timeout-ms") {
      if (!millis(socket.ConnectTimeout)) return false;
    } else if (option == "--stay") {
      socket.Stay = true;
    } else if (option == "--model") {
      if (!value(text)) return false;
      if (text != "pelto" && text != "rundamer") {
        error = "--model: pelto or rundamer, not " + text;
        return false;
      }
      while (config.SerialNumber.size() < 4) config.SerialNumber += '0';
      config.SerialNumber[3] = text == "rundamer" ? '2' : '1';
    } else if (option == "--serial") {
      if (!value(config.SerialNumber)) return false;
    } else if (option == "--modules") {
      if (!value(text)) return false;
      if (!ParseSerialNumbers(text, socket.SerialNumbers, error)) return false;
    } else if (option == "--product") {
      if (!value(config.ProductName)) return false;
    } else if (option == "--bootloader") {
      config.StartInBootloader = true;
    } else if (option == "--no-application") {
      config.ApplicationPresent = false;
    } else if (option == "--bootloader-version") {
      if (!value(text)) return false;
      const auto dot = text.find('.');
      unsigned long major = 0, minor = 0;
      if (dot == std::string::npos || !ParseNumber(text.substr(0, dot), 255, major) ||
          !ParseNumber(text.substr(dot + 1), 255, minor)) {
        error = "--bootloader-version: MAJOR.MINOR, not " + text;
        return false;
      }
      config.BootloaderVersion = static_cast<std::uint16_t>(major << 8 | minor);
    } else if (option == "--version" || option == "--prefix") {
      if (!value(text)) return false;
      if (!SplitPair(text, kind, rest)) {
        error = option + ": KIND=TEXT, not " + text;
        return false;
      }
      const bool prefix = option == "--prefix";
      TSimVersionRecord* record = kind == "controller" ? &config.Controller
                                  : kind == "dsp"      ? &config.Dsp
                                  : kind == "xmos"     ? &config.Xmos
                                                       : nullptr;
      if (record) {
        (prefix ? record->Prefix : record->Version) = rest;
      } else if (!prefix && kind == "bundle") {
        config.BundleVersion = rest;
      } else if (!prefix && kind == "pwmdac-controller") {
        config.PwmdacControllerVersion = rest;
      } else if (!prefix && kind == "pwmdac-dsp") {
        config.PwmdacDspVersion = rest;
      } else {
        error = option + ": unknown kind " + kind;
        return false;
      }
    } else if (option == "--bundle-short") {
      if (!number(255, n)) return false;
      config.BundleShortVersion = static_cast<std::uint8_t>(n);
    } else if (option == "--image") {
      if (!value(text)) return false;
      if (!SplitPair(text, kind, rest)) {
        error = "--image: MEMORY=FILE, not " + text;
        return false;
      }
      TSimImage image;
      if (kind == "controller") {
        image.Memory = TSimMemoryKind::smController;
      } else if (kind == "flash") {
        image.Memory = TSimMemoryKind::smFirmwareFlash;
      } else if (kind == "pwmdac-controller") {
        image.Memory = TSimMemoryKind::smBoardController;
      } else if (kind == "pwmdac-dsp") {
        image.Memory = TSimMemoryKind::smBoardDsp;
      } else {
        error = "--image: unknown memory " + kind;
        return false;
      }
      if (!LoadHexImage(rest, image, error)) return false;
      config.Images.push_back(std::move(image));
    } else if (option == "--state") {
      if (!value(config.StateFile)) return false;
    } else if (option == "--command-log") {
      if (!value(config.CommandLogFile)) return false;
    } else if (option == "--instant") {
      config.Timing = TSimTiming::Instant();
    } else if (option == "--usb-frames") {
      config.Timing.UsbFrames = true;
    } else if (option == "--erase-application-ms") {
      if (!millis(config.Timing.EraseApplication)) return false;
    } else if (option == "--erase-region-ms") {
      if (!millis(config.Timing.EraseRegion)) return false;
    } else if (option == "--reattach-ms") {
      if (!millis(config.Timing.Reattach)) return false;
    } else if (option == "--pwmdac-bootloader-ms") {
      if (!millis(config.Timing.PwmdacBootloader)) return false;
    } else if (option == "--no-answer") {
      if (!value(text)) return false;
      TSimNoAnswer rule;
      if (text.find(':') == std::string::npos) {
        if (!ParseNumber(text, 0xFFFFFFFF, n) || n == 0) {
          error = "--no-answer: N or CODE[.SUB[.CHAR]]:N, not " + text;
          return false;
        }
        rule.Nth = static_cast<unsigned>(n);
      } else if (!ParseCommandRule(text, rule)) {
        error = "--no-answer: N or CODE[.SUB[.CHAR]]:N, not " + text;
        return false;
      }
      config.Faults.NoAnswer.push_back(rule);
    } else if (option == "--unplug-at") {
      if (!value(text)) return false;
      TSimCommandRule rule;
      if (text.find(':') == std::string::npos) {
        if (!ParseNumber(text, 0xFFFFFFFF, n)) {
          error = "--unplug-at: N or CODE[.SUB[.CHAR]]:N, not " + text;
          return false;
        }
        config.Faults.UnplugAtCommand = static_cast<unsigned>(n);
      } else if (!ParseCommandRule(text, rule) || rule.Nth == 0) {
        error = "--unplug-at: N or CODE[.SUB[.CHAR]]:N (N from 1), not " + text;
        return false;
      } else {
        config.Faults.UnplugAt.push_back(rule);
      }
    } else if (option == "--corrupt-read") {
      if (!value(text)) return false;
      TSimCorruptRead fault;
      if (text.rfind("flash:", 0) == 0) {
        fault.Selector = true;
        text = text.substr(6);
      }
      if (!ParseNumber(text, 0xFFFFFF, n)) {
        error = "--corrupt-read: [flash:]ADDRESS, not " + text;
        return false;
      }
      fault.Address = static_cast<std::uint32_t>(n);
      config.Faults.CorruptReads.push_back(fault);
    } else if (option == "--erase-fail" || option == "--erase-silent") {
      if (!number(7, n)) return false;
      (option == "--erase-fail" ? config.Faults.EraseFailRegions : config.Faults.EraseSilentRegions)
          .insert(static_cast<int>(n));
    } else if (option == "--erase-application-fails") {
      config.Faults.EraseApplicationFails = true;
    } else if (option == "--board-silent") {
      config.Faults.BoardSilent = true;
    } else if (option == "--front-stuck") {
      config.Faults.FrontStuck = true;
    } else if (option == "--board-no-bootloader") {
      config.Faults.BoardNoBootloader = true;
    } else if (option == "--board-corrupt") {
      if (!value(text)) return false;
      TSimBoardCorrupt fault;
      if (text.rfind("dsp:", 0) == 0) {
        fault.Space = kPwmdacSpaceDsp;
        text = text.substr(4);
      }
      if (!ParseNumber(text, 0xFFFFFF, n)) {
        error = "--board-corrupt: [dsp:]ADDRESS, not " + text;
        return false;
      }
      fault.Address = static_cast<std::uint32_t>(n);
      config.Faults.BoardCorruptWrites.push_back(fault);
    } else {
      error = "unknown option " + option + " (--help lists them)";
      return false;
    }
  }
  if (config.ProductName.empty() || config.ProductName.size() > 63 ||
      config.SerialNumber.size() > kMaxSerialNumber) {
    error = "product name (1 to 63 bytes) or serial number (up to 63 bytes) out of range";
    return false;
  }
  return true;
}

}  // namespace digin
