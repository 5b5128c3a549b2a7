// update: the run behind "Update!" on the module host with the window's own choice of
// processors, or with the processors --only names in super-user mode; the result and the exit
// code are the run's outcome.
#include <algorithm>
#include <cstdlib>

#include "DryRun.h"
#include "InstallPlan.h"
#include "OutcomeReport.h"
#include "Verbs.h"
#include "host/ModuleHost.h"
#include "update/UpdateResult.h"

namespace digin::cli {

namespace {

// The run's choice with --only: super-user mode, then each processor as asked, where the
// window's own rule lets its Install box change (nothing is pressed).
TExitCode ChooseByHand(TCliSession& session, const TFirmwareOffer& offer, TUpdateJob& job) {
  if (const TExitCode entered = session.EnterSuperUserMode("--only"); entered != TExitCode::Success)
    return entered;
  const std::vector<bool>& wanted = session.Options().Only;
  const TPlanInputs inputs = session.PlanInputs(offer);
  const TPlan plan = MakePlan(inputs);
  for (int row = 0; row < kProcessorCount; ++row) {
    const auto target = static_cast<TImageTarget>(row);
    const bool want = wanted[static_cast<std::size_t>(row)];
    if (want && !plan.Row(target).Shown)
      return session.Fail(TExitCode::BadUsage,
                          std::string("--only: the module has no ") + ProcessorName(row));
  }
  for (int row = 0; row < kProcessorCount; ++row) {
    const auto target = static_cast<TImageTarget>(row);
    const bool want = wanted[static_cast<std::size_t>(row)] && plan.Row(target).Shown;
    // As for a processor the module lacks: a choice this module cannot take, nothing sent.
    if (want != job.Chosen(target) && !plan.Row(target).Changeable())
      return session.Fail(TExitCode::BadUsage,
                          std::string("cannot choose ") + ProcessorName(row) + " by hand: " +
                              InstallBoxText(plan, inputs, target, job.Chosen(target)));
    job.Choose(target, want);
  }
  return TExitCode::Success;
}

// A stop is not a failure: what the run finished, what it left erased, and what the next
// update does about it. `plan` is what the run set out to install, `after` the module now.
std::string StopSummary(TCliSession& session, const TUpdateOutcome& outcome,
                        const TInstallPlan& plan, const TInstallPlan& after) {
  TJson finished = TJson::array();
  TJson erased = TJson::array();
  TJson untouched = TJson::array();
  std::string finishedText, erasedText, untouchedText;
  const auto add = [](std::string& list, const std::string& item) {
    list += (list.empty() ? "" : ", ") + item;
  };
  for (const TPlannedProcessor& p : plan.Rows) {
    if (!p.Install) continue;
    TJson now = nullptr;
    for (const TPlannedProcessor& a : after.Rows)
      if (a.Row == p.Row) now = a.Module;
    const std::string name = ProcessorName(p.Row);
    if (now.is_null()) {
      erased.push_back(name);
      add(erasedText, name);
    } else if (now == p.Database && now != p.Module) {
      finished.push_back(name);
      add(finishedText, name + " (" + now.get<std::string>() + ")");
    } else {
      untouched.push_back(name);
      add(untouchedText, name + " (" + now.get<std::string>() + ")");
    }
  }
  const bool inBackup = outcome.Code == ufBackup;
  session.Result()["stopped"] = {{"during_backup", inBackup},
                                 {"finished", finished},
                                 {"left_erased", erased},
                                 {"unchanged", untouched}};
  const bool inDownload = outcome.FailedStep == TUpdateStep::Gathering;
  std::string text = inBackup ? "Update stopped by the operator during the backup: nothing was "
                                "erased, the module holds what it held before\n"
                     : inDownload
                         ? "Update stopped by the operator during the download of its images: "
                           "nothing was sent to the module\n"
                         : std::string("Update stopped by the operator\n");
  if (inBackup || inDownload) return text;
  text += "Finished: " + (finishedText.empty() ? std::string("nothing") : finishedText) + "\n";
  if (!untouchedText.empty()) text += "Not started: " + untouchedText + "\n";
  if (!erasedText.empty())
    text += "Left erased: " + erasedText +
            ", without firmware until it is programmed again: `digin-cli update` offers it "
            "again\n";
  else
    text += "Nothing was left erased\n";
  return text;
}

// What to do after a failed run, by how it failed.
std::string NextStep(TExitCode code) {
  switch (code) {
    case TExitCode::DownloadFailed:
      return "mend what kept the image from the database (above), then `digin-cli update`";
    case TExitCode::ImageRefused:
      return "replace the image named above with a sound one, then `digin-cli update`";
    case TExitCode::SignatureRefused:
      return "get the image with a good signature by a trusted key, then `digin-cli update`";
    case TExitCode::BackupFailed:
      return "mend what kept the backup (above), then `digin-cli update` (or update "
             "--no-backup, without a way back)";
    case TExitCode::ModuleChanged:
      return "`digin-cli update` for the module attached now";
    default:
      return "`digin-cli update`: it offers again what the run left unfinished";
  }
}

}  // namespace

TExitCode RunUpdate(TCliSession& session) {
  if (const TExitCode started = session.StartHost(true); started != TExitCode::Success)
    return started;
  TModuleHost& host = session.Host();
  TJson& result = session.Result();
  result["dry_run"] = session.Options().DryRun;
  // The window's own choice; its plan reads each offered image's signature, so it is made
  // again only when --only changed the choice.
  TInstallPlan plan = ReadInstallPlan(session);
  if (!plan.DatabaseAvailable) {
    // No database is not "up to date": nothing could be installed, whatever the module holds.
    result["update"] = InstallPlanJson(plan);
    result["database"] = DatabaseJson(plan);
    result["ran"] = false;
    return FailWithoutDatabase(session, plan);
  }
  const TFirmwareOffer offer = session.Offer();
  TUpdateJob job = session.PresetJob(offer);
  const bool byHand = !session.Options().Only.empty();
  if (byHand) {
    if (const TExitCode chosen = ChooseByHand(session, offer, job); chosen != TExitCode::Success)
      return chosen;
    plan = ReadInstallPlan(session, &job);
  }
  result["update"] = InstallPlanJson(plan);
  result["database"] = DatabaseJson(plan);
  if (!plan.WouldRun) {
    result["ran"] = false;
    Report(session, "Nothing to update: the module is up to date\n");
    return TExitCode::Success;
  }
  if (session.Stopped()) return TExitCode::Stopped;
  if (session.Options().DryRun) {
    const TDryRun dry = PlanDryRun(session, plan, session.Options().Backup);
    result["ran"] = false;
    result["plan"] = dry.Json;
    Report(session, dry.Text);
    return TExitCode::Success;
  }

  TBackupSettings backup = host.BackupSettings();
  backup.Enabled = session.Options().Backup;
  backup.Keep = session.Options().KeepBackups;
  host.SetBackupSettings(backup);

  session.Display().SetProgressUnit("lines");
  const std::uint64_t loads = session.Display().VersionLoads();
  host.UpdateModule(std::move(job));
  // The outcome as the run's end told it, as every front end hears it.
  const TUpdateOutcome outcome = session.Display().LastOutcome().value_or(TUpdateOutcome{});
  result["ran"] = true;
  // The verdict loads the versions again: they show what the run left, also after a stop.
  session.WaitForVersionLoad(loads, session.VersionLoadMsec(), false);

  result["outcome"] = OutcomeJson(outcome);
  result["failure"] = outcome.Succeeded ? TJson(nullptr) : FailureJson(outcome);
  TJson lines = TJson::array();
  std::string text = outcome.ResultText;
  for (std::size_t at = 0; !text.empty();) {
    at = text.find('\r');
    lines.push_back(text.substr(0, at));
    text = at == std::string::npos ? std::string() : text.substr(at + 1);
  }
  result["result_text"] = lines;
  result["backup"] = outcome.BackupFolder.empty() ? TJson(nullptr) : TJson(outcome.BackupFolder);
  result["module_after"] = session.ModuleJson();
  // What the next update would install: a processor the run left half done is offered again.
  const TInstallPlan after = ReadInstallPlan(session);
  result["update_after"] = InstallPlanJson(after);

  const TExitCode code = ExitCodeOf(outcome);
  if (code == TExitCode::Success) {
    Report(session, "Update completed: " + InstallList(plan) + "\n");
    return code;
  }
  if (code == TExitCode::Stopped) {
    Report(session, StopSummary(session, outcome, plan, after));
    return code;
  }
  std::string report =
      "Update FAILED: " + UpdateResultText(outcome.Code) + "\n" + OutcomeText(outcome);
  // A module that left the bus during the run reads as unanswered commands: say what happened.
  const bool gone = !outcome.Serial.empty() && !host.DeviceAttached();
  // A module that left the bus is what ended the run, whichever step it left in.
  report += LeftText(result["module_after"], gone, NothingSent(outcome),
                     NextStep(gone ? TExitCode::Failed : code));
  Report(session, report);
  return code;
}

}  // namespace digin::cli
