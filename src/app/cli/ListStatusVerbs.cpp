// list and status: what is attached, what it holds, what the database offers and what an
// update would install.
#include <algorithm>
#include <cstdio>

#include "Colour.h"
#include "InstallPlan.h"
#include "Verbs.h"
#include "host/ModuleIdentity.h"

namespace digin::cli {

namespace {

// Pads to the width and adds one blank, so "dsp" at width 18 takes 19 characters. Longer text is
// not cut; it pushes the rest of its line to the right but never touches the next column.
std::string Column(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text + " ";
}

// A version that is null in the JSON shows as "-" in the table.
std::string Shown(const TJson& version) {
  return version.is_string() ? version.get<std::string>() : std::string("-");
}

}  // namespace

void Report(TCliSession& session, const std::string& said) {
  // The window's texts break their lines with CR: a line break here.
  std::string text = said;
  std::replace(text.begin(), text.end(), '\r', '\n');
  // The display gets the text before the --json test and without colours, so a run with --json
  // sends its report too, while standard output stays free for the JSON object.
  session.Display().SendReport(text);
  if (session.Options().Json) return;
  // The verdict stands on lines of its own: no moving line left above it.
  session.Terminal().Status("");
  std::fputs((StdoutTakesColour() ? Coloured(text) : text).c_str(), stdout);
  std::fflush(stdout);
}

TExitCode RunList(TCliSession& session) {
  if (const TExitCode opened = session.OpenDevice(); opened != TExitCode::Success) return opened;
  // By serial number: the order modules came in changes from run to run, a script's must not.
  auto devices = session.SettledDeviceList();
  std::sort(devices.begin(), devices.end(),
            [](const THidDeviceIdentity& a, const THidDeviceIdentity& b) {
              return a.SerialNumber < b.SerialNumber;
            });
  // A stopped run leaves before "modules" is set, so the result does not pass an unfinished search
  // off as a list.
  if (session.Stopped()) return TExitCode::Stopped;
  TJson modules = TJson::array();
  std::string table;
  for (const THidDeviceIdentity& device : devices) {
    const bool bootloader = BootloaderProductName(device.ProductName);
    const std::string model = ModelText(ModelOfSerialNumber(device.SerialNumber));
    modules.push_back({{"serial_number", device.SerialNumber},
                       {"product", device.ProductName},
                       {"model", model},
                       {"mode", bootloader ? "bootloader" : "application"}});
    table += Column(device.SerialNumber, 16) + Column(model, 9) +
             Column(bootloader ? "bootloader" : "application", 12) + device.ProductName + "\n";
  }
  // Set before the test for an empty list: with no module attached, the JSON holds an empty array
  // beside the error.
  session.Result()["modules"] = modules;
  if (devices.empty()) return session.Fail(TExitCode::NoModule, session.NoModuleReason());
  Report(session, table);
  return TExitCode::Success;
}

// Reads the plan without a choice of its own, so the rows show the preset one. Both JSON parts are
// stored before any text is made, and are there also when the command ends in FailWithoutDatabase.
TExitCode RunStatus(TCliSession& session) {
  if (const TExitCode started = session.StartHost(true); started != TExitCode::Success)
    return started;
  const TInstallPlan plan = ReadInstallPlan(session);
  TJson& result = session.Result();
  result["database"] = DatabaseJson(plan);
  result["update"] = InstallPlanJson(plan);

  const TJson& module = result["module"];
  // Relies on StartHost having filled "module" when it succeeded: get<std::string> throws on a
  // null or missing value.
  std::string text = "Module " + module["serial_number"].get<std::string>() + " (" +
                     module["product"].get<std::string>() + "), " +
                     module["model"].get<std::string>() + ", " + module["mode"].get<std::string>() +
                     "\n";
  text += "Database: " + plan.DatabaseSource +
          (plan.SignaturesRequired ? ", signatures required" : ", unsigned (no trusted key)") +
          "\n";
  if (!plan.SignatureRefusal.empty())
    text += "Update server refused: signature refused: " + plan.SignatureRefusal + "\n";
  text += Column("", 18) + Column("module", 14) + Column("database", 14) + "\n";
  text += Column("bundle", 18) + Column(Shown(plan.ModuleBundle), 14) +
          Column(Shown(plan.DatabaseBundle), 14) + (plan.NewerBundle ? "newer bundle" : "") + "\n";
  for (const TPlannedProcessor& p : plan.Rows) {
    text += Column(ProcessorName(p.Row), 18) + Column(Shown(p.Module), 14) +
            Column(Shown(p.Database), 14) + (p.Install ? "install: " : "") + p.Reason + "\n";
  }
  // The table still goes out first, since the module's own versions are worth seeing without a
  // database; the error and its exit code follow.
  if (!plan.DatabaseAvailable) {
    Report(session, text);
    return FailWithoutDatabase(session, plan);
  }
  // Having nothing to update is a success as well, so a script has to read "would_run" to tell the
  // two apart.
  text += plan.WouldRun ? "Update! would install: " + InstallList(plan) + "\n"
                        : std::string("Nothing to update\n");
  Report(session, text);
  return TExitCode::Success;
}

}  // namespace digin::cli
