// The verbs that are one menu command of the window: export and the mode switches, which
// are the host's operations; import, sync and save-log, whose results are the window's
// dialogs, on the window model, whose file dialogs answer with the file named on the command
// line.
#include <filesystem>

#include "InstallPlan.h"
#include "Verbs.h"
#include "host/ModuleHost.h"
#include "ui/model/MainForm.h"

namespace digin::cli {

namespace {

// The line RunSync prints itself once the form says the sync succeeded; it does not take it from
// the window's messages.
constexpr std::string_view kSynced = "Local update database synced with web database";
// TakeMessages knows an error dialog by this caption alone, so it has to match the one the window
// gives its error dialogs.
constexpr const char* kErrorCaption = "Error";

// The messages shown since `before`, for the result; true when one was an error.
bool TakeMessages(TCliSession& session, std::size_t before) {
  // With `before` at 2 and four messages now, the third and fourth are looked at: the last one's
  // text stays in the result, while an error in either counts. Without new messages the result is
  // left untouched.
  const auto& messages = session.Display().Messages();
  bool error = false;
  for (std::size_t i = before; i < messages.size(); ++i) {
    error |= messages[i].Caption == kErrorCaption;
    session.Result()["message"] = messages[i].Text;
  }
  return error;
}

// How import knows a firmware file: by its name alone, so a sound image named otherwise is
// refused; the operator needs the rule to rename it.
std::string ImportNamingRule() {
  // The sentence takes its letters from the constants, so it follows a change of a letter, but a
  // new kind of file needs a row here.
  const std::pair<char, const char*> letters[] = {{kControllerLetter, "controller"},
                                                  {kDspLetter, "DSP"},
                                                  {kXmosLetter, "XMOS"},
                                                  {kPwmdacControllerLetter, "PWM DAC controller"},
                                                  {kPwmdacDspLetter, "PWM DAC DSP"},
                                                  {kBundleLetter, "bundle"}};
  std::string named;
  for (const auto& [letter, name] : letters)
    named += (named.empty() ? "" : ", ") + std::string(1, letter) + " " + name;
  return "a firmware file is named PREFIX VERSION.hex, the version after the last blank: a "
         "letter for what it holds (" +
         named + ") and three numbers, as in \"DIGIN DSP D001.02.000.hex\"";
}

// Makes results and error texts name the full path whatever folder the command ran in. The file
// need not exist, and if the path cannot be formed the name is used as typed.
std::string Absolute(const std::string& file) {
  std::error_code ec;
  const auto path = std::filesystem::absolute(file, ec);
  return ec ? file : path.string();
}

}  // namespace

// The question about overwriting comes before the host starts, so a refusal ends the command
// without waiting for the module.
TExitCode RunExport(TCliSession& session) {
  const TCliOptions& options = session.Options();
  const std::string file = Absolute(options.File);
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && !options.Yes) {
    const auto answer = session.Terminal().Ask(file + " exists. Overwrite it?", false);
    // Asked before the answer is looked at: a stop during the question must end as Stopped, not as
    // Declined.
    if (session.Stopped()) return TExitCode::Stopped;
    if (answer != TAnswer::Yes)
      return session.Fail(TExitCode::Declined, file + " exists: give --yes to overwrite it");
  }
  if (const TExitCode started = session.StartHost(true); started != TExitCode::Success)
    return started;
  // Every letter but 'C' and 'D' ends up as XMOS, so ExportKind must have been checked when the
  // options were read.
  const TImageTarget target = options.ExportKind == 'C'   ? TImageTarget::Controller
                              : options.ExportKind == 'D' ? TImageTarget::Dsp
                                                          : TImageTarget::Xmos;
  session.Display().SetProgressUnit("bytes");
  const bool exported = session.Host().ExportFirmware(target, file);
  session.Result()["file"] = file;
  const std::string message = ExportMessage(target, exported, file);
  session.Result()["message"] = message;
  // File and message are in the result by now, so a failed export tells in the JSON what was
  // tried. A stop is told apart from a real failure first.
  if (!exported) {
    if (session.Stopped()) return TExitCode::Stopped;
    return session.Fail(TExitCode::Failed, message);
  }
  Report(session, "Exported to " + file + "\n");
  return TExitCode::Success;
}

TExitCode RunImport(TCliSession& session) {
  // The module tells the model, and the model which database folder takes the file.
  if (const TExitCode started = session.StartWindow(true); started != TExitCode::Success)
    return started;
  TfrmMain& form = session.Form();
  const std::string file = Absolute(session.Options().File);
  // The click runs the window's whole import, file dialog included, so the dialog's answer has to
  // be in place beforehand.
  session.Display().SetDialogFile(file);
  // The count before the click separates this import's messages from those shown while the window
  // started.
  const std::size_t messages = session.Display().Messages().size();
  if (!form.miImport.Click())
    return session.Fail(TExitCode::Failed, "Import firmware cannot be used now");
  session.Result()["file"] = file;
  // The import reports only through dialogs: an error among the new ones is a failure, and so is
  // no new dialog at all. TakeMessages stands first because it also stores the text the branch
  // reads.
  if (TakeMessages(session, messages) || session.Display().Messages().size() == messages) {
    const TJson& message = session.Result()["message"];
    // With no dialog shown "message" may be null, hence the type test before the text is read. The
    // prefix gives a refused signature its own exit code.
    const bool refused =
        message.is_string() && message.get<std::string>().starts_with(kImportSignatureRefused);
    if (refused) return TExitCode::SignatureRefused;
    // The naming rule is added only when the window called the file invalid and its name yields no
    // version letter. A properly named file that was refused for another reason ends as plain
    // Failed, without misleading advice about its name.
    TVersionInfo named;
    if (message.is_string() &&
        message.get<std::string>().find("not a valid firmware-file") != std::string::npos &&
        named.SetVersionByFilename(file) == kNoVersionLetter)
      return session.Fail(TExitCode::Failed, "not imported: " + file + ": " + ImportNamingRule());
    return TExitCode::Failed;
  }
  // At this point at least one new message was stored, so "message" is certain to be a string.
  Report(session, session.Result()["message"].get<std::string>() + "\n");
  return TExitCode::Success;
}

TExitCode RunSync(TCliSession& session) {
  if (const TExitCode started = session.StartWindow(true); started != TExitCode::Success)
    return started;
  TfrmMain& form = session.Form();
  if (!form.miSync.Click()) return session.Fail(TExitCode::Failed, "Sync cannot be used now");
  const bool synced = form.LastSyncSucceeded();
  session.Result()["synced"] = synced;
  // A refusal goes before the download failures below, so that it ends with SignatureRefused and
  // without advice to try another server.
  if (!synced && !form.Database().SignatureRefusal().empty())
    return session.Fail(TExitCode::SignatureRefused,
                        "the sync with the update server failed: signature refused: " +
                            form.Database().SignatureRefusal());
  if (!synced) {
    // The cause is told by its wording: a text with the phrase searched for below means a local
    // disk error. It keeps the exit code DownloadFailed, but its advice is about the disk and not
    // the server.
    const std::string why = form.Database().DownloadFailure();
    // A file the sync could not write is this computer's fault, not the server's.
    if (why.find("cannot write \"") != std::string::npos)
      return session.Fail(TExitCode::DownloadFailed,
                          "the sync could not write the local database on this computer's "
                          "disk: " +
                              why +
                              ": make room on that disk (or give the folder back to your "
                              "user) and sync again");
    std::string text = "the sync with the update server failed" + (why.empty() ? "" : ": " + why);
    // Without the server's index nothing was synced: say how to reach one.
    if (!form.Database().RemoteDatabaseAvailable()) text += ". " + ServerAdvice(why);
    return session.Fail(TExitCode::DownloadFailed, text);
  }
  Report(session, std::string(kSynced) + "\n");
  return TExitCode::Success;
}

// Passes false to StartWindow where import and sync pass true. Success is read from the form's
// LastLogSaved, not from the dialogs, which serve only to explain a failure.
TExitCode RunSaveLog(TCliSession& session) {
  if (const TExitCode started = session.StartWindow(false); started != TExitCode::Success)
    return started;
  TfrmMain& form = session.Form();
  const std::string file = Absolute(session.Options().File);
  session.Display().SetDialogFile(file);
  const std::size_t messages = session.Display().Messages().size();
  if (!form.miSaveLog.Click())
    return session.Fail(TExitCode::Failed, "Save log cannot be used now");
  session.Result()["file"] = file;
  if (form.LastLogSaved()) {
    Report(session, "Log saved to " + file + "\n");
    return TExitCode::Success;
  }
  TakeMessages(session, messages);
  // Tested after TakeMessages, so the JSON keeps the window's text, if there was one, also when
  // overwriting was declined.
  if (session.Display().Declined())
    return session.Fail(TExitCode::Declined, file + " exists: give --yes to overwrite it");
  return session.Fail(TExitCode::Failed, "the log could not be saved to " + file);
}

TExitCode RunSwitch(TCliSession& session) {
  if (const TExitCode started = session.StartHost(true); started != TExitCode::Success)
    return started;
  TModuleHost& host = session.Host();
  // The mode switches are the Tools menu's, which super-user mode shows.
  if (const TExitCode entered = session.EnterSuperUserMode("switch"); entered != TExitCode::Success)
    return entered;
  const bool toBootloader = session.Options().ToBootloader;
  const char* target = toBootloader ? "bootloader" : "application";
  // A module already in the wanted mode is a success and is not restarted, so repeating the
  // command does no harm.
  if (host.BootloaderAttached() == toBootloader) {
    session.Result()["mode"] = target;
    Report(session, std::string("The module already runs its ") + target + "\n");
    return TExitCode::Success;
  }
  if (!toBootloader && !host.ApplicationPresent())
    return session.Fail(TExitCode::Failed, "the module holds no application to start");
  // Both counters are read before the switch; read afterwards, a quick return of the module could
  // already be counted and the wait would run to its limit.
  const std::uint64_t attaches = host.AttachCount();
  const std::uint64_t loads = session.Display().VersionLoads();
  host.SwitchMode(toBootloader);
  // The module restarts: it leaves, comes back and the host loads its versions again.
  const std::uint32_t restart = host.Timing().BootloaderAttachMsec + host.Timing().DeviceRebootMsec;
  // Attaching again is not enough: the versions must have been loaded anew and no long operation
  // may be running, or the state read below could be the one from before the restart. The limit
  // adds the restart times and the time for loading versions.
  session.WaitFor(
      [&] {
        return host.AttachCount() > attaches && session.Display().VersionLoads() > loads &&
               !host.LongOperationRunning();
      },
      restart + session.VersionLoadMsec());
  if (session.Stopped()) return TExitCode::Stopped;
  session.Result()["module"] = session.ModuleJson();
  // The wait's own outcome is not used; what counts is the module's state now. It must be
  // attached, as the mode alone does not prove that it came back.
  const bool switched = host.DeviceAttached() && host.BootloaderAttached() == toBootloader;
  // The mode found is stored, not the one asked for, so a failed switch shows in the JSON what the
  // host sees.
  session.Result()["mode"] = host.BootloaderAttached() ? "bootloader" : "application";
  if (!switched)
    return session.Fail(TExitCode::Failed, std::string("the module did not start its ") + target);
  Report(session, std::string("The module runs its ") + target + "\n");
  return TExitCode::Success;
}

}  // namespace digin::cli
