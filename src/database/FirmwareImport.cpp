#include <filesystem>

#include "database/UpdateDatabase.h"
#include "platform/AtomicFile.h"
#include "platform/Diagnostics.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace digin {

namespace {

namespace fs = std::filesystem;

struct TImportTarget {
  char Letter;
  const char* Section;
};

constexpr TImportTarget kImportTargets[] = {{'C', "PIC_FIRMWARE"},
                                            {'D', "DSP_FIRMWARE"},
                                            {'X', "XMOS_FIRMWARE"},
                                            {'P', "PWMDAC_PIC_FIRMWARE"},
                                            {'W', "PWMDAC_DSP_FIRMWARE"}};

}  // namespace

char TUpdateFirwmareVersion::ImportFirmwareHexfile(const std::string& FileName) {
  TVersionInfo imported;
  char letter = imported.SetVersionByFilename(FileName);
  if (letter == '?') return '?';

  // The copy keeps the file's own name; a name with a line break could not be entered in
  // the index as it is, so such a file is not imported.
  const std::string name = ExtractFileName(FileName);
  if (!IsPlainFileName(name) || name.find_first_of("\r\n") != std::string::npos) {
    ReportDiagnostic("Not imported: \"" + FileName + "\" is not a plain file name");
    return '?';
  }

  TVersionInfo* local = nullptr;
  const char* section = nullptr;
  TVersionInfo* const records[] = {&FLocalPicUpdateInfo, &FLocalDspUpdateInfo,
                                   &FLocalXmosUpdateInfo, &FLocalPWMDACPicUpdateInfo,
                                   &FLocalPWMDACDspUpdateInfo};
  for (std::size_t i = 0; i < std::size(kImportTargets); ++i) {
    if (kImportTargets[i].Letter == letter) {
      local = records[i];
      section = kImportTargets[i].Section;
    }
  }
  if (local) local->CopyObjFrom(imported);

  // A file picked inside the database folder is already where it belongs: copying it
  // onto itself would only risk losing it.
  const std::string destination = LocalDatabasePath() + name;
  std::error_code ec;
  if (!fs::equivalent(FileName, destination, ec)) {
    std::string error;
    if (!CopyFileAtomically(FileName, destination, error)) {
      ReportDiagnostic("Import of \"" + FileName + "\" failed: " + error);
      return '?';
    }
  }

  if (local) {
    TIniFile ini(GetIndexFilename());
    const bool ok = ini.Load() && ini.WriteString(section, "Version", local->VersionStr()) &&
                    ini.WriteString(section, "FilenamePrefix", local->FilenamePrefix()) &&
                    ini.Save();
    if (!ok) {
      ReportDiagnostic("Import of \"" + FileName +
                       "\": cannot write the firmware index: " + ini.Error());
      letter = '?';
    }
  }
  return letter;
}

}  // namespace digin
