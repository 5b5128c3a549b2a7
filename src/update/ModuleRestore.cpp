#include "update/ModuleRestore.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "driver/FlashCommands.h"
#include "driver/USBDriverTypes.h"
#include "platform/Diagnostics.h"
#include "update/FileDigest.h"
#include "update/PreflightCheck.h"
#include "update/VersionAreaAccess.h"

namespace digin {
namespace {

constexpr bool kControllerMemory = false;  // the version area's memory selector

TImageTarget TargetOf(char kind) {
  return kind == 'C'   ? TImageTarget::Controller
         : kind == 'D' ? TImageTarget::Dsp
                       : TImageTarget::Xmos;
}

}  // namespace

bool OpenBackup(const std::string& Folder, TBackupManifest& Manifest, TImageSet& Images,
                std::string& Error) {
  Images = {};
  if (!ReadBackupManifest(Folder, Manifest, Error)) return false;
  const auto changed = [&](const TBackupFile& file) {
    Error = "\"" + file.File + "\" does not match its SHA-256 in the manifest: the backup " +
            "was changed or damaged";
    return false;
  };
  for (const TBackupFile& file : Manifest.Files) {
    if (file.Kind == kVersionAreaKind) {
      const std::optional<std::string> sha = FileSha256(Folder + file.File);
      if (!sha) {
        Error = "cannot read \"" + file.File + "\" of the backup";
        return false;
      }
      if (*sha != file.Sha256) return changed(file);
      continue;
    }
    // The digest is of the bytes the image is made from: a file changed in between cannot
    // pass for the one that was checked.
    TSha256 digest;
    auto image = std::make_shared<TFirmwareImage>();
    const TImageTarget target = TargetOf(file.Kind);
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
  job.Images = Images;
  const auto take = [&](char kind, TVersionInfo& record, bool& checked) {
    const TBackupFile* file = Manifest.Find(kind);
    if (file == nullptr || Images[IndexOf(TargetOf(kind))] == nullptr) return;
    checked = true;
    record.SetVersion(file->Version);
    record.SetFilenamePrefix(file->Prefix);
  };
  take('C', job.FUsePicUpdateInfo, job.FUpdatePicChecked);
  take('D', job.FUseDspUpdateInfo, job.FUpdateDspChecked);
  take('X', job.FUseXmosUpdateInfo, job.FUpdateXmosChecked);
  return job;
}

bool WriteVersionAreaBack(TUpdateContext& Context, const std::string& Folder,
                          const TBackupManifest& Manifest) {
  const TBackupFile* area = Manifest.Find(kVersionAreaKind);
  if (area == nullptr) return false;
  std::ifstream in(Folder + area->File, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != std::size_t{area->Last - area->First + 1}) {
    ReportDiagnostic("restore: the version area file holds " + std::to_string(bytes.size()) +
                     " bytes, not " + std::to_string(area->Last - area->First + 1));
    return false;
  }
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
  }
  ReadDeviceVersions(Context);
  return true;
}

}  // namespace digin
