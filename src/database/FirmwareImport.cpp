#include <filesystem>

#include "database/IndexFile.h"
#include "database/IndexSections.h"
#include "database/UpdateDatabase.h"
#include "platform/AtomicFile.h"
#include "platform/Diagnostics.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace digin {

namespace fs = std::filesystem;

TUpdateFirwmareVersion::TFirmwareImport TUpdateFirwmareVersion::ImportFirmwareHexfile(
    const std::string& FileName) {
  TVersionInfo imported;
  const char letter = imported.SetVersionByFilename(FileName);
  if (letter == kNoVersionLetter) return {};

  // The copy keeps the file's own name; a name with a line break could not be entered in
  // the index as it is, so such a file is not imported.
  const std::string name = ExtractFileName(FileName);
  if (!IsPlainFileName(name) || name.find_first_of("\r\n") != std::string::npos) {
    ReportDiagnostic("Not imported: \"" + FileName + "\" is not a plain file name");
    return {};
  }

  // The copy and its index entry as one change of the folder: another process's import
  // must not write the index between this one's reading and writing it.
  const TDataFolderLock folderLock = LockDataFolder();
  if (!folderLock.Held()) return {};
  // With signatures required the file comes with its good signature, checked before anything
  // here changes; the signature goes along with the file either way.
  const std::optional<std::string> signature = ReadSignatureBeside(FileName);
  if (SignaturesRequired()) {
    const TSignatureCheck check = CheckFileSignature(FileName, FSettings.TrustedKeys);
    if (!check.Good()) {
      TFirmwareImport refused;
      refused.Refused = check.Reason;
      ReportDiagnostic("Not imported: " + refused.Refused);
      return refused;
    }
  }

  // A bundle image ('B') has no section: it is copied, but entered nowhere.
  const TIndexSection* section = ImageSectionOfLetter(letter);
  TVersionInfo* local = section ? LocalRecords()[RecordIndex(section->Record)] : nullptr;
  if (local) local->CopyObjFrom(imported);

  // A file picked inside the database folder is already where it belongs: copying it
  // onto itself would only risk losing it.
  // Only a file that stands there itself counts: a link at that name is replaced.
  const std::string destination = LocalDatabasePath() + name;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(destination, ec)) ||
      !fs::equivalent(FileName, destination, ec)) {
    std::string error;
    if (!CopyFileAtomically(FileName, destination, error)) {
      // A sound file that could not be copied (a full disk) is no invalid file: say why.
      ReportDiagnostic("Import of \"" + FileName + "\" failed: " + error);
      TFirmwareImport failed;
      failed.CopyError = error;
      return failed;
    }
    // The signature beside the copy is the file's own, or none.
    const std::string signatureCopy = destination + kSignatureSuffix;
    if (signature ? !WriteFileAtomically(signatureCopy, *signature, error)
                  : (fs::remove(signatureCopy, ec), ec.value() != 0)) {
      TFirmwareImport failed;
      failed.CopyError = "cannot place its signature: " + (signature ? error : ec.message());
      ReportDiagnostic("Import of \"" + FileName + "\": " + failed.CopyError);
      return failed;
    }
  }

  if (local) {
    TIniFile ini(GetIndexFilename());
    const bool ok = LoadIndexFileForEdit(ini, FSettings.MaxIndexBytes) &&
                    ini.WriteString(section->Name, kVersionKey, local->VersionStr()) &&
                    ini.WriteString(section->Name, kFilenamePrefixKey, local->FilenamePrefix()) &&
                    ini.Save();
    if (!ok) {
      ReportDiagnostic("Import of \"" + FileName +
                       "\": cannot write the firmware index: " + ini.Error());
      return {letter, false, {}, {}};
    }
  }
  return {letter, true, {}, {}};
}

}  // namespace digin
