/*
 * Keeps the local firmware database: its folders per device model, its lock, and the index file
 * that holds one record per firmware part. The selected device determines the folder, and so which
 * index GetIndexFilename names. ReadIndexFile and WriteIndexFile walk the same section table and
 * pair each section with a record by RecordIndex, so the record arrays must keep one common order.
 * The methods that read or write the index do not take the data folder's lock themselves;
 * LockDataFolder is there for their callers.
 */
#include "database/UpdateDatabase.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "database/IndexFile.h"
#include "database/VersionNumber.h"
#include "log/KrvLog.h"
#include "platform/Diagnostics.h"
#include "platform/IniFile.h"
#include "platform/MainThread.h"
#include "platform/NoFollowOpen.h"
#include "platform/Text.h"

namespace digin {

namespace {

namespace fs = std::filesystem;

// Release notes are a few dozen lines; a damaged or hostile "InfoLines" of billions would
// stall the tool at every check and grow the notes without bound.
constexpr long kMaxInfoLines = 1000;

// The index is outside input: its texts reach the window, the log, the terminal and file names
// only as printable text.
void ReadNotes(const TIniFile& ini, const char* section, TVersionInfo& record) {
  record.SetInfoTitle(PrintableText(ini.ReadString(section, kInfoTitleKey, "")));
  const long lines = std::min(ini.ReadInteger(section, kInfoLinesKey, 0), kMaxInfoLines);
  for (long i = 1; i <= lines; ++i) {
    record.AddInfoLine(
        PrintableText(ini.ReadString(section, kInfoLineKeyStem + std::to_string(i), "")));
  }
}

}  // namespace

// An empty name means no model, and ModelFolder then leaves that folder level out. The switch has
// no default label, so a compiler can warn when a new device lacks a name here.
std::string ModelName(TSelvaronDevice device) {
  switch (device) {
    case TSelvaronDevice::mdPelto:
      return "Pelto";
    case TSelvaronDevice::mdRundamer:
      return "Rundamer";
    case TSelvaronDevice::mdUnknown:
      break;
  }
  return {};
}

TUpdateFirwmareVersion::TUpdateFirwmareVersion(std::string aLocalDatabase,
                                               TDatabaseSettings settings, TDatabaseEvents* events)
    : FLocalDBPath(std::move(aLocalDatabase)), FSettings(std::move(settings)), FEvents(events) {
  // Needs FLocalDBPath already set, since it builds the folder path from it. Constructing the
  // object therefore already creates folders on disk.
  SetSelvaronDevice(TSelvaronDevice::mdUnknown);
}

TUpdateFirwmareVersion::~TUpdateFirwmareVersion() {
  RequireNoPumpingWait("the firmware database");
}

void TUpdateFirwmareVersion::SetSelvaronDevice(TSelvaronDevice device) {
  // Must come before LocalDatabasePath, which depends on the device; otherwise the former model's
  // folder would be created. If creating it fails, the device stays selected and the failure is
  // only reported. The loaded records are not changed here.
  FSelvaronDevice = device;
  std::string error;
  if (!MakePrivateFolders(LocalDatabasePath(), error))
    ReportDiagnostic("Cannot create \"" + LocalDatabasePath() + "\": " + error);
}

// With "/data" and the Pelto device this gives "/data/Pelto/", with an unknown device "/data/". An
// empty base path gets no '/', so the result stays relative instead of starting at the root.
std::string TUpdateFirwmareVersion::ModelFolder() const {
  std::string path = FLocalDBPath;
  if (!path.empty() && path.back() != '/') path += '/';
  const std::string model = ModelName(FSelvaronDevice);
  if (!model.empty()) path += model + "/";
  return path;
}

std::string TUpdateFirwmareVersion::LocalDatabasePath() const {
  return ModelFolder() + "DigIn/";
}

// Locks the base folder, not the model's, so one lock covers all models and does not depend on the
// selected device. The lock is returned even when it could not be taken, so the caller must test
// Held().
TDataFolderLock TUpdateFirwmareVersion::LockDataFolder() const {
  TDataFolderWait wait;
  wait.StopRequested = FSettings.StopRequested;
  TDataFolderLock lock(FLocalDBPath, wait);
  if (!lock.Held()) ReportDiagnostic("Cannot lock the data folder: " + lock.Error());
  return lock;
}

std::string TUpdateFirwmareVersion::GetIndexFilename() const {
  return LocalDatabasePath() + kIndexFileName;
}

bool TUpdateFirwmareVersion::LocalDatabaseOffersFirmware() const {
  if (!FLocalDatabaseAvailable) return false;
  // FLocalDiginUpdateInfo is left out on purpose of this question: a database in which only that
  // record has a valid version offers no firmware.
  for (const TVersionInfo* record :
       {&FLocalPicUpdateInfo, &FLocalDspUpdateInfo, &FLocalXmosUpdateInfo,
        &FLocalPWMDACPicUpdateInfo, &FLocalPWMDACDspUpdateInfo})
    if (record->ValidVersion()) return true;
  return false;
}

// Same order as WebRecords and the arrays in ReadIndexFile and WriteIndexFile, so a position means
// the same record in each. The pointers lead to members and are valid only as long as this object.
std::array<TVersionInfo*, kIndexRecordCount> TUpdateFirwmareVersion::LocalRecords() {
  return {&FLocalDiginUpdateInfo, &FLocalPicUpdateInfo,       &FLocalDspUpdateInfo,
          &FLocalXmosUpdateInfo,  &FLocalPWMDACPicUpdateInfo, &FLocalPWMDACDspUpdateInfo};
}

std::array<TVersionInfo*, kIndexRecordCount> TUpdateFirwmareVersion::WebRecords() {
  return {&FWebDiginUpdateInfo, &FWebPicUpdateInfo,       &FWebDspUpdateInfo,
          &FWebXmosUpdateInfo,  &FWebPWMDACPicUpdateInfo, &FWebPWMDACDspUpdateInfo};
}

bool TUpdateFirwmareVersion::SaveLogToFile(const std::string& aDestinationFilename) {
  return GlobalKrvLog.SaveLogToFile(aDestinationFilename);
}

// Returns false before touching any record when the file cannot be loaded, so the caller's values
// survive. The help version goes to the object's own FCurrentHelpVersion, and only if
// ReadHelpVersion asks for it.
bool TUpdateFirwmareVersion::ReadIndexFile(const std::string& FileName, TVersionInfo& Digin,
                                           TVersionInfo& Pic, TVersionInfo& Dsp, TVersionInfo& Xmos,
                                           TVersionInfo& PWMDACPic, TVersionInfo& PWMDACDsp,
                                           bool ReadHelpVersion) {
  TIniFile ini(FileName);
  if (!LoadExistingIndexFile(ini, FileName, FSettings.MaxIndexBytes)) return false;
  if (ReadHelpVersion)
    FCurrentHelpVersion =
        StrToVersionNumber(ini.ReadString(kProgrammerSection, kCurrentHelpVersionKey, ""));

  const std::array<TVersionInfo*, kIndexRecordCount> records = {&Digin, &Pic,       &Dsp,
                                                                &Xmos,  &PWMDACPic, &PWMDACDsp};
  for (const TIndexSection& section : kIndexSections) {
    TVersionInfo& record = *records[RecordIndex(section.Record)];
    // Comes before the setters, so that what the file holds has the last word.
    record.DefaultVersion();
    record.SetVersion(ini.ReadString(section.Name, kVersionKey, ""));
    // The irDigin section carries a short version where the others carry a file name prefix;
    // WriteIndexFile makes the same split. The short version is one byte, so the mask keeps the
    // low eight bits: 258 becomes 2.
    if (section.Record == TIndexRecord::irDigin)
      record.SetShortVersion(
          static_cast<std::uint8_t>(ini.ReadInteger(section.Name, kShortVersionKey, 0) & 0xFF));
    else
      record.SetFilenamePrefix(PrintableText(ini.ReadString(section.Name, kFilenamePrefixKey, "")));
    ReadNotes(ini, section.Name, record);
  }
  return true;
}

bool TUpdateFirwmareVersion::WriteIndexFile(const std::string& FileName, const TVersionInfo& Digin,
                                            const TVersionInfo& Pic, const TVersionInfo& Dsp,
                                            const TVersionInfo& Xmos, const TVersionInfo& PWMDACPic,
                                            const TVersionInfo& PWMDACDsp) {
  // One load and one atomic save for all keys: the index is never left half written.
  TIniFile ini(FileName);
  bool ok = LoadIndexFileForEdit(ini, FSettings.MaxIndexBytes);
  // The notes' line breaks become blanks in the file (the INI layer's rule), so no note
  // line can pose as a key or a section.
  const std::array<const TVersionInfo*, kIndexRecordCount> records = {
      &Digin, &Pic, &Dsp, &Xmos, &PWMDACPic, &PWMDACDsp};
  for (const TIndexSection& section : kIndexSections) {
    const TVersionInfo& record = *records[RecordIndex(section.Record)];
    const bool bundle = section.Record == TIndexRecord::irDigin;
    // `ok` stands first in each chain, so after one failure nothing more is written and Save is
    // not reached. ini.Error() is then read for the report.
    ok = ok && ini.WriteString(section.Name, kVersionKey, record.VersionStr()) &&
         (bundle ? ini.WriteString(section.Name, kShortVersionKey,
                                   std::to_string(record.ShortVersion()))
                 : ini.WriteString(section.Name, kFilenamePrefixKey, record.FilenamePrefix())) &&
         ini.WriteString(section.Name, kRtfInfoKey, record.Info());
  }
  ok = ok && ini.Save();
  if (!ok) ReportDiagnostic("Cannot write the firmware index: " + ini.Error());
  return ok;
}

// Loads and saves the file on its own and sets a single key, so the help version can change
// without the records being at hand.
bool TUpdateFirwmareVersion::WriteCurrentHelpVersion(const std::string& FileName) {
  TIniFile ini(FileName);
  const bool ok = LoadIndexFileForEdit(ini, FSettings.MaxIndexBytes) &&
                  ini.WriteString(kProgrammerSection, kCurrentHelpVersionKey,
                                  VersionNumberToStr(FCurrentHelpVersion)) &&
                  ini.Save();
  if (!ok) ReportDiagnostic("Cannot write the help version: " + ini.Error());
  return ok;
}

// Resets the records and versions in memory first and then writes them, so they stay at their
// defaults even if writing fails. The file is saved twice, and the help version is written only
// after the records were; false can therefore also mean that just the second save failed.
bool TUpdateFirwmareVersion::CreateDefaultIndexFile() {
  for (TVersionInfo* record : LocalRecords()) record->DefaultVersion();
  FCurrentHelpVersion = 0;
  FWebProgrammerSoftwareVersion = ToolVersion;
  const std::string index = GetIndexFilename();
  return WriteIndexFile(index, FLocalDiginUpdateInfo, FLocalPicUpdateInfo, FLocalDspUpdateInfo,
                        FLocalXmosUpdateInfo, FLocalPWMDACPicUpdateInfo,
                        FLocalPWMDACDspUpdateInfo) &&
         WriteCurrentHelpVersion(index);
}

}  // namespace digin
