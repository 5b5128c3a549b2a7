// restore and backups: the backups that update makes before its first erase, put back into
// the module with the update's own sequences, or listed.
#include <filesystem>

#include "Verbs.h"
#include "platform/UserFolders.h"
#include "ui/model/MainForm.h"
#include "update/BackupManifest.h"
#include "update/ModuleBackup.h"
#include "update/UpdateResult.h"

namespace digin::cli {

namespace {

// The data folder as the window makes it: Selvaron/ below --data-dir or the documents folder.
std::string DataFolderOf(const TCliOptions& options) {
  std::string folder = options.DataDir.empty() ? DocumentsFolder() : options.DataDir;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "Selvaron/";
}

std::string WithSlash(const std::string& folder) {
  std::error_code ec;
  std::string path = std::filesystem::absolute(folder, ec).string();
  if (ec) path = folder;
  return !path.empty() && path.back() == '/' ? path : path + "/";
}

TJson BackupJson(const std::string& folder) {
  TJson entry = {{"folder", folder}};
  TBackupManifest manifest;
  std::string error;
  if (!ReadBackupManifest(folder, manifest, error)) {
    entry["error"] = error;
    return entry;
  }
  entry["serial_number"] = manifest.Serial;
  entry["model"] = manifest.Model;
  entry["created"] = manifest.Created;
  entry["bundle"] = manifest.BundleVersion.empty() ? TJson(nullptr) : TJson(manifest.BundleVersion);
  TJson images = TJson::object();
  for (const TBackupFile& file : manifest.Files) {
    const char* name = file.Kind == 'C'   ? "controller"
                       : file.Kind == 'D' ? "dsp"
                       : file.Kind == 'X' ? "xmos"
                                          : nullptr;
    if (name != nullptr) images[name] = file.Version.empty() ? TJson(nullptr) : TJson(file.Version);
  }
  entry["images"] = images;
  return entry;
}

}  // namespace

TExitCode RunRestore(TCliSession& session) {
  const TCliOptions& options = session.Options();
  if (const TExitCode started = session.StartWindow(true); started != TExitCode::Success)
    return started;
  TfrmMain& form = session.Form();
  TJson& result = session.Result();
  std::string folder;
  if (options.BackupFolder.empty()) {
    const std::vector<std::string> backups = ListBackups(form.DataFolder(), form.AttachedSerial());
    if (backups.empty())
      return session.Fail(TExitCode::NoBackup, "module " + form.AttachedSerial() +
                                                   " has no backup in " +
                                                   BackupsFolder(form.DataFolder()));
    folder = backups.back();
  } else {
    folder = WithSlash(options.BackupFolder);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder + kManifestFileName, ec))
      return session.Fail(TExitCode::NoBackup,
                          folder + " holds no backup (no " + kManifestFileName + ")");
  }
  result["backup"] = folder;
  if (session.Stopped()) return TExitCode::Stopped;

  session.Display().SetProgressUnit("lines");
  const std::uint64_t loads = session.Display().VersionLoads();
  std::string error;
  const bool restored = form.RestoreBackup(folder, error);
  const TEngineState& s = form.Engine();
  const bool programmed = s.FLastUpdateResult != ufNoFailure || restored;
  if (programmed) session.WaitForVersionLoad(loads, session.VersionLoadMsec(), false);
  result["restored"] = restored;
  result["failure"] = s.FLastUpdateResult == ufNoFailure
                          ? TJson(nullptr)
                          : TJson(UpdateResultText(s.FLastUpdateResult));
  result["module_after"] = session.ModuleJson();
  if (restored) {
    Report(session, "Restored " + folder + "\n");
    return TExitCode::Success;
  }
  if (!programmed) return session.Fail(TExitCode::BackupRefused, "restore refused: " + error);
  if (session.Stopped()) return TExitCode::Stopped;
  return session.Fail(TExitCode::Failed, error);
}

TExitCode RunBackups(TCliSession& session) {
  const TCliOptions& options = session.Options();
  const std::string data = DataFolderOf(options);
  std::vector<std::string> modules;
  if (options.Serial.empty()) {
    modules = BackedUpModules(data);
  } else {
    modules.push_back(SafeSerialName(options.Serial));
  }
  TJson list = TJson::array();
  std::string table;
  for (const std::string& module : modules) {
    for (const std::string& folder : ListBackups(data, module)) {
      TJson entry = BackupJson(folder);
      table += folder;
      if (entry.contains("created")) table += "  " + entry["created"].get<std::string>();
      if (entry.contains("error")) table += "  (" + entry["error"].get<std::string>() + ")";
      table += "\n";
      list.push_back(std::move(entry));
    }
  }
  session.Result()["backups"] = list;
  if (list.empty()) table = "No backups in " + BackupsFolder(data) + "\n";
  Report(session, table);
  return TExitCode::Success;
}

}  // namespace digin::cli
