/*
 * Turns the program's arguments into a checked TCliOptions, or into the text, error and exit code
 * to end with. ParseCommandLine cuts off the words after "--", lets Describe bind a CLI11 app to
 * the options and to a TRawOptions for values that need more work, and runs the parse. Combine
 * then converts the raw values and checks the options against each other. A verb is known by its
 * position in the list that Describe fills: kVerbOrder turns the position into a TVerb and
 * kVerbNames turns the TVerb into its name, so these orders have to be changed together.
 */
#include "CliOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>

#include "database/ToolVersion.h"
#include "ui/model/CommandLine.h"

namespace digin::cli {

namespace {

constexpr const char* kDescription =
    "digin-cli: updates, checks and inspects the firmware of a Selvaron DIGIN module (and the "
    "PWM DAC board behind it) with the same engine and window model as digin-programmer.";

constexpr const char* kEnvironment =
    "Environment:\n"
    "  DIGIN_ACCESS_WORD    the super-user access word for update --only and switch (else\n"
    "                       asked on the terminal, never read from the command line)\n"
    "  DIGIN_UPDATE_SERVER  the update server when --server is not given\n"
    "  DIGIN_CA_BUNDLE      the certificates to trust when --ca-bundle is not given\n"
    "  DIGIN_DOCUMENTS_DIR  the documents folder that holds Selvaron/ when --data-dir is not\n"
    "                       given\n"
    "  DIGIN_MAX_DOWNLOAD_BYTES  the most bytes one download from the update server may take\n"
    "  NO_COLOR             set and not empty: no colour on the terminal\n";

// What CLI11 reads before the checks turn it into options.
struct TRawOptions {
  // Kept as text, since DelaySwitchValue decides in Combine whether it is a valid delay; empty
  // counts as not given.
  std::string Delay;
  // Empty when --only is absent, but an empty list alone does not prove that, so Combine is also
  // told whether the option was given.
  std::vector<std::string> Only;
  std::string ExportKind;
  std::string Mode;
  // The opposite sense of TCliOptions::Backup: Combine stores its negation there, so backups stay
  // on unless the flag is present.
  bool NoBackup = false;
  bool Quiet = false;
  bool Verbose = false;
};

// The processors' CLI names, in row order; `readable`: only those that can be read back.
std::vector<std::string> CliNames(bool readable) {
  std::vector<std::string> names;
  // A Kind of 0 marks a processor that cannot be read back. Combine copies Kind into ExportKind,
  // so the check of export, which asks for the readable names only, keeps 0 from getting there.
  for (const TProcessorFacts& p : kProcessors)
    if (!readable || p.Kind != 0) names.push_back(p.CliName);
  return names;
}

// A check that adds nothing to the help line (the type name says it).
CLI::Validator Quiet(const CLI::Validator& check) {
  // Works on a copy whose description is emptied. The check still runs and still refuses bad
  // values.
  return CLI::Validator(check).description("");
}

std::string VersionText() {
  char text[64];
  // Three decimals are always printed, so a ToolVersion of 1.5 would give "digin-cli 1.500".
  // snprintf cuts off what does not fit into text instead of writing past it.
  std::snprintf(text, sizeof text, "digin-cli %.3f", ToolVersion);
  return text;
}

// The whole command line as CLI11 sees it, bound to `options` and `raw`.
void Describe(CLI::App& app, TCliOptions& options, TRawOptions& raw,
              std::vector<CLI::App*>& verbs) {
  app.name("digin-cli");
  app.get_formatter()->label("Subcommands", "Verbs");
  app.get_formatter()->label("SUBCOMMAND", "VERB");
  app.get_formatter()->label("Positionals", "Arguments");
  app.description(kDescription);
  app.footer(
      std::string(
          "Each verb has options of its own: digin-cli VERB --help, or all of "
          "them with --help-all.\n\nBefore its first erase, update backs up the controller, DSP "
          "and XMOS images it rewrites\nand the version area into "
          "Selvaron/backups/SERIAL/DATE-TIME/ of the data folder (--no-backup:\n"
          "not); restore puts one back. The PWM DAC board cannot be read back: it "
          "has no backup.\n\nWords after \"--\" go to the simulated module "
          "of --simulate (the "
          "options of digin-sim,\nfor example -- --instant --image "
          "controller=FILE).\n\n") +
      kEnvironment + "\n" + ExitCodeHelp());
  // CLI11 reports a version or help request by throwing from parse, so the texts are printed
  // through the handlers in ParseCommandLine and no verb runs.
  app.set_version_flag("--version", VersionText());
  app.set_help_all_flag("--help-all", "Print the help of every verb and exit");
  // Lets a verb pass options it does not know up to the app, so "list --json" reads as well as
  // "--json list". Subcommands inherit this setting when they are created, so it has to stand
  // before the first add_subcommand.
  app.fallthrough();
  // At least one verb and at most one. ParseCommandLine relies on this when it looks for the
  // parsed verb; without it a line with no verb would quietly run the default, Status.
  app.require_subcommand(1, 1);

  AddAppOptions(app, options.Shared);
  app.add_option("--serial", options.Serial, "The module with this serial number")->type_name("S");
  app.add_flag("--force-local", options.ForceLocal,
               "Use the local firmware database even when the update server answers");
  app.add_option("--delay", raw.Delay,
                 "Milliseconds between two commands, 0 to 10000 (the window's DELAY)")
      ->type_name("MS");
  app.add_flag("--yes", options.Yes, "Answer yes to the questions the window would ask");
  app.add_flag("--json", options.Json,
               "One JSON object with the result on standard output (log lines stay on "
               "standard error)");
  app.add_flag("-q,--quiet", raw.Quiet,
               "Standard error says only the errors (standard output keeps the result)");
  app.add_flag("-v,--verbose", raw.Verbose,
               "Standard error also gives the operation log's lines and the diagnostics");
  // Between update --all and its workers only: not in the help.
  app.add_option("--progress-fd", options.ProgressFd)->group("")->check(CLI::Range(3, 1023));
  // Bound straight to WaitMsec, so without the option the 3000 set in TCliOptions stays; the
  // default named in the help text has to follow that value. The upper limit is ten minutes.
  app.add_option("--wait", options.WaitMsec,
                 "Milliseconds a module has to show itself (default 3000)")
      ->type_name("MS")
      ->check(Quiet(CLI::Range(0u, 600000u)));

  // The order of the push_back calls must be that of kVerbOrder, because ParseCommandLine finds
  // the TVerb by position. A verb pushed out of order would run as another one.
  verbs.push_back(app.add_subcommand(
      "list", "The attached modules: serial number, model, bootloader or application"));
  verbs.push_back(app.add_subcommand(
      "status", "Module and database versions, and what an update would install and why"));
  CLI::App* update =
      app.add_subcommand("update", "The run of Update! with the window's choice of processors");
  // The delimiter splits "controller,dsp" into two entries, and the check is applied to each of
  // them, so one unknown name refuses the whole command line.
  update
      ->add_option("--only", raw.Only,
                   "Choose the processors by hand (needs the super-user access word): "
                   "controller,dsp,xmos,pwmdac-controller,pwmdac-dsp")
      ->delimiter(',')
      ->type_name("LIST")
      ->check(Quiet(CLI::IsMember(CliNames(false))));
  update->add_flag(
      "--all", options.All,
      "Every attached module at once, each by a digin-cli --serial of its own: on a terminal "
      "a table with a row per module, else lines that start with the serial number; a verdict "
      "per module at the end. The exit code is 0 only when every module succeeded");
  update->add_flag("--no-backup", raw.NoBackup,
                   "Do not back up the controller, DSP and XMOS images and the version area "
                   "before the first erase (the PWM DAC board cannot be read back and is never "
                   "backed up)");
  update->add_flag("--dry-run", options.DryRun,
                   "Say what the update would do (processors, versions before and after, images "
                   "with their signatures and digests, the backup) and how long it would take, "
                   "touching nothing");
  // The range starts at 1, so nobody can ask for a run that keeps no backup at all.
  update
      ->add_option("--keep-backups", options.KeepBackups,
                   "Backups kept per module, the newest (default 5)")
      ->type_name("N")
      ->check(Quiet(CLI::Range(std::size_t{1}, std::size_t{1000})));
  // Has to be the third entry: ParseCommandLine reads the count of --only from verbs[2].
  verbs.push_back(update);
  CLI::App* verify = app.add_subcommand(
      "verify",
      "Compare the controller, DSP and XMOS memories with the images their versions name, "
      "writing nothing");
  verify->add_flag("--pwmdac", options.Pwmdac,
                   "Also the PWM DAC board, through its bootloader: the audio stops until the "
                   "board runs its application again");
  verbs.push_back(verify);
  CLI::App* exportVerb =
      app.add_subcommand("export", "Read a processor's image back from the module into FILE");
  // Positional arguments are filled in the order they are added, so the processor comes before the
  // file: "export dsp out.hex".
  exportVerb->add_option("processor", raw.ExportKind, "controller, dsp or xmos")
      ->required()
      ->type_name("")
      ->check(Quiet(CLI::IsMember(CliNames(true))));
  // Export, import and save-log share options.File, which works because only one verb is accepted
  // per run. Only import demands an existing file, since the other two write theirs.
  exportVerb->add_option("file", options.File, "The HEX file to write")->required()->type_name("");
  verbs.push_back(exportVerb);
  CLI::App* importVerb =
      app.add_subcommand("import", "Copy a firmware file into the local database");
  importVerb->add_option("file", options.File, "The firmware HEX file")
      ->required()
      ->type_name("")
      ->check(Quiet(CLI::ExistingFile));
  verbs.push_back(importVerb);
  verbs.push_back(
      app.add_subcommand("sync", "Make the local database a copy of the update server's"));
  CLI::App* saveLog = app.add_subcommand("save-log", "Copy the operation log to FILE");
  saveLog->add_option("file", options.File, "Where the copy goes")->required()->type_name("");
  verbs.push_back(saveLog);
  CLI::App* switchVerb = app.add_subcommand(
      "switch", "Restart the module into its bootloader or its application (super-user)");
  switchVerb->add_option("mode", raw.Mode, "bootloader or application")
      ->required()
      ->type_name("")
      ->check(Quiet(CLI::IsMember({"bootloader", "application"})));
  verbs.push_back(switchVerb);
  CLI::App* restore = app.add_subcommand(
      "restore",
      "Program a backup back into the module: its checksums checked, the images with the "
      "update's sequences, the version area byte for byte");
  // Not required: when it is left out, BackupFolder stays empty, which stands for the attached
  // module's newest backup. A folder that is named must exist, or the parse already fails.
  restore
      ->add_option("dir", options.BackupFolder,
                   "The backup's folder (default: the attached module's newest)")
      ->type_name("")
      ->check(Quiet(CLI::ExistingDirectory));
  verbs.push_back(restore);
  CLI::App* backups = app.add_subcommand(
      "backups", "List the backups in the data folder (with --serial: of that module only)");
  // Bound to AllBackups and not to All, so that the checks for update --all in Combine do not
  // touch this verb.
  backups->add_flag("--all", options.AllBackups,
                    "Also the partial folders that killed backups left (the module's next "
                    "backup removes them)");
  verbs.push_back(backups);
  verbs.push_back(app.add_subcommand(
      "history",
      "The update history, newest first: every update (in the window too) and restore with its "
      "module, verdict and each processor's version before and after, from "
      "Selvaron/history.jsonl of the data folder (with --serial: of that module only)"));
  verbs.push_back(app.add_subcommand(
      "doctor",
      "Check what stands between you and a working update: the udev rule, the module's hidraw "
      "node, the data folder, the update server's certificate and index, the local database's "
      "images; each finding says what to do, and a problem ends with exit code 16"));
  // A verb's help is about the verb: the global footer stays with digin-cli --help.
  for (CLI::App* verb : verbs)
    verb->footer("The global options, the environment and the exit codes: digin-cli --help");
}

// Indexed by the value of TVerb, so the names follow the enum's order: TVerb::Sync has the value 6
// and "sync" is entry 6 counted from 0.
constexpr const char* kVerbNames[] = {"list",    "status",  "update",   "verify", "export",
                                      "import",  "sync",    "save-log", "switch", "restore",
                                      "backups", "history", "doctor"};

// Indexed by the position in the list that Describe fills. A new verb needs an entry here, one in
// kVerbNames and a push_back at the matching place.
constexpr TVerb kVerbOrder[] = {TVerb::List,   TVerb::Status,  TVerb::Update,  TVerb::Verify,
                                TVerb::Export, TVerb::Import,  TVerb::Sync,    TVerb::SaveLog,
                                TVerb::Switch, TVerb::Restore, TVerb::Backups, TVerb::History,
                                TVerb::Doctor};

// The checks across options; empty when they go together.
std::string Combine(TCliOptions& options, const TRawOptions& raw, bool onlyGiven) {
  // The first check that fails ends Combine with its text, and options may then be only partly
  // filled. That does no harm, because ParseCommandLine does not hand them out after an error.
  if (std::string error = CheckAppOptions(options.Shared); !error.empty()) return error;
  if (raw.Quiet && raw.Verbose) return "--quiet and --verbose do not go together";
  options.Verbosity = raw.Quiet     ? TVerbosity::Quiet
                      : raw.Verbose ? TVerbosity::Verbose
                                    : TVerbosity::Normal;
  if (!options.Shared.SimulatorWords.empty() && options.Shared.Device != TDeviceSource::Simulated)
    return "words after \"--\" are the simulated module's: they need --simulate";
  // Without --delay, DelayMsec keeps no value, which stays distinct from a given delay of 0.
  if (!raw.Delay.empty()) {
    options.DelayMsec = DelaySwitchValue({"DELAY", raw.Delay});
    if (!options.DelayMsec)
      return "--delay: a whole number of milliseconds from 0 to " +
             std::to_string(kMaxUsbDelayMsec) + ", not " + raw.Delay;
  }
  if (onlyGiven) {
    if (raw.Only.empty()) return "--only: name at least one processor";
    // Only now does the list get its kProcessorCount entries; an empty one means the window's
    // choice. "controller,dsp" sets the entries at the IndexOf of these two and leaves the others
    // false, and a name given twice just sets its entry again.
    options.Only.assign(kProcessorCount, false);
    for (const std::string& name : raw.Only)
      for (const TProcessorFacts& p : kProcessors)
        if (name == p.CliName) options.Only[IndexOf(p.Target)] = true;
  }
  // The parse has let through only readable CLI names, so one of them matches here. Without a
  // match the default 'C' would stay in place.
  if (options.Verb == TVerb::Export) {
    for (const TProcessorFacts& p : kProcessors)
      if (raw.ExportKind == p.CliName) options.ExportKind = p.Kind;
  }
  if (options.All) {
    if (options.DryRun)
      return "update --dry-run plans the update of one module: it does not go with --all";
    if (!options.Serial.empty())
      return "update --all updates every attached module: it takes no --serial";
    if (options.Shared.Device == TDeviceSource::Simulated)
      return "update --all needs modules of their own processes: real modules, or digin-sim "
             "--modules ... --stay on --device-socket (--simulate holds its modules inside one "
             "digin-cli)";
  }
  // The parse allows just two words for the mode, so anything but "bootloader" means the
  // application. For the other verbs the mode is empty and this is false.
  options.ToBootloader = raw.Mode == "bootloader";
  options.Backup = !raw.NoBackup;
  // history only reads the data folder, and doctor says what stands in the way of making it.
  if (options.Verb == TVerb::History || options.Verb == TVerb::Doctor) return {};
  // Comes last so that a command line refused by one of the checks above does not get as far as
  // the data folder. Its error text, if any, becomes the usage error.
  return MakeDataFolder(options.Shared);
}

}  // namespace

const char* VerbName(TVerb verb) {
  // There is no range check: the table must have an entry for each value of TVerb.
  return kVerbNames[static_cast<int>(verb)];
}

// Only the last return sets Options. Help and version requests leave Exit at Success, while errors
// from the parse and from Combine set BadUsage and keep what is known of the verb for the JSON
// result.
TParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TParsedCommandLine parsed;
  // Both have to be declared before the app, which holds references to their fields and writes
  // through them during the parse.
  TCliOptions options;
  TRawOptions raw;
  // Everything after the first "--" belongs to the simulated module.
  const auto split = std::find(args.begin(), args.end(), "--");
  std::vector<std::string> own(args.begin(), split);
  // Stored before own is reversed below, so that the arguments keep the order in which they were
  // typed.
  options.Arguments = own;
  // The test keeps split + 1 from going past the end when there is no "--". For "update --json --
  // --instant", own is {update, --json} and SimulatorWords is {--instant}; a second "--" stays
  // among the simulator's words.
  if (split != args.end()) options.Shared.SimulatorWords.assign(split + 1, args.end());

  CLI::App app;
  std::vector<CLI::App*> verbs;
  Describe(app, options, raw, verbs);
  // CLI11 takes the arguments last first.
  std::reverse(own.begin(), own.end());
  // The help and version exceptions derive from CLI11's ParseError, so their handlers must stand
  // before the one for ParseError. Behind it, --help would end as a bad usage.
  try {
    app.parse(own);
  } catch (const CLI::CallForHelp&) {
    // CLI11 passes the request on to a verb that was already parsed, so "update --help" gives the
    // help of update and not the global one.
    parsed.Output = app.help();
    return parsed;
  } catch (const CLI::CallForAllHelp&) {
    parsed.Output = app.help("", CLI::AppFormatMode::All);
    return parsed;
  } catch (const CLI::CallForVersion&) {
    parsed.Output = VersionText() + "\n";
    return parsed;
  } catch (const CLI::ParseError& error) {
    // The parse can throw before CLI11 has written the bound variables, so --json is looked for
    // among the words as typed instead of in options.Json.
    parsed.Exit = TExitCode::BadUsage;
    // A script that asked for JSON gets it also for a command line that does not read.
    parsed.Json = std::find(options.Arguments.begin(), options.Arguments.end(), "--json") !=
                  options.Arguments.end();
    for (std::size_t i = 0; i < verbs.size(); ++i)
      if (verbs[i]->parsed()) parsed.Command = kVerbNames[static_cast<int>(kVerbOrder[i])];
    parsed.All = options.All;
    // A word that is no verb reads as "a verb is required": name the word instead.
    const std::vector<std::string> left = app.remaining();
    const bool verbless =
        std::none_of(verbs.begin(), verbs.end(), [](CLI::App* verb) { return verb->parsed(); });
    // With "updat" as the only word, no verb is parsed and the word is left over, which gives
    // "unknown verb: updat". With no words at all, CLI11's own message is used.
    parsed.Error =
        verbless && !left.empty() ? "unknown verb: " + left.front() : std::string(error.what());
    parsed.Error += "\nRun with --help for more information.";
    return parsed;
  }
  for (std::size_t i = 0; i < verbs.size(); ++i)
    if (verbs[i]->parsed()) options.Verb = kVerbOrder[i];
  // The count tells an absent --only from one that named nothing. The index must stay that of
  // update: CLI11 throws when asked for an option that the verb does not have, and this line is
  // outside the try block.
  const bool onlyGiven = verbs[2]->count("--only") > 0;
  if (std::string error = Combine(options, raw, onlyGiven); !error.empty()) {
    parsed.Exit = TExitCode::BadUsage;
    // The parse has succeeded by now, so the JSON flag and the verb can be taken from the options
    // themselves.
    parsed.Json = options.Json;
    parsed.Command = VerbName(options.Verb);
    parsed.All = options.All;
    parsed.Error = std::move(error);
    return parsed;
  }
  parsed.Options = std::move(options);
  return parsed;
}

}  // namespace digin::cli
