#include "update/ModuleRestore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "driver/FlashCommands.h"
#include "driver/USBDriverTypes.h"
#include "platform/Diagnostics.h"
#include "platform/NoFollowOpen.h"
#include "platform/UniqueFd.h"
#include "update/FileDigest.h"
#include "update/PreflightCheck.h"
#include "update/VersionAreaAccess.h"

namespace digin {
namespace {

constexpr bool kControllerMemory = false;  // the version area's memory selector

// The most a file of the backup may hold: the version area exactly its range; an image, as
// HEX text, a generous multiple of its range (a record of one byte takes 13 characters).
std::uint64_t MaxFileBytes(const TBackupFile& file) {
  const std::uint64_t range = std::uint64_t{file.Last} - file.First + 1;
  return file.Kind == kVersionAreaKind ? range : 16 * range + 65536;
}

// What is wrong with a file of the backup, or nothing: it must be a regular file, not a link
// (which could point at a device that never ends, or at another module's files), of at most
// the size its range allows.
std::optional<std::string> UnfitBackupFile(const std::string& Path, const TBackupFile& File) {
  struct stat info {};
  if (::lstat(Path.c_str(), &info) != 0) return "cannot read \"" + File.File + "\" of the backup";
  if (!S_ISREG(info.st_mode)) return "\"" + File.File + "\" of the backup is not a regular file";
  if (static_cast<std::uint64_t>(info.st_size) > MaxFileBytes(File)) {
    return "\"" + File.File + "\" of the backup is larger than its range allows";
  }
  return std::nullopt;
}

// The bytes of a file of the backup, read once without following a link; none (with a
// diagnostic) when it is unfit or cannot be read.
std::optional<std::string> ReadBackupFile(const std::string& Path, const TBackupFile& File) {
  std::string error;
  const TUniqueFd fd = OpenRegularFile(Path, O_RDONLY | O_NOFOLLOW, 0, error);
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > MaxFileBytes(File)) {
    ReportDiagnostic("restore: \"" + Path + "\" is no regular file of the size its range allows");
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + got, bytes.size() - got);
    if (n <= 0) {
      ReportDiagnostic("restore: reading \"" + Path + "\" failed");
      return std::nullopt;
    }
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace

bool OpenBackup(const std::string& Folder, TBackupManifest& Manifest, TImageSet& Images,
                std::string& VersionArea, std::string& Error) {
  Images = {};
  VersionArea.clear();
  if (!ReadBackupManifest(Folder, Manifest, Error)) return false;
  const auto changed = [&](const TBackupFile& file) {
    Error = "\"" + file.File + "\" does not match its SHA-256 in the manifest: the backup " +
            "was changed or damaged";
    return false;
  };
  for (const TBackupFile& file : Manifest.Files) {
    if (const std::optional<std::string> unfit = UnfitBackupFile(Folder + file.File, file)) {
      Error = *unfit;
      return false;
    }
    if (file.Kind == kVersionAreaKind) {
      const std::optional<std::string> bytes = ReadBackupFile(Folder + file.File, file);
      if (!bytes) {
        Error = "cannot read \"" + file.File + "\" of the backup";
        return false;
      }
      TSha256 digest;
      digest.Update(*bytes);
      if (digest.Finish() != file.Sha256) return changed(file);
      if (bytes->size() != std::size_t{file.Last - file.First + 1}) {
        Error = "\"" + file.File + "\" of the backup holds " + std::to_string(bytes->size()) +
                " bytes, not the " + std::to_string(file.Last - file.First + 1) + " of its range";
        return false;
      }
      VersionArea = *bytes;
      continue;
    }
    // The digest is of the bytes the image is made from: a file changed in between cannot
    // pass for the one that was checked.
    TSha256 digest;
    auto image = std::make_shared<TFirmwareImage>();
    // The manifest holds no other kind than the version area's and the processors' letters.
    const TImageTarget target = FactsOfKind(file.Kind)->Target;
    const TPreflightResult check =
        ReadCheckedImage(Folder, file.File, target, *image,
                         [&digest](std::string_view block) { digest.Update(block); });
    const std::optional<std::string> sha = digest.Finish();
    if (check.Missing) {
      Error = "cannot read \"" + file.File + "\" of the backup";
      return false;
    }
    if (!sha || *sha != file.Sha256) return changed(file);
    if (!check.Ok) {
      Error = check.Reason;
      return false;
    }
    Images[IndexOf(target)] = std::move(image);
  }
  return true;
}

TUpdateJob RestoreJob(const std::string& Folder, const TBackupManifest& Manifest,
                      const TImageSet& Images, TSelvaronDevice Model) {
  TUpdateJob job;
  job.Model = Model;
  job.DatabaseFolder = Folder;
  for (const TProcessorFacts& facts : kProcessors) {
    const TBackupFile* file = facts.Kind ? Manifest.Find(facts.Kind) : nullptr;
    TJobProcessor& p = job[facts.Target];
    p.Image = Images[IndexOf(facts.Target)];
    if (file == nullptr || p.Image == nullptr) continue;
    p.Checked = true;
    p.Record.SetVersion(file->Version);
    p.Record.SetFilenamePrefix(file->Prefix);
  }
  return job;
}

bool WriteVersionAreaBack(TUpdateContext& Context, const TBackupManifest& Manifest,
                          const std::string& VersionArea) {
  const TBackupFile* area = Manifest.Find(kVersionAreaKind);
  if (area == nullptr) return false;
  const std::string& bytes = VersionArea;
  if (bytes.size() != std::size_t{area->Last - area->First + 1}) {
    ReportDiagnostic("restore: the version area holds " + std::to_string(bytes.size()) +
                     " bytes, not " + std::to_string(area->Last - area->First + 1));
    return false;
  }
  // The version area is the controller's memory: its record phase, as the restore's last step.
  Context.Steps.Begin(TImageTarget::Controller, TProgressPhase::VersionRecord, TProgressUnit::Bytes,
                      static_cast<std::int64_t>(bytes.size()));
  std::string text;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t count = std::min<std::size_t>(kProgramBlockSize, bytes.size() - at);
    const auto address = area->First + static_cast<std::uint32_t>(at);
    const TOperandArray data(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
    if (Context.StopRequested() ||
        !UsbWriteMemory(kControllerMemory, address, static_cast<std::uint8_t>(count), data, text)) {
      return false;
    }
    TOperandArray read(count);
    if (!UsbReadMemory(kControllerMemory, address, static_cast<std::uint8_t>(count), read, text) ||
        !std::equal(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(count),
                    data.begin())) {
      char diagnostic[80];
      std::snprintf(diagnostic, sizeof diagnostic,
                    "restore: the version area at 0x%06X reads otherwise than written",
                    static_cast<unsigned>(address));
      ReportDiagnostic(diagnostic);
      return false;
    }
    at += count;
    Context.Steps.Advance(static_cast<std::int64_t>(at));
  }
  ReadDeviceVersions(Context);
  return true;
}

}  // namespace digin
