/*
 * Sorts the program's arguments into options that CLI11 reads and words left for the window, then
 * fills and checks the TAppOptions. Describe has to run first: OptionsOnly asks the described app
 * which options take a value, and the parse writes through that app straight into the options it
 * was bound to. The help text comes from the same Describe, so it lists the same options that the
 * parse accepts.
 */
#include "app/ProgrammerOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "platform/Documents.h"

namespace digin {

namespace {

constexpr const char* kDescription =
    "Updates the firmware of a Selvaron DIGIN module in one window. Without --simulate or "
    "--device-socket it talks to the DIGIN modules on this computer's USB (hidraw).";

constexpr const char* kWordsHelp =
    "Words for the window (no dashes): USEMSEC (log time stamps with milliseconds),\n"
    "DELAY N (N ms between two commands to the module). Qt's own options (-platform,\n"
    "-display, -style, ...) are taken by Qt.";

// The window's help groups the options and says more of each than digin-cli's one line.
struct TOptionText {
  const char* Name;
  const char* Group;
  const char* Text;
};
// Each name here must be an option that Describe has registered, since CLI11's get_option throws
// for an unknown one.
constexpr TOptionText kOptionTexts[] = {
    {"--simulate", "Modules",
     "a simulated module inside the program: rundamer (with its PWM DAC board, serial number "
     "DGN20001; the default) or pelto (DGN10001)"},
    {"--device-socket", "Modules",
     "modules on a device socket (digin-sim, or any program that speaks it; see "
     "device-socket.md)"},
    {"--quick-waits", "Modules",
     "the quick timing profile: no fixed pauses for a real module's restarts (demos; only "
     "with --simulate)"},
    {"--server", "Firmware database", "the update server (https://...; DIGIN_UPDATE_SERVER)"},
    {"--ca-bundle", "Firmware database",
     "trust the certificates in this PEM file instead of the system's (DIGIN_CA_BUNDLE)"},
    {"--data-dir", "Firmware database",
     "keep the tool's data (log, local database) in DIR/Selvaron/ instead of the documents "
     "folder; made when missing"},
    {"--backup", "Update",
     "before the first erase, back up the controller, DSP and XMOS images and the version area "
     "that the run rewrites into DIR/Selvaron/backups/ (the PWM DAC board cannot be read back: "
     "it has no backup)"},
};

void Describe(CLI::App& app, TAppOptions& options) {
  app.name("digin-programmer");
  app.description(kDescription);
  app.footer(kWordsHelp);
  // Called without a name, this removes CLI11's built-in help flag. Otherwise --help would throw
  // out of the parse and end as an error instead of setting options.Help.
  app.set_help_flag();
  AddAppOptions(app, options);
  app.add_flag("--backup", options.Backup);
  app.add_flag("-h,--help", options.Help, "this text");
  app.add_flag("--version", options.Version, "the program's version");
  for (const TOptionText& text : kOptionTexts) {
    // A document is named where this build's user finds it.
    std::string description = text.Text;
    const std::string document = "device-socket.md";
    if (const auto at = description.find(document); at != std::string::npos)
      description.replace(at, document.size(), DocumentPath(document));
    app.get_option(text.Name)->group(text.Group)->description(description);
  }
}

// What CLI11 reads: the options and their values; everything else goes to `words`.
std::vector<std::string> OptionsOnly(const CLI::App& app, const std::vector<std::string>& args,
                                     std::vector<std::string>& words) {
  std::vector<std::string> own;
  for (auto arg = args.begin(); arg != args.end(); ++arg) {
    if (*arg == "--") {
      words.insert(words.end(), arg + 1, args.end());
      break;
    }
    // An unknown "--" option is kept here too, so that CLI11 refuses it rather than the window
    // getting it as a word.
    if (*arg == "-h" || arg->rfind("--", 0) == 0) {
      own.push_back(*arg);
      // "--name value": the value goes with its option, whatever it looks like.
      const CLI::Option* option = app.get_option_no_throw(*arg);
      // A flag expects no value: "--backup USEMSEC" leaves USEMSEC a word. "--name=value" is not
      // found under that whole text, so it takes nothing after it and CLI11 splits it. An option
      // at the very end goes alone, and CLI11 reports the missing value.
      if (option && option->get_items_expected_min() > 0 && arg + 1 != args.end())
        own.push_back(*++arg);
    } else {
      words.push_back(*arg);
    }
  }
  return own;
}

}  // namespace

bool ParseAppOptions(const std::vector<std::string>& args, TAppOptions& options,
                     std::string& error) {
  CLI::App app;
  Describe(app, options);
  std::vector<std::string> own = OptionsOnly(app, args, options.Words);
  // CLI11 takes the arguments last first.
  std::reverse(own.begin(), own.end());
  try {
    app.parse(own);
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return false;
  }
  // Help and version return before the checks, so neither makes a data folder nor fails on options
  // that do not go together.
  if (options.Help || options.Version) return true;
  error = CheckAppOptions(options);
  // The folder is made only for options that passed the check.
  if (error.empty()) error = MakeDataFolder(options);
  return error.empty();
}

std::string AppOptionsHelp() {
  TAppOptions options;
  CLI::App app;
  Describe(app, options);
  return app.help();
}

}  // namespace digin
