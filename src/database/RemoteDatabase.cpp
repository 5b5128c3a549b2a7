#include <array>
#include <filesystem>

#include "database/HttpsClient.h"
#include "database/IndexFile.h"
#include "database/IndexSections.h"
#include "database/IndexTrust.h"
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
  const TFetch item = FetchOne(name, name);
  // Unsigned, the database asks the server for nothing more than it did before signatures.
  if (item != TFetch::Fetched || !SignaturesRequired()) return item;
  const std::string signature = name + kSignatureSuffix;
  const TFetch fetched = FetchOne(signature, signature);
  if (fetched == TFetch::NotOnServer) {
    // A signature left from an earlier file would not be this file's.
    std::error_code ec;
    fs::remove(LocalDatabasePath() + signature, ec);
  }
  return fetched == TFetch::Failed ? TFetch::Failed : TFetch::Fetched;
}

TSignatureCheck TUpdateFirwmareVersion::LocalSignature(const std::string& name) const {
  return CheckFileSignature(LocalDatabasePath() + name, FSettings.TrustedKeys);
}

bool TUpdateFirwmareVersion::SignatureAccepted(const std::string& name) {
  if (!SignaturesRequired()) return true;
  const TSignatureCheck check = LocalSignature(name);
  if (!check.Good()) {
    ReportDiagnostic("Signature refused: " + check.Reason);
    FSignatureRefusal = check.Reason;
  }
  return check.Good();
}

std::string TUpdateFirwmareVersion::AcceptedIndexStampPath() const {
  std::string path = FLocalDBPath;
  if (!path.empty() && path.back() != '/') path += '/';
  const std::string model = ModelName(FSelvaronDevice);
  return path + (model.empty() ? "" : model + "/") + kAcceptedIndexStampFile;
}

bool TUpdateFirwmareVersion::AcceptRemoteIndex() {
  FRemoteIndexKeyId.clear();
  if (!SignaturesRequired()) return true;
  const std::string remote = LocalDatabasePath() + kRemoteIndexFileName;
  const std::string signature = std::string(kIndexFileName) + kSignatureSuffix;
  std::error_code ec;
  fs::remove(remote + kSignatureSuffix, ec);
  if (FetchOne(signature, std::string(kRemoteIndexFileName) + kSignatureSuffix) == TFetch::Failed) {
    FRemoteUnavailableReason = "the signature of its index could not be downloaded";
    return false;
  }
  const TIndexTrust trust =
      JudgeIndexSignature(remote, kIndexFileName, AcceptedIndexStampPath(), FSettings.TrustedKeys);
  if (!trust.Accepted) {
    ReportDiagnostic("Remote database refused: " + trust.Reason);
    FSignatureRefusal = trust.Reason;
    FRemoteUnavailableReason = "signature refused: " + trust.Reason;
    fs::remove(remote, ec);  // nothing of a refused index is read
    return false;
  }
  if (const std::string error =
          RecordAcceptedIndex(AcceptedIndexStampPath(), *trust.Signature.Timestamp);
      !error.empty())
    ReportDiagnostic("Cannot keep the accepted index's timestamp: " + error);
  FRemoteIndexKeyId = trust.Signature.KeyId;
  return true;
}

TUpdateFirwmareVersion::TFetch TUpdateFirwmareVersion::FetchOne(const std::string& name,
                                                                const std::string& localName) {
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
    ReportDiagnostic("Download of " + url + " failed: " + head.Error);
    return TFetch::Failed;
  }
  // An empty reply is no image and no help document either.
  if (!head.Success() || head.ContentLength <= 0) {
    const std::string why = !head.Success()           ? ""
                            : head.ContentLength == 0 ? " with an empty body"
                                                      : " without a Content-Length";
    ReportDiagnostic("Not downloaded: " + url + " gives " + StatusText(head) + why);
    return TFetch::NotOnServer;
  }
  THttpsClient::TProgress progress;
  if (FEvents)
    progress = [this, &name](long long received, long long total) {
      FEvents->DownloadProgress(name, received, total);
    };
  const THttpsReply get =
      client.GetToFile(url, LocalDatabasePath() + localName,
                       ImageTransferLimits(FSettings, head.ContentLength), progress);
  if (!get.Success()) {
    ReportDiagnostic("Download of " + url + " failed: " + StatusText(get));
    return TFetch::Failed;
  }
  return TFetch::Fetched;
}

long long TUpdateFirwmareVersion::FetchRemoteIndex() {
  const std::string url =
      BaseAddress(FSettings) + EncodeUrlPath(ItemPath(FSelvaronDevice, kIndexFileName));
  THttpsClient client(FSettings);  // cookies stay off for the index
  const auto unavailable = [&](std::string reason, long long result) {
    ReportDiagnostic("Remote database not available: " + url + " gives " + reason);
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
  FSignatureRefusal.clear();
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
  if (!AcceptRemoteIndex()) return false;                       // refused: as offline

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
        if (!GetUpdate(record) || !SignatureAccepted(record.FullFilename())) {
          all = false;
          break;
        }
      }
      if (all) {
        std::string error;
        result = CopyFileAtomically(remote, index, error);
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
        if (!SignatureAccepted(kHelpFileName)) {
          // A document nobody trusted is not left for the operator to open.
          fs::remove(LocalDatabasePath() + kHelpFileName, ec);
          result = false;
          break;
        }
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
