// doctor: every check of Doctor.h on the options' data folder, server and device source, one
// line for each finding with what to do, and an exit code that tells whether any is a problem.
#include "Doctor.h"
#include "StopSignal.h"
#include "Verbs.h"
#include "app/AppOptions.h"

namespace digin::cli {

namespace {

// Gives the "status" word of the JSON. Problem leaves the switch for the last return, so a value
// outside the enum also reads as "problem".
const char* LevelName(TFindingLevel level) {
  switch (level) {
    case TFindingLevel::Ok:
      return "ok";
    case TFindingLevel::Note:
      return "note";
    case TFindingLevel::Problem:
      break;
  }
  return "problem";
}

// A module the device socket or the simulator shows: the USB bus is not where it lives.
std::vector<TFinding> SourceFindings(TCliSession& session) {
  // RunDoctor comes here for every source but Hardware, so whatever is not Simulated is treated as
  // the device socket.
  const bool simulated = session.Options().Shared.Device == TDeviceSource::Simulated;
  const std::string source = simulated ? std::string("the simulated module of --simulate")
                                       : "the device socket " + session.Options().Shared.SocketPath;
  const std::string where = simulated ? std::string(", simulated (--simulate)") : " on " + source;
  std::vector<TFinding> findings;
  // The check is listed even though it does not apply, as a Note, so the findings still have a
  // "udev rule" entry.
  findings.push_back({"udev rule", TFindingLevel::Note,
                      "not checked: the modules come from " + source + ", not the USB bus", ""});
  // The device list is asked for only after a successful open. A failure becomes a finding instead
  // of ending doctor, so the remaining checks still run.
  if (session.OpenDevice() != TExitCode::Success) {
    findings.push_back(
        {"module", TFindingLevel::Problem, "cannot open " + source, "See the reason above"});
    return findings;
  }
  const std::vector<THidDeviceIdentity> devices = session.SettledDeviceList();
  // The simulator has no advice to give here; its empty action becomes null in the JSON and prints
  // no arrow line.
  if (devices.empty())
    findings.push_back({"module", TFindingLevel::Problem, "none on " + source,
                        simulated ? ""
                                  : "Start digin-sim on it: digin-sim --socket " +
                                        session.Options().Shared.SocketPath});
  std::vector<std::string> serials;
  for (const THidDeviceIdentity& device : devices) {
    findings.push_back({"module", TFindingLevel::Ok, "module " + device.SerialNumber + where, ""});
    serials.push_back(device.SerialNumber);
  }
  if (devices.size() > 1) findings.push_back(SeveralModulesFinding(serials));
  return findings;
}

}  // namespace

// Gathers the findings of all checks into one list, in the order they are to be shown, and only
// then renders them as JSON and text and derives the exit code. A check reports trouble by adding
// a finding, not by returning early; only a stop leaves before the report.
TExitCode RunDoctor(TCliSession& session) {
  const TCliOptions& options = session.Options();
  std::vector<TFinding> findings = options.Shared.Device == TDeviceSource::Hardware
                                       ? UsbFindings(RealDoctorSystem())
                                       : SourceFindings(session);
  // A stop here returns before anything is put in the session's result, so a partial list is never
  // shown as a complete one.
  if (session.Stopped()) return TExitCode::Stopped;
  const std::string data = DataFolderOf(options);
  findings.push_back(DataFolderFinding(data));
  TDatabaseSettings settings = DatabaseSettingsFor(options.Shared);
  // Set before settings is handed to the checks below, so each of them receives a way to ask
  // whether a stop signal has arrived.
  settings.StopRequested = [] { return StopSignalCount() > 0; };
  // The loop keeps the returned vector alive until it ends, so its elements can be moved out.
  for (TFinding& finding : TrustedKeyFindings(settings)) findings.push_back(std::move(finding));
  if (options.ForceLocal) {
    findings.push_back({"update server", TFindingLevel::Note,
                        "not checked: --force-local updates from the local database only", ""});
  } else {
    for (TFinding& finding : ServerFindings(settings)) findings.push_back(std::move(finding));
  }
  // Asked again because a stop during the key or server checks could otherwise show up as a
  // finding about them.
  if (session.Stopped()) return TExitCode::Stopped;
  for (TFinding& finding : LocalDatabaseFindings(data, settings, options.ForceLocal))
    findings.push_back(std::move(finding));

  TJson listed = TJson::array();
  std::string text;
  int problems = 0;
  for (const TFinding& f : findings) {
    // Only this level decides the exit code; any number of notes still ends in Success.
    if (f.Level == TFindingLevel::Problem) ++problems;
    TJson entry = {{"check", f.Check}, {"status", LevelName(f.Level)}, {"text", f.Text}};
    // The JSON carries an action at every level, with null for none, while the text below leaves
    // it out for an Ok finding.
    entry["action"] = f.Action.empty() ? TJson(nullptr) : TJson(f.Action);
    listed.push_back(std::move(entry));
    // Each mark is eight characters wide, the same as the indent before "->", so checks and
    // actions start in one column.
    const char* mark = f.Level == TFindingLevel::Ok     ? "ok      "
                       : f.Level == TFindingLevel::Note ? "note    "
                                                        : "PROBLEM ";
    text += std::string(mark) + f.Check + ": " + f.Text + "\n";
    if (!f.Action.empty() && f.Level != TFindingLevel::Ok) text += "        -> " + f.Action + "\n";
  }
  session.Result()["findings"] = std::move(listed);
  session.Result()["problems"] = problems;
  // One problem gives "1 problem found." and two give "2 problems found."
  text += problems == 0
              ? "Nothing stands in the way of an update.\n"
              : std::to_string(problems) + " problem" + (problems == 1 ? "" : "s") + " found.\n";
  Report(session, text);
  return problems == 0 ? TExitCode::Success : TExitCode::ProblemsFound;
}

}  // namespace digin::cli
