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

namespace digin {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgrammerSection = "PROGRAMMER";
constexpr const char* kDiginSection = "DIGIN_UPDATE";
// The image sections, in the order the index is read and written.
constexpr std::array<const char*, 5> kImageSections = {
    "PIC_FIRMWARE", "DSP_FIRMWARE", "XMOS_FIRMWARE", "PWMDAC_PIC_FIRMWARE", "PWMDAC_DSP_FIRMWARE"};

// Release notes are a few dozen lines; a damaged or hostile "InfoLines" of billions would
// stall the tool at every check and grow the notes without bound.
constexpr long kMaxInfoLines = 1000;

void ReadNotes(const TIniFile& ini, const char* section, TVersionInfo& record) {
  record.SetInfoTitle(ini.ReadString(section, "InfoTitle", ""));
  const long lines = std::min(ini.ReadInteger(section, "InfoLines", 0), kMaxInfoLines);
  for (long i = 1; i <= lines; ++i)
    record.AddInfoLine(ini.ReadString(section, "Info" + std::to_string(i), ""));
}

}  // namespace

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
  SetSelvaronDevice(TSelvaronDevice::mdUnknown);
}

TUpdateFirwmareVersion::~TUpdateFirwmareVersion() {
  RequireNoPumpingWait("the firmware database");
}

void TUpdateFirwmareVersion::SetSelvaronDevice(TSelvaronDevice device) {
  FSelvaronDevice = device;
  std::error_code ec;
  fs::create_directories(LocalDatabasePath(), ec);
  if (ec) ReportDiagnostic("Cannot create \"" + LocalDatabasePath() + "\": " + ec.message());
}

std::string TUpdateFirwmareVersion::LocalDatabasePath() const {
  std::string path = FLocalDBPath;
  if (!path.empty() && path.back() != '/') path += '/';
  const std::string model = ModelName(FSelvaronDevice);
  if (!model.empty()) path += model + "/";
  return path + "DigIn/";
}

std::string TUpdateFirwmareVersion::GetIndexFilename() const {
  return LocalDatabasePath() + kIndexFileName;
}

bool TUpdateFirwmareVersion::SaveLogToFile(const std::string& aDestinationFilename) {
  return GlobalKrvLog.SaveLogToFile(aDestinationFilename);
}

bool TUpdateFirwmareVersion::ReadIndexFile(const std::string& FileName, TVersionInfo& Digin,
                                           TVersionInfo& Pic, TVersionInfo& Dsp, TVersionInfo& Xmos,
                                           TVersionInfo& PWMDACPic, TVersionInfo& PWMDACDsp,
                                           bool ReadHelpVersion) {
  TIniFile ini(FileName);
  if (!LoadExistingIndexFile(ini, FileName)) return false;
  if (ReadHelpVersion)
    FCurrentHelpVersion =
        StrToVersionNumber(ini.ReadString(kProgrammerSection, "CurrentHelpVersion", ""));

  Digin.DefaultVersion();
  Digin.SetVersion(ini.ReadString(kDiginSection, "Version", ""));
  Digin.SetShortVersion(
      static_cast<std::uint8_t>(ini.ReadInteger(kDiginSection, "ShortVersion", 0) & 0xFF));
  ReadNotes(ini, kDiginSection, Digin);

  const std::array<TVersionInfo*, 5> images = {&Pic, &Dsp, &Xmos, &PWMDACPic, &PWMDACDsp};
  for (std::size_t i = 0; i < images.size(); ++i) {
    TVersionInfo& record = *images[i];
    record.DefaultVersion();
    record.SetVersion(ini.ReadString(kImageSections[i], "Version", ""));
    record.SetFilenamePrefix(ini.ReadString(kImageSections[i], "FilenamePrefix", ""));
    ReadNotes(ini, kImageSections[i], record);
  }
  return true;
}

bool TUpdateFirwmareVersion::WriteIndexFile(const std::string& FileName, const TVersionInfo& Digin,
                                            const TVersionInfo& Pic, const TVersionInfo& Dsp,
                                            const TVersionInfo& Xmos, const TVersionInfo& PWMDACPic,
                                            const TVersionInfo& PWMDACDsp) {
  // One load and one atomic save for all keys: the index is never left half written.
  TIniFile ini(FileName);
  bool ok = ini.Load();
  // The notes' line breaks become blanks in the file (the INI layer's rule), so no note
  // line can pose as a key or a section.
  ok = ok && ini.WriteString(kDiginSection, "Version", Digin.VersionStr()) &&
       ini.WriteString(kDiginSection, "ShortVersion", std::to_string(Digin.ShortVersion())) &&
       ini.WriteString(kDiginSection, "RtfInfo", Digin.Info());
  const std::array<const TVersionInfo*, 5> images = {&Pic, &Dsp, &Xmos, &PWMDACPic, &PWMDACDsp};
  for (std::size_t i = 0; ok && i < images.size(); ++i) {
    ok = ini.WriteString(kImageSections[i], "Version", images[i]->VersionStr()) &&
         ini.WriteString(kImageSections[i], "FilenamePrefix", images[i]->FilenamePrefix()) &&
         ini.WriteString(kImageSections[i], "RtfInfo", images[i]->Info());
  }
  ok = ok && ini.Save();
  if (!ok) ReportDiagnostic("Cannot write the firmware index: " + ini.Error());
  return ok;
}

bool TUpdateFirwmareVersion::WriteCurrentHelpVersion(const std::string& FileName) {
  TIniFile ini(FileName);
  const bool ok = ini.Load() &&
                  ini.WriteString(kProgrammerSection, "CurrentHelpVersion",
                                  VersionNumberToStr(FCurrentHelpVersion)) &&
                  ini.Save();
  if (!ok) ReportDiagnostic("Cannot write the help version: " + ini.Error());
  return ok;
}

bool TUpdateFirwmareVersion::CreateDefaultIndexFile() {
  for (TVersionInfo* record :
       {&FLocalDiginUpdateInfo, &FLocalPicUpdateInfo, &FLocalDspUpdateInfo, &FLocalXmosUpdateInfo,
        &FLocalPWMDACPicUpdateInfo, &FLocalPWMDACDspUpdateInfo})
    record->DefaultVersion();
  FCurrentHelpVersion = 0;
  FWebProgrammerSoftwareVersion = ToolVersion;
  const std::string index = GetIndexFilename();
  return WriteIndexFile(index, FLocalDiginUpdateInfo, FLocalPicUpdateInfo, FLocalDspUpdateInfo,
                        FLocalXmosUpdateInfo, FLocalPWMDACPicUpdateInfo,
                        FLocalPWMDACDspUpdateInfo) &&
         WriteCurrentHelpVersion(index);
}

}  // namespace digin
