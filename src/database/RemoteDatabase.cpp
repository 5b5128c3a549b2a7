#include <array>
#include <filesystem>
#include <optional>

#include "database/HttpsClient.h"
#include "database/IndexFile.h"
#include "database/IndexSections.h"
#include "database/RedactedAddress.h"
#include "database/UpdateDatabase.h"
#include "database/VersionNumber.h"
#include "platform/AtomicFile.h"
#include "platform/Diagnostics.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace digin {

namespace {

namespace fs = std::filesystem;

// Shorter than this, a remote index cannot be a real one: the server is taken as offline.
constexpr long long kMinRemoteIndexBytes = 100;

std::string ItemPath(TSelvaronDevice device, const std::string& name) {
  const std::string model = ModelName(device);
  return (model.empty() ? "" : model + "/") + "DigIn/" + name;
}

std::string BaseAddress(const TDatabaseSettings& settings) {
  std::string base = settings.UpdateServerAddress;
  if (!base.empty() && base.back() != '/') base += '/';
  return base;
}

std::string StatusText(const THttpsReply& reply) {
  return reply.Transferred ? "HTTP " + std::to_string(reply.Status) : reply.Error;
}

}  // namespace

std::string TUpdateFirwmareVersion::GetRemoteDatabaseURL() const {
  return BaseAddress(FSettings) + ItemPath(FSelvaronDevice, "");
}

TUpdateFirwmareVersion::TFetch TUpdateFirwmareVersion::FetchItem(const std::string& name) {
  // A name from a remote index must not reach outside the model's folder.
  if (!IsPlainFileName(name)) {
    ReportDiagnostic("Refused to download \"" + name + "\": not a plain file name");
    return TFetch::Failed;
  }
  const std::string url = BaseAddress(FSettings) + EncodeUrlPath(ItemPath(FSelvaronDevice, name));
  THttpsClient client(FSettings);
  if (!client.Valid()) {
    ReportDiagnostic("Download of \"" + name + "\" failed: the HTTPS client could not be created");
    return TFetch::Failed;
  }
  client.SetCookies(true);
  const THttpsReply head = client.Head(url);
  if (!head.Transferred) {
    ReportDiagnostic("Download of " + RedactedAddress(url) + " failed: " + head.Error);
    return TFetch::Failed;
  }
  // An empty reply is no image and no help document either.
  if (!head.Success() || head.ContentLength <= 0) {
    const std::string why = !head.Success()           ? ""
                            : head.ContentLength == 0 ? " with an empty body"
                                                      : " without a Content-Length";
    ReportDiagnostic("Not downloaded: " + RedactedAddress(url) + " gives " + StatusText(head) +
                     why);
    return TFetch::NotOnServer;
  }
  THttpsClient::TProgress progress;
  if (FEvents)
    progress = [this, &name](long long received, long long total) {
      FEvents->DownloadProgress(name, received, total);
    };
  const THttpsReply get =
      client.GetToFile(url, LocalDatabasePath() + name,
                       ImageTransferLimits(FSettings, head.ContentLength), progress);
  if (!get.Success()) {
    ReportDiagnostic("Download of " + RedactedAddress(url) + " failed: " + StatusText(get));
    return TFetch::Failed;
  }
  return TFetch::Fetched;
}

long long TUpdateFirwmareVersion::FetchRemoteIndex() {
  const std::string url =
      BaseAddress(FSettings) + EncodeUrlPath(ItemPath(FSelvaronDevice, kIndexFileName));
  THttpsClient client(FSettings);  // cookies stay off for the index
  const auto unavailable = [&](std::string reason, long long result) {
    ReportDiagnostic("Remote database not available: " + RedactedAddress(url) + " gives " + reason);
    FRemoteUnavailableReason = std::move(reason);
    return result;
  };
  const THttpsReply head = client.Head(url);
  if (!head.Success()) return unavailable(StatusText(head), -1);
  if (head.ContentLength < kMinRemoteIndexBytes) {
    return unavailable(head.ContentLength < 0 ? std::string("no index: the reply announces no size")
                                              : "no index: the reply announces " +
                                                    std::to_string(head.ContentLength) + " bytes",
                       head.ContentLength);
  }
  const TTransferLimits limits = IndexTransferLimits(FSettings);
  if (head.ContentLength > limits.MaxBytes) {
    return unavailable("no index: the reply announces " + std::to_string(head.ContentLength) +
                           " bytes, more than the " + std::to_string(limits.MaxBytes) +
                           " an index may have",
                       -1);
  }
  const THttpsReply get = client.GetToFile(url, LocalDatabasePath() + kRemoteIndexFileName, limits);
  if (!get.Success()) return unavailable(StatusText(get), -1);
  return head.ContentLength;
}

bool TUpdateFirwmareVersion::ReadProgrammerInfo(const std::string& FileName) {
  TIniFile ini(FileName);
  if (!LoadExistingIndexFile(ini, FileName, FSettings.MaxIndexBytes)) return false;
  FWebProgrammerSoftwareVersion =
      StrToVersionNumber(ini.ReadString(kProgrammerSection, kVersionKey, ""));
  FWebHelpVersion =
      StrToVersionNumber(ini.ReadString(kProgrammerSection, kCurrentHelpVersionKey, ""));
  return true;
}

bool TUpdateFirwmareVersion::GetUpdate(const TVersionInfo& UpdateInfo) {
  return FetchItem(UpdateInfo.FullFilename()) == TFetch::Fetched;
}

bool TUpdateFirwmareVersion::GetHelpFile() {
  return FetchItem(kHelpFileName) == TFetch::Fetched;
}

bool TUpdateFirwmareVersion::CheckLatestSoftwareVersion(bool Download) {
  bool result = false;
  FRemoteDatabaseAvailable = false;
  FRemoteUnavailableReason.clear();
  // A sync changes the folder from the remote index's download to the index's replacement:
  // no other process's import or sync may come between.
  std::optional<TDataFolderLock> folderLock;
  if (Download) {
    folderLock.emplace(LockDataFolder());
    if (!folderLock->Held()) return false;
  }
  const std::string index = GetIndexFilename();
  std::error_code ec;
  if (!fs::exists(index, ec) && !CreateDefaultIndexFile()) {
    FLocalDatabaseAvailable = false;
    return false;
  }
  FLocalDatabaseAvailable = ReadIndexFile(
      index, FLocalDiginUpdateInfo, FLocalPicUpdateInfo, FLocalDspUpdateInfo, FLocalXmosUpdateInfo,
      FLocalPWMDACPicUpdateInfo, FLocalPWMDACDspUpdateInfo, true);
  if (!THttpsClient(FSettings).Valid()) {
    FRemoteUnavailableReason = "the HTTPS client could not be created";
    ReportDiagnostic("The HTTPS client could not be created");
    return false;
  }
  FWebProgrammerSoftwareVersion = -1;
  if (FetchRemoteIndex() < kMinRemoteIndexBytes) return false;  // offline

  const std::string remote = LocalDatabasePath() + kRemoteIndexFileName;
  if (ReadIndexFile(remote, FWebDiginUpdateInfo, FWebPicUpdateInfo, FWebDspUpdateInfo,
                    FWebXmosUpdateInfo, FWebPWMDACPicUpdateInfo, FWebPWMDACDspUpdateInfo, false)) {
    FRemoteDatabaseAvailable = true;
    if (FLocalDatabaseAvailable && !Download) {
      result = true;
    } else if (FLocalDatabaseAvailable) {
      bool all = true;
      for (const TIndexSection& section : kImageSections) {
        const TVersionInfo& record = *WebRecords()[RecordIndex(section.Record)];
        // A section the remote index lacks names no image; asking for
        // "Firmware ?000.00.000.hex" would fail every sync of a model without it.
        if (!record.ValidVersion()) continue;
        if (!GetUpdate(record)) {
          all = false;
          break;
        }
      }
      if (all) {
        std::string error;
        result = CopyFileAtomically(remote, index, error, TSourceLinks::Refuse);
        if (!result) ReportDiagnostic("Cannot replace the local firmware index: " + error);
      }
    }
  } else {
    FRemoteUnavailableReason = "its index cannot be read";
  }

  ReadProgrammerInfo(remote);

  if (FCurrentHelpVersion < FWebHelpVersion ||
      !fs::exists(LocalDatabasePath() + kHelpFileName, ec) || Download) {
    switch (FetchItem(kHelpFileName)) {
      case TFetch::Fetched:
        FCurrentHelpVersion = FWebHelpVersion;
        if (!WriteCurrentHelpVersion(index)) result = false;
        break;
      case TFetch::Failed:
        result = false;
        break;
      case TFetch::NotOnServer:
        break;
    }
  }
  return result;
}

}  // namespace digin
