// restore and backups: the backups that update makes before its first erase, put back into
// the module with the update's own sequences, or listed.
#include <algorithm>
#include <ctime>
#include <filesystem>

#include "OutcomeReport.h"
#include "Verbs.h"
#include "host/ModuleHost.h"
#include "platform/Text.h"
#include "platform/UserFolders.h"
#include "update/BackupChoice.h"
#include "update/BackupManifest.h"
#include "update/ModuleBackup.h"
#include "update/UpdateResult.h"

namespace digin::cli {

namespace {

// The absolute path of a folder, with the slash at its end that lets a file name be appended
// directly: "b1" in /home/u becomes "/home/u/b1/". When the path cannot be made absolute, the
// folder is used as it was given.
std::string WithSlash(const std::string& folder) {
  std::error_code ec;
  std::string path = std::filesystem::absolute(folder, ec).string();
  if (ec) path = folder;
  return !path.empty() && path.back() == '/' ? path : path + "/";
}

// A manifest's text as the table shows it: printable, whatever the file holds.
std::string Shown(const TJson& version) {
  return version.is_string() ? PrintableText(version.get<std::string>()) : std::string("none");
}

// "2027-01-04T11:58:46Z"; null when the manifest gives no date.
TJson CreatedJson(const TBackupManifest& manifest) {
  const std::optional<std::time_t> created = ManifestCreatedTime(manifest);
  if (!created) return nullptr;
  std::tm utc{};
  // UTC, as the "Z" at the end of the text promises.
  gmtime_r(&*created, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Every key in every entry, null where the folder does not tell it. `created`: the manifest's
// own text, for the table.
TJson BackupJson(const std::string& folder, bool partial, std::string* created = nullptr) {
  TJson entry = {{"folder", folder},         {"partial", partial}, {"error", nullptr},
                 {"serial_number", nullptr}, {"model", nullptr},   {"created", nullptr},
                 {"bundle", nullptr},        {"images", nullptr},  {"complete", nullptr},
                 {"incomplete", nullptr}};
  // A partial folder's manifest is not read; its entry keeps null for all but the folder and the
  // flag.
  if (partial) return entry;
  TBackupManifest manifest;
  std::string error;
  if (!ReadBackupManifest(folder, manifest, error)) {
    // The reason goes into the entry and the other keys stay null, so one unreadable backup does
    // not end the whole list.
    entry["error"] = error;
    return entry;
  }
  entry["serial_number"] = manifest.Serial;
  entry["model"] = manifest.Model;
  entry["created"] = CreatedJson(manifest);
  // Set only once the manifest was read. After either early return the caller's string is
  // untouched, and an empty one means no date to show.
  if (created) *created = manifest.Created;
  TVersionInfo bundle;
  bundle.SetVersion(manifest.BundleVersion);
  entry["bundle"] = bundle.ValidVersion() ? TJson(manifest.BundleVersion) : TJson(nullptr);
  TJson images = TJson::object();
  // A file whose kind has no processor name is left out of the images.
  for (const TBackupFile& file : manifest.Files) {
    // A version the module did not hold is null, not "?000.00.000".
    if (const char* name = BackupProcessorName(file.Kind))
      images[name] =
          file.ValidVersion && !file.Version.empty() ? TJson(file.Version) : TJson(nullptr);
  }
  entry["images"] = images;
  TJson incomplete = TJson::array();
  for (const std::string& name : IncompleteProcessors(manifest)) incomplete.push_back(name);
  // "images", "complete" and "incomplete" are set together or not at all; RunBackups relies on
  // this when it tests only "images" before it reads "complete" as a bool.
  entry["complete"] = incomplete.empty();
  entry["incomplete"] = incomplete;
  return entry;
}

// A restore that puts back an erased processor or goes back to an older version says so and
// asks (or needs --yes). A manifest that cannot be read is the restore's own refusal.
TExitCode ConfirmRestore(TCliSession& session, const std::string& folder) {
  TBackupManifest manifest;
  std::string error;
  if (!ReadBackupManifest(folder, manifest, error)) return TExitCode::Success;
  const std::vector<std::string> warnings = RestoreWarnings(manifest, session.Host().Engine());
  TJson listed = TJson::array();
  for (const std::string& warning : warnings) listed.push_back(warning);
  // Stored before the question, so the result lists the warnings also when the restore is
  // declined, and PutBackText finds them after a success. An empty array means the manifest was
  // read and gave no warning.
  session.Result()["warnings"] = listed;
  if (warnings.empty()) return TExitCode::Success;
  std::string text = "The backup " + PrintableText(folder) + ":";
  for (const std::string& warning : warnings) text += "\n  " + PrintableText(warning);
  session.Terminal().Line(text);
  if (session.Options().Yes) {
    session.Terminal().Line("(restoring all the same: --yes)");
    return TExitCode::Success;
  }
  const auto answer = session.Terminal().Ask("Restore it all the same?", false);
  // Looked at before the answer: a stop during the question ends as Stopped, not as Declined.
  // After that, anything but a yes declines.
  if (session.Stopped()) return TExitCode::Stopped;
  if (answer == TAnswer::Yes) return TExitCode::Success;
  return session.Fail(TExitCode::Declined, "restore of " + PrintableText(folder) +
                                               " not confirmed: give --yes to restore it anyway");
}

// What the restore put back, a line a processor, and what it was warned of.
std::string PutBackText(const TUpdateOutcome& outcome, const TJson& result) {
  std::string text;
  for (const TImageTarget target : kImageTargets) {
    const TProcessorOutcome& p = outcome.Processor(target);
    // Only processors that the run wrote get a line; one it left alone is not claimed as put back.
    if (p.State != TProcessorState::Updated) continue;
    TVersionInfo version;
    version.SetVersion(p.Version);
    text += std::string("  ") + ImageTargetName(target) + ": put back " +
            (version.ValidVersion() ? p.Version : std::string("without a valid version")) + "\n";
  }
  text += "  the version area: put back byte for byte\n";
  // The key is missing when ConfirmRestore could not read the manifest, and operator[] on a const
  // TJson must not be given a missing key, so contains comes first.
  if (result.contains("warnings") && result["warnings"].is_array())
    for (const TJson& warning : result["warnings"])
      text += "  note: " + PrintableText(warning.get<std::string>()) + "\n";
  return text;
}

}  // namespace

// The data folder worked out from the options alone, for a verb that starts no host: "/tmp/d"
// gives "/tmp/d/Selvaron/", and without the option the documents folder takes its place. An empty
// folder gets no slash, which would otherwise turn the path into one at the root.
std::string DataFolderOf(const TCliOptions& options) {
  std::string folder =
      options.Shared.DataFolder.empty() ? DocumentsFolder() : options.Shared.DataFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "Selvaron/";
}

// Goes from choosing a folder to confirming it, running the restore through the host and
// reporting. The host starts first, because the attached module's serial number decides which
// backups are its own. Without a folder in the options the newest complete backup is picked; a
// named one is taken even when incomplete, and ConfirmRestore then asks. Each stage fills its part
// of the result before it can fail, so the result of an early end still tells how far it came.
TExitCode RunRestore(TCliSession& session) {
  const TCliOptions& options = session.Options();
  if (const TExitCode started = session.StartHost(true); started != TExitCode::Success)
    return started;
  TModuleHost& host = session.Host();
  TJson& result = session.Result();
  std::string folder;
  if (options.BackupFolder.empty()) {
    const std::vector<std::string> backups = ListBackups(host.DataFolder(), host.AttachedSerial());
    if (backups.empty())
      return session.Fail(TExitCode::NoBackup, "module " + host.AttachedSerial() +
                                                   " has no backup in " +
                                                   BackupsFolder(host.DataFolder()));
    // A backup made after an interrupted update holds a processor without firmware: it is
    // no state to go back to.
    const TBackupPick pick = PickCompleteBackup(backups, host.AttachedSerial(), std::time(nullptr));
    TJson passedOver = TJson::array();
    for (const TPassedOverBackup& passed : pick.PassedOver)
      passedOver.push_back({{"folder", passed.Folder}, {"reason", passed.Reason}});
    // Written before the check for an empty pick, so a failure also tells why each backup was
    // passed over.
    result["passed_over"] = passedOver;
    if (pick.Folder.empty())
      return session.Fail(TExitCode::NoBackup,
                          "module " + host.AttachedSerial() + " has no complete backup in " +
                              BackupsFolder(host.DataFolder()) +
                              ": each holds a processor without a valid version. Name one with "
                              "restore DIR to put it back all the same");
    folder = pick.Folder;
    std::string said = "Restoring " + PrintableText(folder) + ", the newest complete backup";
    if (!pick.PassedOver.empty()) {
      said += "; passed over the newer:";
      for (const TPassedOverBackup& passed : pick.PassedOver)
        said += "\n  " + PrintableText(passed.Folder + " (" + passed.Reason + ")");
    }
    session.Terminal().Line(said);
  } else {
    folder = WithSlash(options.BackupFolder);
    std::error_code ec;
    // With the error code a folder that cannot be looked into counts as holding no backup, instead
    // of throwing.
    if (!std::filesystem::is_regular_file(folder + kManifestFileName, ec))
      return session.Fail(TExitCode::NoBackup, PrintableText(folder) + " holds no backup (no " +
                                                   kManifestFileName + ")");
    // Only the module's own backups are its own state; a folder from elsewhere is whatever
    // its owner put there.
    if (!IsOwnBackupFolder(host.DataFolder(), host.AttachedSerial(), folder)) {
      if (const TExitCode entered = session.EnterSuperUserMode(
              "restore from a folder outside " +
              PrintableText(ModuleBackupsFolder(host.DataFolder(), host.AttachedSerial())));
          entered != TExitCode::Success)
        return entered;
    }
  }
  result["backup"] = folder;
  // The last look for a stop before the confirmation, which may return without asking anything.
  if (session.Stopped()) return TExitCode::Stopped;
  if (TExitCode confirmed = ConfirmRestore(session, folder); confirmed != TExitCode::Success)
    return confirmed;

  session.Display().SetProgressUnit("lines");
  // Counted before the restore: a version load that ends during it raises the count, so the wait
  // below can tell it from the loads that came earlier.
  const std::uint64_t loads = session.Display().VersionLoads();
  std::string error;
  const bool restored = host.RestoreBackup(folder, error);
  // Empty when no run ended, which is how a restore refused before it began is told from one that
  // ran and failed.
  const std::optional<TUpdateOutcome>& outcome = session.Display().LastOutcome();
  // Waited for before ModuleJson is taken below, so that "module_after" can show the versions
  // loaded after the run. A refused restore has no run to wait for.
  if (outcome) session.WaitForVersionLoad(loads, session.VersionLoadMsec(), false);
  result["restored"] = restored;
  // Null for a success and also for a refusal; "restored" and "outcome" tell the two apart.
  result["failure"] = !outcome || outcome->Succeeded ? TJson(nullptr) : FailureJson(*outcome);
  result["outcome"] = outcome ? OutcomeJson(*outcome) : TJson(nullptr);
  result["module_after"] = session.ModuleJson();
  if (!outcome)
    return session.Fail(TExitCode::BackupRefused, "restore refused: " + PrintableText(error));
  const TExitCode code = ExitCodeOf(*outcome);
  if (code == TExitCode::Success) {
    Report(session, "Restored " + PrintableText(folder) + "\n" + PutBackText(*outcome, result));
    return code;
  }
  // A stopped run returns its code without the failure report.
  if (code == TExitCode::Stopped) return code;
  // Tells LeftText whether the module is still attached, since the advice on what to do next
  // follows.
  const bool gone = !host.DeviceAttached();
  Report(session, "Restore FAILED: " + PrintableText(error) + "\n" + OutcomeText(*outcome) +
                      LeftText(result["module_after"], gone, NothingSent(*outcome),
                               "`digin-cli restore` again (it checks the backup anew), or "
                               "`digin-cli update` for the database's firmware"));
  return session.Fail(code, PrintableText(error));
}

// Lists backups from the folders alone and starts no host, so no module has to be attached. Each
// folder gives one entry in the JSON list and one or two lines in the table, built from the same
// entry so that both say the same. Finding nothing is still a success.
TExitCode RunBackups(TCliSession& session) {
  const TCliOptions& options = session.Options();
  const std::string data = DataFolderOf(options);
  std::vector<std::string> modules;
  if (options.Serial.empty()) {
    modules = BackedUpModules(data, options.AllBackups);
  } else {
    // A module asked for by serial number is looked up whether or not it has backups; with none,
    // the list stays empty and the "No backups" line is printed.
    modules.push_back(SafeSerialName(options.Serial));
  }
  TJson list = TJson::array();
  std::string table;
  for (const std::string& module : modules) {
    // A killed backup's folder, until the module's next backup removes it: no backup to take.
    if (options.AllBackups) {
      // Partial folders come before the module's finished backups and only when all are asked for.
      // They count as entries, so a module with nothing else does not get the "No backups" line.
      for (const std::string& folder : ListPartialBackups(data, module)) {
        table += PrintableText(folder) + "  PARTIAL: left by a backup that did not end\n";
        list.push_back(BackupJson(folder, true));
      }
    }
    // Newest first: the one a restore takes comes at the top.
    std::vector<std::string> folders = ListBackups(data, module);
    std::reverse(folders.begin(), folders.end());
    for (const std::string& folder : folders) {
      std::string created;
      TJson entry = BackupJson(folder, false, &created);
      table += PrintableText(folder);
      if (!created.empty()) table += "  " + PrintableText(created);
      // An unreadable backup ends its row here: its images are null, so the second line with the
      // versions is left out.
      if (!entry["error"].is_null()) table += "  (" + Shown(entry["error"]) + ")";
      table += "\n";
      if (!entry["images"].is_null()) {
        table += "    bundle " + Shown(entry["bundle"]);
        for (const auto& [name, version] : entry["images"].items())
          table += ", " + name + " " + Shown(version);
        // Names the processors that make the backup incomplete, joined by commas: "A" and "B" give
        // "INCOMPLETE: A, B without a valid version". RunRestore passes over such a backup unless
        // its folder is named.
        if (!entry["complete"].get<bool>()) {
          std::string names;
          for (const TJson& name : entry["incomplete"])
            names += (names.empty() ? "" : ", ") + name.get<std::string>();
          table += "  INCOMPLETE: " + names + " without a valid version";
        }
        table += "\n";
      }
      // Moved only now, after the table has taken its last text from the entry.
      list.push_back(std::move(entry));
    }
  }
  session.Result()["backups"] = list;
  if (list.empty()) table = "No backups in " + BackupsFolder(data) + "\n";
  Report(session, table);
  return TExitCode::Success;
}

}  // namespace digin::cli
