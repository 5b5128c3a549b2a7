// update: the run behind "Update!", with the window's own choice of processors, or with the
// Install boxes set by --only in super-user mode.
#include <algorithm>
#include <cstdlib>

#include "InstallPlan.h"
#include "Verbs.h"
#include "ui/model/MainForm.h"
#include "update/UpdateResult.h"

namespace digin::cli {

namespace {

constexpr std::string_view kVerdictTitle = "Firmware update";
constexpr std::string_view kFailedVerdict = "The update FAILED";
// What the engine logs when it sees the operator's stop.
constexpr std::string_view kStoppedLine = "Stopped by the operator";

// The access word the operator gives: DIGIN_ACCESS_WORD, else asked on the terminal without
// echo. Never from the command line, where other users could read it.
std::optional<std::string> GivenAccessWord(TCliSession& session) {
  if (const char* word = std::getenv("DIGIN_ACCESS_WORD"); word && *word) return std::string(word);
  return session.Terminal().ReadSecret("Super-user access word: ");
}

// Super-user mode, then the boxes pressed as the operator would until they show the choice.
TExitCode ChooseByHand(TCliSession& session) {
  TfrmMain& form = session.Form();
  std::optional<std::string> word = GivenAccessWord(session);
  if (session.Stopped()) return TExitCode::Stopped;
  if (!word)
    return session.Fail(TExitCode::AccessDenied,
                        "--only needs the super-user access word: set DIGIN_ACCESS_WORD or run "
                        "on a terminal");
  form.CheckSuperUserWord(*word);
  word->assign(word->size(), '\0');
  if (!form.SuperUserMode())
    return session.Fail(TExitCode::AccessDenied, "the super-user access word is not right");

  TCheckBox* boxes[] = {&form.cbPicInstall, &form.cbDspInstall, &form.cbXmosInstall,
                        &form.cbPWMDACPicInstall, &form.cbPWMDACDspInstall};
  const std::vector<bool>& wanted = session.Options().Only;
  for (int row = 0; row < kProcessorCount; ++row) {
    if (wanted[static_cast<std::size_t>(row)] && !boxes[row]->Visible())
      return session.Fail(TExitCode::BadUsage,
                          std::string("--only: the module has no ") + ProcessorName(row));
  }
  // Pressing one box refreshes the others: press until all show the choice.
  for (int pass = 0; pass < 3; ++pass) {
    for (int row = 0; row < kProcessorCount; ++row) {
      TCheckBox& box = *boxes[row];
      if (box.Visible() && box.IsChecked() != wanted[static_cast<std::size_t>(row)]) box.Press();
    }
  }
  for (int row = 0; row < kProcessorCount; ++row) {
    TCheckBox& box = *boxes[row];
    if (box.Visible() && box.IsChecked() != wanted[static_cast<std::size_t>(row)])
      return session.Fail(TExitCode::Failed, std::string("cannot choose ") + ProcessorName(row) +
                                                 " by hand: " + box.Text());
  }
  return TExitCode::Success;
}

// A stop is not a failure: what the run finished, what it left erased, and what the next
// update does about it. `plan` is what the run set out to install, `after` the module now.
std::string StopSummary(TCliSession& session, const TInstallPlan& plan, const TInstallPlan& after) {
  const TEngineState& s = session.Form().Engine();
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
  const bool inBackup = s.FLastUpdateResult == ufBackup;
  session.Result()["stopped"] = {{"during_backup", inBackup},
                                 {"finished", finished},
                                 {"left_erased", erased},
                                 {"unchanged", untouched}};
  std::string text = inBackup ? "Update stopped by the operator during the backup: nothing was "
                                "erased, the module holds what it held before\n"
                              : std::string("Update stopped by the operator\n");
  if (inBackup) return text;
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

}  // namespace

TExitCode RunUpdate(TCliSession& session) {
  if (const TExitCode started = session.StartWindow(true); started != TExitCode::Success)
    return started;
  TfrmMain& form = session.Form();
  TJson& result = session.Result();
  if (const TInstallPlan offered = ReadInstallPlan(form); !offered.DatabaseAvailable) {
    // No database is not "up to date": nothing could be installed, whatever the module holds.
    result["update"] = InstallPlanJson(offered);
    result["database"] = DatabaseJson(offered);
    result["ran"] = false;
    return FailWithoutDatabase(session, offered);
  }
  if (!session.Options().Only.empty()) {
    if (const TExitCode chosen = ChooseByHand(session); chosen != TExitCode::Success) return chosen;
  }
  const TInstallPlan plan = ReadInstallPlan(form);
  result["update"] = InstallPlanJson(plan);
  if (!plan.WouldRun) {
    result["ran"] = false;
    Report(session, "Nothing to update: the module is up to date\n");
    return TExitCode::Success;
  }
  if (session.Stopped()) return TExitCode::Stopped;

  TBackupSettings backup = form.BackupSettings();
  backup.Enabled = session.Options().Backup;
  backup.Keep = session.Options().KeepBackups;
  form.SetBackupSettings(backup);

  session.Display().SetProgressUnit("lines");
  const std::uint64_t loads = session.Display().VersionLoads();
  result["ran"] = form.bUpdate.Click();
  // The verdict loads the versions again: they show what the run left, also after a stop.
  session.WaitForVersionLoad(loads, session.VersionLoadMsec(), false);

  const TEngineState& s = form.Engine();
  result["failure"] = s.FLastUpdateResult == ufNoFailure
                          ? TJson(nullptr)
                          : TJson(UpdateResultText(s.FLastUpdateResult));
  TJson lines = TJson::array();
  std::string text = s.ResultText;
  for (std::size_t at = 0; !text.empty();) {
    at = text.find('\r');
    lines.push_back(text.substr(0, at));
    text = at == std::string::npos ? std::string() : text.substr(at + 1);
  }
  result["result_text"] = lines;
  result["backup"] =
      form.LastBackupFolder().empty() ? TJson(nullptr) : TJson(form.LastBackupFolder());
  result["module_after"] = session.ModuleJson();
  // What the next update would install: a processor the run left half done is offered again.
  const TInstallPlan after = ReadInstallPlan(form);
  result["update_after"] = InstallPlanJson(after);

  // The verdict is the window's dialog; a failed board step may leave no failure code.
  bool verdictFailed = false;
  for (const TShownMessage& message : session.Display().Messages())
    if (message.Title == kVerdictTitle) verdictFailed = message.Text.rfind(kFailedVerdict, 0) == 0;
  const bool succeeded = s.FLastUpdateResult == ufNoFailure && !verdictFailed;
  if (succeeded) {
    Report(session, "Update completed: " + InstallList(plan) + "\n");
    return TExitCode::Success;
  }
  // The stop ended the run only when the engine saw it; one pressed after a failure does not
  // make that failure a stop.
  const std::vector<std::string>& log = form.mmLog.Lines();
  const bool engineStopped =
      std::find(log.begin(), log.end(), kStoppedLine) != log.end() && session.Stopped();
  if (engineStopped) {
    Report(session, StopSummary(session, plan, after));
    return TExitCode::Stopped;
  }
  Report(session, "Update FAILED: " + UpdateResultText(s.FLastUpdateResult) + "\n");
  if (session.Stopped()) return TExitCode::Stopped;
  if (s.FLastUpdateResult == ufDownload) return TExitCode::DownloadFailed;
  if (s.FLastUpdateResult == ufImageCheck) return TExitCode::ImageRefused;
  if (s.FLastUpdateResult == ufBackup) return TExitCode::BackupFailed;
  return TExitCode::Failed;
}

}  // namespace digin::cli
