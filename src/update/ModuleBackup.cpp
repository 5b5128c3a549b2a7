/*
 * Backs up a module's processor images and version area into a time-stamped folder with a
 * manifest, and lists and prunes such folders. A backup grows in a dot-named partial folder and
 * gets its final name only after its checksums and manifest are written, so the listing does not
 * offer a half-made one. Backing up and pruning both work under the data folder's lock. The
 * listings look at folders without following links, and the pruning builds on their sorted order.
 */
#include "update/ModuleBackup.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include "driver/FlashCommands.h"
#include "driver/USBDriverTypes.h"
#include "platform/AtomicFile.h"
#include "platform/Diagnostics.h"
#include "platform/NoFollowOpen.h"
#include "update/BackupChoice.h"
#include "update/FileDigest.h"
#include "update/VersionAreaAccess.h"

namespace digin {
namespace fs = std::filesystem;
namespace {

constexpr bool kControllerMemory = false;  // the version area's memory selector
// Reads of the verify pass's size.
constexpr std::uint8_t kBackupReadSize = kProgramBlockSize;
// Together with a leading dot this marks an unfinished folder. BackupModule builds the name and
// IsPartialName recognises it, so the two must agree.
constexpr char kPartialSuffix[] = ".partial";

// The processors a backup reads, in the order of the request's ranges.
constexpr const TProcessorFacts* kBackedUp[] = {
    &Facts(TImageTarget::Controller), &Facts(TImageTarget::Dsp), &Facts(TImageTarget::Xmos)};

// "20261215-152323-042", UTC: names sort in the order the backups were made.
std::string TimeStamp() {
  // One clock reading gives both the seconds and the milliseconds. With two readings the second
  // could turn over in between, and the name would sort in the wrong place.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  char full[48];
  std::snprintf(full, sizeof full, "%s-%03d", text, static_cast<int>(millis));
  return full;
}

std::string CreatedText() {
  const std::time_t seconds = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// Removes a folder it made when the backup does not complete.
class TPartialFolder {
 public:
  explicit TPartialFolder(fs::path path) : FPath(std::move(path)) {}
  ~TPartialFolder() {
    if (FKeep) return;
    // The error-code form keeps a filesystem error from being thrown out of the destructor. A
    // folder that could not be removed is tried again by the next backup of the same module.
    std::error_code ec;
    fs::remove_all(FPath, ec);
  }
  TPartialFolder(const TPartialFolder&) = delete;
  TPartialFolder& operator=(const TPartialFolder&) = delete;
  void Keep() { FKeep = true; }

 private:
  fs::path FPath;
  bool FKeep = false;
};

// Gathers the whole area in memory and writes the file only when every read succeeded. A stop by
// the operator ends it with the same error text as a failed read.
bool ReadVersionArea(TUpdateContext& Context, const std::string& path, std::string& error) {
  std::string bytes;
  TOperandArray data(kBackupReadSize);
  std::string text;
  for (std::uint32_t at = kBackupVersionAreaFirst; at <= kBackupVersionAreaLast;) {
    // The last address is inclusive, hence the 1: with 9 between it and the current address, 10
    // bytes are left to read.
    const auto count = static_cast<std::uint8_t>(
        std::min<std::uint32_t>(kBackupReadSize, kBackupVersionAreaLast - at + 1));
    if (Context.StopRequested() || !UsbReadMemory(kControllerMemory, at, count, data, text)) {
      char where[64];
      std::snprintf(where, sizeof where, "reading the version area at 0x%06X failed",
                    static_cast<unsigned>(at));
      error = where;
      return false;
    }
    bytes.append(data.begin(), data.begin() + count);
    at += count;
  }
  return WriteFileAtomically(path, bytes, error);
}

// Whatever is neither 'C' nor 'D' gets the XMOS record, so the kind must be checked first, as
// BackupModule does for the ranges it reads.
const TVersionInfo& RecordOf(const TEngineState& s, char kind) {
  return kind == 'C'   ? s.FDevicePicUpdateInfo
         : kind == 'D' ? s.FDeviceDspUpdateInfo
                       : s.FDeviceXmosUpdateInfo;
}

// The leading dot is what keeps partial folders out of the list of backups.
bool IsBackupName(const std::string& name) {
  return !name.empty() && name.front() != '.';
}

bool IsPartialName(const std::string& name) {
  // At least one character must stand between the dot and the suffix: ".a.partial" passes,
  // "..partial" does not.
  return name.size() > 1 + std::strlen(kPartialSuffix) && name.front() == '.' &&
         name.ends_with(kPartialSuffix);
}

// The module folder's entries that are real folders (never a link) and whose name passes.
std::vector<std::string> Folders(const fs::path& moduleFolder, bool (*named)(const std::string&)) {
  std::vector<std::string> folders;
  std::error_code ec;
  // Links are never followed: a link in place of a backup (or of the module's folder) would
  // have the pruning delete whatever it points to.
  if (!fs::is_directory(fs::symlink_status(moduleFolder, ec))) return folders;
  // An error while iterating ends the loop without an exception, and the folders found so far are
  // still returned.
  for (fs::directory_iterator it(moduleFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (named(name) && fs::is_directory(it->symlink_status(ec)))
      folders.push_back(it->path().string() + "/");
  }
  // Directory order is unspecified, and PruneBackups needs the oldest names first.
  std::sort(folders.begin(), folders.end());
  return folders;
}

}  // namespace

// The data folder must end in '/', as the name is simply appended.
std::string BackupsFolder(const std::string& DataFolder) {
  return DataFolder + "backups/";
}

// Folder is set only on success. The pruning comes after the rename, so that the new backup is
// listed with the old ones, and a failure there is only reported and leaves the result true.
bool BackupModule(TUpdateContext& Context, const TBackupRequest& Request, std::string& Folder,
                  std::string& Error) {
  // In the order of kBackedUp and of the request's ranges: one index selects the same processor in
  // all three.
  const bool wanted[] = {Request.Controller, Request.Dsp, Request.Xmos};
  // Checked before the lock is taken or a folder made. The kind must match its slot too, or one
  // processor's memory would be saved under another's name.
  for (std::size_t i = 0; i < 3; ++i) {
    if (wanted[i] && (!ValidImageRange(Request.Settings.Ranges[i]) ||
                      Request.Settings.Ranges[i].Kind != kBackedUp[i]->Kind)) {
      Error = std::string("the backup range of the ") + kBackedUp[i]->Name + " is not usable";
      return false;
    }
  }
  TDataFolderWait wait;
  wait.StopRequested = [&Context] { return Context.StopRequested(); };
  wait.Say = [&Context](const std::string& text) { Context.Log(text); };
  // Held until the function returns, so clearing leftovers, writing and renaming all happen under
  // it.
  const TDataFolderLock folderLock(Request.DataFolder, wait);
  if (!folderLock.Held()) {
    Error = folderLock.Error();
    return false;
  }
  const fs::path moduleFolder = BackupsFolder(Request.DataFolder) + SafeSerialName(Request.Serial);
  // The firmware read back is the operator's alone: folders of mode 0700, never a link.
  std::error_code ec;
  if (std::string reason; !MakePrivateFolders(moduleFolder.string(), reason)) {
    Error = "cannot make \"" + moduleFolder.string() + "\": " + reason;
    return false;
  }
  // What a killed backup left: nobody writes to it while this process holds the lock.
  for (const std::string& left : ListPartialBackups(Request.DataFolder, Request.Serial)) {
    const fs::path folder = fs::path(left).parent_path();  // never through a link swapped in
    fs::remove_all(folder, ec);
    if (ec)
      Context.Log("Cannot remove the partial backup " + left +
                  " of a killed backup: " + ec.message());
    else
      Context.Log("Removed the partial backup " + left + " of a killed backup");
  }
  // A free name: two backups within one millisecond get a count.
  std::string name = TimeStamp();
  // Each try takes a fresh time stamp besides the count, which runs from 2 to 99 so that the loop
  // always ends.
  for (int n = 2; fs::exists(moduleFolder / name, ec) && n < 100; ++n)
    name = TimeStamp() + "-" + std::to_string(n);
  const fs::path partial = moduleFolder / ("." + name + kPartialSuffix);
  // The entry itself is looked at, not what it points to, so a dangling link also counts as
  // existing. An empty reason then tells this case from a folder that could not be made.
  if (std::string reason; fs::exists(fs::symlink_status(partial, ec)) ||
                          !MakePrivateFolders(partial.string(), reason)) {
    Error = "cannot make \"" + partial.string() + "\": " + (reason.empty() ? "it exists" : reason);
    return false;
  }
  // Set up only once the folder has been made here: every early return below removes it, while the
  // refusal above leaves an existing entry alone.
  TPartialFolder cleanup(partial);
  const std::string partialFolder = partial.string() + "/";

  // The versions the manifest names: as the module holds them now.
  ReadDeviceVersions(Context);
  const TEngineState& s = Context.State;
  TBackupManifest manifest;
  manifest.Model = Request.Model;
  manifest.Serial = Request.Serial;
  manifest.Created = CreatedText();
  manifest.BundleVersion = s.FDeviceDiginUpdateInfo.VersionStr();

  for (std::size_t i = 0; i < 3; ++i) {
    if (!wanted[i]) continue;
    const TImageRange& range = Request.Settings.Ranges[i];
    Context.Log(std::string("Backup of the ") + kBackedUp[i]->Name + "...");
    std::string writeError;
    if (!ReadImageToHexFile(Context, range, kBackupReadSize,
                            partialFolder + kBackedUp[i]->BackupFile, &writeError,
                            TProgressPhase::Backup)) {
      // The write error is filled only when the file side failed. A failed read leaves it empty,
      // and so does the operator's stop, which therefore gets the first text.
      Error = writeError.empty()
                  ? std::string("the ") + kBackedUp[i]->Name + " could not be read completely"
                  : std::string("the ") + kBackedUp[i]->Name +
                        " could not be backed up: " + writeError +
                        ": make room on that disk and update again";
      return false;
    }
    const TVersionInfo& record = RecordOf(s, range.Kind);
    // The checksum stays empty until the loop below has read the finished file.
    manifest.Files.push_back({range.Kind, kBackedUp[i]->BackupFile, range.First, range.Last,
                              record.VersionStr(), record.FilenamePrefix(), "",
                              record.ValidVersion()});
  }
  if (!ReadVersionArea(Context, partialFolder + kVersionAreaFileName, Error)) return false;
  manifest.Files.push_back({kVersionAreaKind, kVersionAreaFileName, kBackupVersionAreaFirst,
                            kBackupVersionAreaLast, "", "", "", true});
  // The checksums come from the files as read back, not from the bytes in memory, so the manifest
  // describes what the folder really holds.
  for (TBackupFile& file : manifest.Files) {
    const std::optional<std::string> sha = FileSha256(partialFolder + file.File);
    if (!sha) {
      Error = "cannot read back \"" + file.File + "\"";
      return false;
    }
    file.Sha256 = *sha;
  }
  // Comes after the checksums, which it records, and before the rename: ListBackups takes a folder
  // without a manifest for no backup.
  if (!WriteBackupManifest(partialFolder, manifest, Error)) return false;
  std::string leaf, reason;
  const TUniqueFd folder = OpenParentFolder(partial.string(), leaf, reason);
  // Both names are resolved in the one opened folder, so a path swapped meanwhile cannot split
  // them. When the rename itself fails, the reason is still empty and errno tells the cause.
  if (!folder.Valid() || ::renameat(folder.Get(), leaf.c_str(), folder.Get(), name.c_str()) != 0) {
    Error = "cannot name the backup \"" + name +
            "\": " + (reason.empty() ? std::strerror(errno) : reason);
    return false;
  }
  // The backup has left its partial name, so there is nothing more for the destructor to remove.
  cleanup.Keep();
  Folder = (moduleFolder / name).string() + "/";
  Context.Log("Backup written to " + Folder);
  PruneBackups(Request.DataFolder, Request.Serial, Request.Settings.Keep);
  return true;
}

std::vector<std::string> ListBackups(const std::string& DataFolder, std::string_view Serial) {
  std::vector<std::string> folders =
      Folders(BackupsFolder(DataFolder) + SafeSerialName(Serial), IsBackupName);
  // The manifest must be a regular file; a link in its place, or an error while looking, drops the
  // folder from the list.
  std::erase_if(folders, [](const std::string& folder) {
    std::error_code ec;
    return !fs::is_regular_file(fs::symlink_status(folder + kManifestFileName, ec));
  });
  return folders;
}

std::vector<std::string> ListPartialBackups(const std::string& DataFolder,
                                            std::string_view Serial) {
  return Folders(BackupsFolder(DataFolder) + SafeSerialName(Serial), IsPartialName);
}

std::vector<std::string> BackedUpModules(const std::string& DataFolder, bool Partial) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(BackupsFolder(DataFolder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsBackupName(name)) continue;
    // The folder name is passed on as a serial, which relies on SafeSerialName leaving an already
    // converted name unchanged.
    if (!ListBackups(DataFolder, name).empty() ||
        (Partial && !ListPartialBackups(DataFolder, name).empty()))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void PruneBackups(const std::string& DataFolder, std::string_view Serial, std::size_t Keep,
                  const TDataFolderWait& Wait) {
  const TDataFolderLock folderLock(DataFolder, Wait);
  if (!folderLock.Held()) {
    ReportDiagnostic("old backups not removed: " + folderLock.Error());
    return;
  }
  // A backup without a date, or dated in the future, sorts after the real ones: counted, it
  // would have them deleted. It is neither counted nor removed.
  std::vector<std::string> folders = ListBackups(DataFolder, Serial);
  const std::time_t now = std::time(nullptr);
  std::erase_if(folders,
                [now](const std::string& f) { return UndatableBackup(f, now).has_value(); });
  // A setting of 0 still keeps the newest backup.
  const std::size_t keep = std::max<std::size_t>(Keep, 1);
  // Removes from the oldest end: of 5 folders with 3 to keep, indexes 0 and 1 go. Adding on the
  // left avoids an unsigned subtraction that would wrap with fewer folders than are to be kept.
  for (std::size_t i = 0; i + keep < folders.size(); ++i) {
    std::error_code ec;
    // Without the trailing '/', which would resolve a link swapped in meanwhile.
    fs::remove_all(fs::path(folders[i]).parent_path(), ec);
    if (ec)
      ReportDiagnostic("cannot remove the old backup \"" + folders[i] + "\": " + ec.message());
  }
}

}  // namespace digin
