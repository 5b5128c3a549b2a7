/*
 * Turns the simulator's command line into a module configuration and socket options, and then into
 * one configuration per module. ParseSimOptions registers a callback for each option, and each
 * callback writes straight into the caller's objects while CLI11 is still reading. The small
 * parsers report bad text by returning false; the helpers above them turn that into a
 * CLI::ValidationError, which ParseSimOptions catches and hands back as false with a message.
 * SimModuleConfigs is meant for afterwards, when the options are final: it multiplies the one
 * configuration by the serial numbers given with --modules.
 */
#include "SimOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>

#include "SimImage.h"
#include "platform/Text.h"

namespace digin {
namespace {

// Accepts `text` only when all of it is one number no greater than `max`. On false `value` may
// already have been overwritten, for instance with a number above `max`, so callers must not use
// it then. The sign test comes first because strtoul takes "-1" and wraps it to a huge value
// instead of failing.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  // strtoul sets errno on overflow but does not clear it on success, so an error left by an
  // earlier call would make a good number look bad.
  errno = 0;
  // Base 0 lets the prefix choose: "16" is 16, "0x10" is 16 and "010" is 8. "09" is refused, since
  // the octal reading stops at the 9 and leaves `end` short of the terminator.
  value = std::strtoul(text.c_str(), &end, 0);
  return errno == 0 && end && *end == '\0' && value <= max;
}

// "KIND=VALUE" into its two halves.
bool SplitPair(const std::string& text, std::string& kind, std::string& value) {
  // The first '=' splits, so the value may hold more of them: "bundle=a=b" gives "bundle" and
  // "a=b". An empty kind is refused, an empty value is not.
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  kind = text.substr(0, eq);
  value = text.substr(eq + 1);
  return true;
}

// "CODE[.SUB[.CHAR]]:N": the Nth command of that code (and relay sub-command and character).
bool ParseCommandRule(const std::string& text, TSimCommandRule& rule) {
  // The last colon splits off N, so the relay character may itself be a colon: in "16.1.::2" the
  // match part is "16.1.:" and N is 2. As a whole, "16.1.V:2" becomes Nth 2, Code 16, SubCommand 1
  // and Character 86.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  unsigned long n = 0;
  // N may be 0 here; what that means differs by option, so a caller that needs N from 1 has to
  // test Nth itself, as AddUnplugAt does.
  if (!ParseNumber(text.substr(colon + 1), 0xFFFFFFFF, n)) return false;
  rule.Nth = static_cast<unsigned>(n);
  const std::string match = text.substr(0, colon);
  const auto dot = match.find('.');
  unsigned long value = 0;
  if (!ParseNumber(match.substr(0, dot), 255, value)) return false;
  rule.Code = static_cast<int>(value);
  // Parts that are not given keep the defaults of TSimCommandRule, so `rule` should come in
  // freshly made.
  if (dot == std::string::npos) return true;
  const auto dot2 = match.find('.', dot + 1);
  // Without a second dot dot2 is npos, and the count, still far larger than the text, makes substr
  // run to its end.
  if (!ParseNumber(match.substr(dot + 1, dot2 - dot - 1), 255, value)) return false;
  rule.SubCommand = static_cast<int>(value);
  if (dot2 == std::string::npos) return true;
  const std::string character = match.substr(dot2 + 1);
  if (character.size() != 1) return false;
  // Through unsigned char, a byte above 127 becomes 128 to 255 and not a negative number where
  // char is signed.
  rule.Character = static_cast<unsigned char>(character[0]);
  return true;
}

constexpr std::size_t kMaxSerialNumber = 63;  // bytes, as the device's string allows
// Tested once the whole list is read, so a bad or repeated serial number is reported before a list
// that is too long.
constexpr std::size_t kMaxModules = 16;

// "SERIAL,SERIAL,...": distinct serial numbers of 1 to 63 bytes.
bool ParseSerialNumbers(const std::string& text, std::vector<std::string>& serials,
                        std::string& error) {
  // A second --modules replaces the list of the first instead of adding to it.
  serials.clear();
  std::size_t start = 0;
  for (;;) {
    const auto comma = text.find(',', start);
    // After the last comma `comma` is npos and substr takes the rest. With a trailing comma, as in
    // "A,", `start` equals the text's length, which substr allows; it gives an empty serial
    // number, refused below, as are "A,,B" and an empty list.
    const std::string serial = text.substr(start, comma - start);
    if (serial.empty() || serial.size() > kMaxSerialNumber) {
      error = "--modules: serial numbers of 1 to 63 bytes, separated by commas, not " + text;
      return false;
    }
    // The serial number is what tells the modules apart: SimModuleConfigs copies everything else
    // and derives the state file's name from it.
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

// A number up to `max` (decimal, 0x hex or 0 octal), or the option's refusal.
unsigned long Number(const std::string& option, const std::string& text, unsigned long max) {
  // The exception leaves through CLI11's parse and ends it. For "--erase-fail 8" the message is
  // "--erase-fail: not a number up to 7: 8".
  unsigned long value = 0;
  if (!ParseNumber(text, max, value))
    throw CLI::ValidationError(option + ": not a number up to " + std::to_string(max) + ": " +
                               text);
  return value;
}

// A byte's address up to 0xFFFFFF, or `what` ("--corrupt-read: [flash:]ADDRESS") refused.
std::uint32_t Address(const std::string& what, const std::string& text) {
  unsigned long address = 0;
  if (!ParseNumber(text, 0xFFFFFF, address)) throw CLI::ValidationError(what + ", not " + text);
  return static_cast<std::uint32_t>(address);
}

// --firmware-version KIND=TEXT, or with `prefix` --prefix KIND=TEXT.
void SetVersion(TSimModuleConfig& config, const std::string& text, bool prefix) {
  const std::string option = prefix ? "--prefix" : "--firmware-version";
  std::string kind, rest;
  if (!SplitPair(text, kind, rest)) throw CLI::ValidationError(option + ": KIND=TEXT, not " + text);
  // These three kinds have both a version and a prefix, so one pointer serves both options. It
  // stays null for the kinds that have a version text alone, and for unknown ones.
  TSimVersionRecord* record = kind == "controller" ? &config.Controller
                              : kind == "dsp"      ? &config.Dsp
                              : kind == "xmos"     ? &config.Xmos
                                                   : nullptr;
  // With `prefix` set the branches after this one are all barred, so "--prefix bundle=x" ends as
  // an unknown kind although --firmware-version takes "bundle".
  if (record) {
    (prefix ? record->Prefix : record->Version) = rest;
  } else if (!prefix && kind == "bundle") {
    config.BundleVersion = rest;
  } else if (!prefix && kind == "pwmdac-controller") {
    config.PwmdacControllerVersion = rest;
  } else if (!prefix && kind == "pwmdac-dsp") {
    config.PwmdacDspVersion = rest;
  } else {
    throw CLI::ValidationError(option + ": unknown kind " + kind);
  }
}

// --image MEMORY=FILE.hex: the file read into that memory.
void AddImage(TSimModuleConfig& config, const std::string& text) {
  std::string kind, file;
  if (!SplitPair(text, kind, file)) throw CLI::ValidationError("--image: MEMORY=FILE, not " + text);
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
    throw CLI::ValidationError("--image: unknown memory " + kind);
  }
  std::string error;
  // The file is read while the options are parsed, so one that cannot be loaded fails the command
  // line before a module is made. The image joins the configuration only after a complete load,
  // and several images keep the order they were given in.
  if (!LoadHexImage(file, image, error)) throw CLI::ValidationError(error);
  config.Images.push_back(std::move(image));
}

// The rule of a fault option: N (the Nth command, from 1) or CODE[.SUB[.CHAR]]:N.
TSimCommandRule CommandRule(const std::string& option, const std::string& text) {
  TSimCommandRule rule;
  unsigned long n = 0;
  // A colon decides the form: without one the text is a bare count over all commands, and the
  // rule's code, sub-command and character keep their defaults.
  const bool plain = text.find(':') == std::string::npos;
  // The conditional binds last: a bare number must parse and be at least 1, while the form with a
  // code may have N 0, as in "16:0", which the help describes for --no-answer as every command of
  // that code.
  if (plain ? !ParseNumber(text, 0xFFFFFFFF, n) || n == 0 : !ParseCommandRule(text, rule))
    throw CLI::ValidationError(option + ": N or CODE[.SUB[.CHAR]]:N, not " + text);
  if (plain) rule.Nth = static_cast<unsigned>(n);
  return rule;
}

// --unplug-at N (0: never) or CODE[.SUB[.CHAR]]:N (N from 1).
void AddUnplugAt(TSimFaults& faults, const std::string& text) {
  if (text.find(':') == std::string::npos) {
    unsigned long n = 0;
    if (!ParseNumber(text, 0xFFFFFFFF, n))
      throw CLI::ValidationError("--unplug-at: N or CODE[.SUB[.CHAR]]:N, not " + text);
    // A bare number has a single field, so the last one given wins, and 0 takes back an earlier
    // one. Rules with a code go to a list and add up.
    faults.UnplugAtCommand = static_cast<unsigned>(n);
    return;
  }
  TSimCommandRule rule;
  // Unlike CommandRule, this refuses N 0 in the form with a code; "never" is written as a bare 0.
  if (!ParseCommandRule(text, rule) || rule.Nth == 0)
    throw CLI::ValidationError("--unplug-at: N or CODE[.SUB[.CHAR]]:N (N from 1), not " + text);
  faults.UnplugAt.push_back(rule);
}

}  // namespace

// Without --modules the result is the given configuration alone, its state file name untouched.
// Otherwise there is one copy per serial number, in the order of the list, so with state file "st"
// each module gets "st." and its own name and they do not overwrite each other's memories. The
// command log's path is the same in all copies.
std::vector<TSimModuleConfig> SimModuleConfigs(const TSimModuleConfig& config,
                                               const TSimSocketOptions& socket) {
  if (socket.SerialNumbers.empty()) return {config};
  std::vector<TSimModuleConfig> configs;
  for (const std::string& serial : socket.SerialNumbers) {
    configs.push_back(config);
    // Replaces whatever --serial or --model put there, so neither has an effect on the modules of
    // a list.
    configs.back().SerialNumber = serial;
    // One state file each: the serial number, as a plain name, after the given one.
    if (!config.StateFile.empty()) configs.back().StateFile += "." + SafeSerialName(serial);
  }
  return configs;
}

// Returns a string literal, valid as long as the program runs. Nothing ties this text to the
// options registered in ParseSimOptions: an option, limit or default changed there has to be
// changed here by hand.
const char* SimOptionsHelp() {
  return R"(digin-sim: a simulated DIGIN module that plugs into the tool's device socket.

  -h, --help                  this text
  --version                   the program's version
  --socket PATH               the tool's device socket (default: $DIGIN_HID_SOCKET,
                              else $XDG_RUNTIME_DIR/digin-hid.sock, else
                              /tmp/digin-UID/digin-hid.sock, a folder of mode 0700); a
                              module connects to PATH.SERIAL instead when a tool listens
                              there (digin-cli update --all's worker for it)
  --connect-timeout-ms N      wait this long for the first tool to listen (default 5000; 0:
                              forever)
  --stay                      when the tool goes away, wait for the next one (as long as it
                              takes) instead of ending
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
  --firmware-version KIND=TEXT
                              KIND: bundle controller dsp xmos pwmdac-controller pwmdac-dsp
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
  --stray-status N|CODE[.SUB[.CHAR]]:N
                              a status report sent on its own just before that command's
                              answer
  --stray-status-every N      the same before the answer of every Nth command
  --duplicate-answer N|CODE[.SUB[.CHAR]]:N
                              that command's answer sent again right after the next command
  --late-answer N|CODE[.SUB[.CHAR]]:N
                              that command's answer held back until the next command
  --corrupt-read [flash:]ADDR read-back of that byte comes back altered
  --erase-fail REGION         that flash region does not erase and gets no answer
  --erase-silent REGION       that flash region answers but does not erase
  --erase-application-fails   the application erase gets no answer
  --board-silent              the PWM DAC board answers nothing
  --front-stuck               the front transmission will not stop
  --board-no-bootloader       the PWM DAC board refuses its bootloader (answers 0)
  --board-corrupt [dsp:]ADDR  that byte of the board's controller (or DSP) memory is
                              written altered, so its verify fails
  --ignore-writes ADDR[:N]    a write to the N bytes (default 1) of the version area from
                              ADDR is answered, but the bytes keep what they held
)";
}

// Options change what the caller passes in, so defaults are whatever `config` and `socket` held
// before. On false both may hold the options read before the error and should be dropped. `help`
// is cleared here, but `version` is only ever set to true, so the caller clears it first; a null
// `version` makes --version an error. --help does not stop the parse: later options are still
// checked and can still make it fail.
bool ParseSimOptions(const std::vector<std::string>& args, TSimModuleConfig& config,
                     TSimSocketOptions& socket, bool& help, std::string& error, bool* version) {
  help = false;
  CLI::App app;
  // Removes CLI11's built-in help flag. It has the same names as the one registered below, and
  // CLI11 throws when a name is added twice.
  app.set_help_flag();
  // A word that is no option is refused below with the hint to --help.
  app.allow_extras();
  // Every option acts when it is read, in the order given: --instant resets the timing that
  // an earlier --erase-region-ms set, and the faults may be given again and again.
  const auto flag = [&app](const char* name, std::function<void()> set) {
    app.add_flag_callback(name, std::move(set))->trigger_on_parse();
  };
  const auto option = [&app](const char* name, std::function<void(std::string)> take) {
    app.add_option_function<std::string>(name, std::move(take))->trigger_on_parse();
  };
  // `name` is kept as a bare pointer until the parse runs, so these helpers need string literals
  // or other text that lives as long.
  const auto number = [&option](const char* name, unsigned long max,
                                std::function<void(unsigned long)> take) {
    option(name, [name, max, take](const std::string& text) { take(Number(name, text, max)); });
  };
  const auto millis = [&number](const char* name, TSimDuration& out) {
    // `out` is held by reference and written during the parse. That holds even with --instant,
    // which assigns a new value to the same Timing object and does not move it. The limit is ten
    // minutes.
    number(name, 600000, [&out](unsigned long n) { out = TSimDuration(n); });
  };

  flag("-h,--help", [&help] { help = true; });
  flag("--version", [version] {
    if (!version) throw CLI::ValidationError("--version is digin-sim's, not a module's option");
    *version = true;
  });
  option("--socket", [&socket](std::string path) { socket.Path = std::move(path); });
  millis("--connect-timeout-ms", socket.ConnectTimeout);
  flag("--stay", [&socket] { socket.Stay = true; });
  option("--model", [&config](const std::string& model) {
    if (model != "pelto" && model != "rundamer")
      throw CLI::ValidationError("--model: pelto or rundamer, not " + model);
    while (config.SerialNumber.size() < 4) config.SerialNumber += '0';
    // The fourth character carries the model: "DGN20001" with pelto becomes "DGN10001". Shorter
    // numbers are first filled with '0', so "AB" becomes "AB01". Since options act in order, a
    // --serial after --model replaces the whole number and with it the model.
    config.SerialNumber[3] = model == "rundamer" ? '2' : '1';
  });
  option("--serial", [&config](std::string serial) { config.SerialNumber = std::move(serial); });
  option("--modules", [&socket](const std::string& list) {
    std::string why;
    if (!ParseSerialNumbers(list, socket.SerialNumbers, why)) throw CLI::ValidationError(why);
  });
  option("--product", [&config](std::string name) { config.ProductName = std::move(name); });
  flag("--bootloader", [&config] { config.StartInBootloader = true; });
  flag("--no-application", [&config] { config.ApplicationPresent = false; });
  option("--bootloader-version", [&config](const std::string& text) {
    const auto dot = text.find('.');
    unsigned long major = 0, minor = 0;
    // The first dot splits, and the rest must be one number, so "2.5.1" is refused.
    if (dot == std::string::npos || !ParseNumber(text.substr(0, dot), 255, major) ||
        !ParseNumber(text.substr(dot + 1), 255, minor))
      throw CLI::ValidationError("--bootloader-version: MAJOR.MINOR, not " + text);
    // Major in the high byte, minor in the low one: 2.5 becomes 0x0205. The limit of 255 on each
    // keeps them from running into one another.
    config.BootloaderVersion = static_cast<std::uint16_t>(major << 8 | minor);
  });
  option("--firmware-version",
         [&config](const std::string& text) { SetVersion(config, text, false); });
  option("--prefix", [&config](const std::string& text) { SetVersion(config, text, true); });
  number("--bundle-short", 255,
         [&config](unsigned long n) { config.BundleShortVersion = static_cast<std::uint8_t>(n); });
  option("--image", [&config](const std::string& text) { AddImage(config, text); });
  option("--state", [&config](std::string file) { config.StateFile = std::move(file); });
  option("--command-log", [&config](std::string file) { config.CommandLogFile = std::move(file); });
  flag("--instant", [&config] { config.Timing = TSimTiming::Instant(); });
  flag("--usb-frames", [&config] { config.Timing.UsbFrames = true; });
  millis("--erase-application-ms", config.Timing.EraseApplication);
  millis("--erase-region-ms", config.Timing.EraseRegion);
  millis("--reattach-ms", config.Timing.Reattach);
  millis("--pwmdac-bootloader-ms", config.Timing.PwmdacBootloader);
  const auto rules = [&option](const char* name, std::vector<TSimCommandRule>& out) {
    // Each use appends a rule, so an option given twice asks for both faults.
    option(name, [name, &out](const std::string& text) { out.push_back(CommandRule(name, text)); });
  };
  rules("--no-answer", config.Faults.NoAnswer);
  rules("--stray-status", config.Faults.StrayStatusBefore);
  number("--stray-status-every", 0xFFFFFFFF,
         [&config](unsigned long n) { config.Faults.StrayStatusEvery = static_cast<unsigned>(n); });
  rules("--duplicate-answer", config.Faults.DuplicateAnswer);
  rules("--late-answer", config.Faults.LateAnswer);
  option("--unplug-at", [&config](const std::string& text) { AddUnplugAt(config.Faults, text); });
  option("--corrupt-read", [&config](const std::string& text) {
    TSimCorruptRead fault;
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    // "flash:0x100" gives Selector true and Address 256, with the 6 characters of "flash:" cut
    // off; the selector has the same sense as in TSimModule::Peek.
    fault.Selector = text.rfind("flash:", 0) == 0;
    fault.Address = Address("--corrupt-read: [flash:]ADDRESS", text.substr(fault.Selector ? 6 : 0));
    config.Faults.CorruptReads.push_back(fault);
  });
  // Regions run from 0 to 7, matching kFlashRegionCount of 8. The 7 is written out here and for
  // --erase-silent, so both must follow if that count changes.
  number("--erase-fail", 7, [&config](unsigned long n) {
    config.Faults.EraseFailRegions.insert(static_cast<int>(n));
  });
  number("--erase-silent", 7, [&config](unsigned long n) {
    config.Faults.EraseSilentRegions.insert(static_cast<int>(n));
  });
  flag("--erase-application-fails", [&config] { config.Faults.EraseApplicationFails = true; });
  flag("--board-silent", [&config] { config.Faults.BoardSilent = true; });
  flag("--front-stuck", [&config] { config.Faults.FrontStuck = true; });
  option("--ignore-writes", [&config](const std::string& text) {
    const std::string what = "--ignore-writes: ADDRESS[:COUNT]";
    const auto colon = text.find(':');
    TSimIgnoredWrite fault;
    // Without a colon substr takes the whole text and Count keeps its default; "0x10:4" gives
    // Address 16 and Count 4.
    fault.Address = Address(what, text.substr(0, colon));
    if (colon != std::string::npos)
      fault.Count = static_cast<std::uint32_t>(Number(what, text.substr(colon + 1), 0xFFFFFF));
    config.Faults.IgnoredWrites.push_back(fault);
  });
  flag("--board-no-bootloader", [&config] { config.Faults.BoardNoBootloader = true; });
  option("--board-corrupt", [&config](const std::string& text) {
    TSimBoardCorrupt fault;
    const bool dsp = text.rfind("dsp:", 0) == 0;
    // Without "dsp:" the fault keeps the default space of TSimBoardCorrupt.
    if (dsp) fault.Space = kPwmdacSpaceDsp;
    fault.Address = Address("--board-corrupt: [dsp:]ADDRESS", text.substr(dsp ? 4 : 0));
    config.Faults.BoardCorruptWrites.push_back(fault);
  });

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // Covers CLI11's own complaints, such as an option without its value, as well as the
    // ValidationErrors thrown by the callbacks, since that type derives from ParseError. Other
    // exceptions pass through to the caller.
    error = e.what();
    return false;
  }
  // allow_extras makes CLI11 collect the words it does not know instead of throwing; just the
  // first is named.
  if (const std::vector<std::string> unknown = app.remaining(); !unknown.empty()) {
    error = "unknown option " + unknown.front() + " (--help lists them)";
    return false;
  }
  // Tested after the parse because --model can still lengthen the serial number and a later option
  // can replace either text; the caller's own defaults are tested too. An empty serial number
  // passes, an empty product name does not. Those of --modules were already measured in
  // ParseSerialNumbers.
  if (config.ProductName.empty() || config.ProductName.size() > 63 ||
      config.SerialNumber.size() > kMaxSerialNumber) {
    error = "product name (1 to 63 bytes) or serial number (up to 63 bytes) out of range";
    return false;
  }
  return true;
}

}  // namespace digin
