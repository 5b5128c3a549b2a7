#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>

#include "database/DownloadCheck.h"
#include "database/HttpsClient.h"
#include "database/IndexFile.h"
#include "database/IndexSections.h"
#include "database/IndexTrust.h"
#include "database/RedactedAddress.h"
#include "database/UpdateDatabase.h"
#include "database/VersionNumber.h"
#include "platform/AtomicFile.h"
#include "platform/Diagnostics.h"
#include "platform/IniFile.h"
#include "platform/NoFollowOpen.h"
#include "platform/Text.h"

namespace digin {

namespace {

namespace fs = std::filesystem;

// Shorter than this, a remote index cannot be a real one: the server is taken as offline.
constexpr long long kMinRemoteIndexBytes = 100;

// The server mirrors the local layout: mdPelto and "help.pdf" give "Pelto/DigIn/help.pdf", while
// mdUnknown has no model folder and gives "DigIn/help.pdf".
std::string ItemPath(TSelvaronDevice device, const std::string& name) {
  const std::string model = ModelName(device);
  return (model.empty() ? "" : model + "/") + "DigIn/" + name;
}

// A relative ItemPath is appended to this, so a missing final '/' is added; an empty address stays
// empty.
std::string BaseAddress(const TDatabaseSettings& settings) {
  std::string base = settings.UpdateServerAddress;
  if (!base.empty() && base.back() != '/') base += '/';
  return base;
}

// An exchange can fail after a 200 has arrived (a body cut short), so Transferred decides first
// and the error is shown instead of a misleading status.
std::string StatusText(const THttpsReply& reply) {
  return reply.Transferred ? "HTTP " + std::to_string(reply.Status) : reply.Error;
}

// A body under a hidden name beside the file it is meant for, until it has passed its
// check; removed on every other way out, so a refused reply never replaces a good file.
class TReceivedBody {
 public:
  explicit TReceivedBody(std::string target) : FTarget(std::move(target)) {
    const fs::path path(FTarget);
    // Named by the process and a count: the workers of update --all fetch the same image into
    // one folder at once, and each must check and rename its own body.
    static std::atomic<unsigned> count{0};
    FPath =
        (path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) +
                               "-" + std::to_string(++count) + ".received"))
            .string();
  }
  ~TReceivedBody() {
    std::error_code ec;
    if (!FPath.empty()) fs::remove(FPath, ec);
  }
  TReceivedBody(const TReceivedBody&) = delete;
  TReceivedBody& operator=(const TReceivedBody&) = delete;

  const std::string& Path() const { return FPath; }
  // Renames the body over the target; false with the reason.
  bool Commit(std::string& error) {
    std::error_code ec;
    fs::rename(FPath, FTarget, ec);
    if (ec) {
      error = "cannot replace \"" + FTarget + "\": " + ec.message();
      return false;
    }
    FPath.clear();
    return true;
  }

 private:
  std::string FTarget;
  std::string FPath;
};

// The bytes of a received body: the very bytes that are checked, and then renamed into place.
std::string ReadBody(const std::string& path) {
  std::string error;
  const TUniqueFd fd = OpenRegularFile(path, O_RDONLY | O_CLOEXEC, 0, error);
  std::string bytes;
  if (fd.Valid()) ReadToEnd(fd.Get(), bytes);
  return bytes;
}

// The events of one download: its progress, with the size its HEAD announced until the body
// announces its own, and its end however the transfer ends.
class TDownloadReport {
 public:
  TDownloadReport(TDatabaseEvents* events, const std::string& name, long long announced)
      : FEvents(name.ends_with(kSignatureSuffix) ? nullptr : events), FName(name) {
    if (!FEvents) return;
    FProgress = [this, announced](long long received, long long total) {
      FEvents->DownloadProgress(FName, received, total > 0 ? total : announced);
    };
  }
  ~TDownloadReport() {
    if (FEvents) FEvents->DownloadEnded(FName);
  }
  TDownloadReport(const TDownloadReport&) = delete;
  TDownloadReport& operator=(const TDownloadReport&) = delete;

  const THttpsClient::TProgress& Progress() const { return FProgress; }

 private:
  TDatabaseEvents* FEvents;
  std::string FName;
  THttpsClient::TProgress FProgress;
};

}  // namespace

std::string TUpdateFirwmareVersion::GetRemoteDatabaseURL() const {
  return BaseAddress(FSettings) + ItemPath(FSelvaronDevice, "");
}

TUpdateFirwmareVersion::TFetch TUpdateFirwmareVersion::FetchItem(const std::string& name) {
  const bool signed_ = SignaturesRequired();
  FLastFetchFailure = {};
  TReceivedBody body(LocalDatabasePath() + name);
  const TFetch item = FetchOne(name, body.Path());
  if (item != TFetch::Fetched) return item;
  const auto commit = [&](TReceivedBody& received) {
    std::string error;
    if (received.Commit(error)) return true;
    ReportDiagnostic("Download of \"" + name + "\" failed: " + error);
    FDownloadFailure = error;
    return false;
  };
  // Unsigned, the database asks the server for nothing more than it did before signatures.
  if (!signed_) return commit(body) ? TFetch::Fetched : TFetch::Failed;
  // With signatures required the file replaces the local copy only with its good signature,
  // and the two go into place together.
  const std::string signatureName = name + kSignatureSuffix;
  TReceivedBody signature(LocalDatabasePath() + signatureName);
  const TFetch fetched = FetchOne(signatureName, signature.Path());
  if (fetched == TFetch::Failed) return TFetch::Failed;
  std::optional<std::string> signatureText;
  if (fetched == TFetch::Fetched) signatureText = ReadBody(signature.Path());
  const TSignatureCheck check =
      CheckSignature(ReadBody(body.Path()), signatureText, FSettings.TrustedKeys, name);
  if (!check.Good()) {
    ReportDiagnostic("Not saved: \"" + name + "\": signature refused: " + check.Reason);
    FSignatureRefusal = check.Reason;
    FDownloadFailure = "signature refused: " + check.Reason;
    FLastFetchFailure.SignatureRefused = true;
    return TFetch::Failed;
  }
  return commit(signature) && commit(body) ? TFetch::Fetched : TFetch::Failed;
}

TSignatureCheck TUpdateFirwmareVersion::LocalSignature(const std::string& name) const {
  return CheckFileSignature(LocalDatabasePath() + name, FSettings.TrustedKeys);
}

std::string TUpdateFirwmareVersion::AcceptedIndexStampPath() const {
  return ModelFolder() + kAcceptedIndexStampFile;
}

TUpdateFirwmareVersion::TFetch TUpdateFirwmareVersion::FetchOne(const std::string& name,
                                                                const std::string& bodyPath) {
  const auto failed = [this](const std::string& why, TFetch fetch) {
    ReportDiagnostic(why);
    FDownloadFailure = why;
    return fetch;
  };
  // A name from a remote index must not reach outside the model's folder.
  if (!IsPlainFileName(name))
    return failed("Refused to download \"" + name + "\": not a plain file name", TFetch::Failed);
  const std::string url = BaseAddress(FSettings) + EncodeUrlPath(ItemPath(FSelvaronDevice, name));
  THttpsClient client(FSettings);
  if (!client.Valid()) {
    return failed("Download of \"" + name + "\" failed: the HTTPS client could not be created",
                  TFetch::Failed);
  }
  client.SetCookies(true);
  const THttpsReply head = client.Head(url);
  if (!head.Transferred)
    return failed("Download of " + RedactedAddress(url) + " failed: " + head.Error, TFetch::Failed);
  // An empty reply is no image and no help document either.
  if (!head.Success() || head.ContentLength <= 0) {
    const std::string why = !head.Success()           ? ""
                            : head.ContentLength == 0 ? " with an empty body"
                                                      : " without a Content-Length";
    return failed("Not downloaded: " + RedactedAddress(url) + " gives " + StatusText(head) + why,
                  TFetch::NotOnServer);
  }
  THttpsReply get;
  {
    const TDownloadReport report(FEvents, name, head.ContentLength);
    get = client.GetToFile(url, bodyPath, ImageTransferLimits(FSettings, head.ContentLength),
                           report.Progress());
  }
  if (!get.Success())
    return failed("Download of " + RedactedAddress(url) + " failed: " + StatusText(get),
                  TFetch::Failed);
  // A signature is judged by its own check, with the file it signs.
  if (name.ends_with(kSignatureSuffix)) return TFetch::Fetched;
  const TDownloadKind kind =
      name == kHelpFileName ? TDownloadKind::HelpDocument : TDownloadKind::Image;
  if (std::string refusal = DownloadRefusal(
          {kind, name, bodyPath, head.ContentLength, get.ContentType}, FSettings.MaxIndexBytes);
      !refusal.empty()) {
    ReportDiagnostic("Not saved: " + RedactedAddress(url) + ": " + refusal);
    FDownloadFailure = std::move(refusal);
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
    FDownloadFailure = FRemoteUnavailableReason;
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
  // remote.mol is only ever an index that passed: the offline days work from it.
  TReceivedBody body(LocalDatabasePath() + kRemoteIndexFileName);
  THttpsReply get;
  {
    const TDownloadReport report(FEvents, kIndexFileName, head.ContentLength);
    get = client.GetToFile(url, body.Path(), limits, report.Progress());
  }
  if (!get.Success()) return unavailable(StatusText(get), -1);
  if (std::string refusal = DownloadRefusal(
          {TDownloadKind::Index, kIndexFileName, body.Path(), head.ContentLength, get.ContentType},
          FSettings.MaxIndexBytes);
      !refusal.empty()) {
    ReportDiagnostic("Remote database not available: " + RedactedAddress(url) + ": " + refusal);
    FRemoteUnavailableReason = refusal;
    FDownloadFailure = std::move(refusal);
    return -1;
  }
  if (!AcceptRemoteIndex(body.Path())) return -1;  // refused: as offline
  if (std::string error; !body.Commit(error)) return unavailable(error, -1);
  return head.ContentLength;
}

bool TUpdateFirwmareVersion::AcceptRemoteIndex(const std::string& bodyPath) {
  FRemoteIndexKeyId.clear();
  if (!SignaturesRequired()) return true;
  const std::string remote = LocalDatabasePath() + kRemoteIndexFileName;
  const std::string signatureName = std::string(kIndexFileName) + kSignatureSuffix;
  TReceivedBody signature(remote + kSignatureSuffix);
  const TFetch fetched = FetchOne(signatureName, signature.Path());
  if (fetched == TFetch::Failed) {
    FRemoteUnavailableReason = "the signature of its index could not be downloaded";
    return false;
  }
  std::optional<std::string> signatureText;
  if (fetched == TFetch::Fetched) signatureText = ReadBody(signature.Path());
  const TIndexTrust trust = JudgeIndexBytes(ReadBody(bodyPath), signatureText, kIndexFileName,
                                            AcceptedIndexStampPath(), FSettings.TrustedKeys);
  if (!trust.Accepted) {
    // Refused before it is saved: the last index that passed stays for the offline days.
    ReportDiagnostic("Remote database refused: " + trust.Reason);
    FSignatureRefusal = trust.Reason;
    FRemoteUnavailableReason = "signature refused: " + trust.Reason;
    return false;
  }
  if (std::string error; !signature.Commit(error)) {
    FRemoteUnavailableReason = error;
    return false;
  }
  if (const std::string error =
          RecordAcceptedIndex(AcceptedIndexStampPath(), *trust.Signature.Timestamp);
      !error.empty())
    ReportDiagnostic("Cannot keep the accepted index's timestamp: " + error);
  FRemoteIndexKeyId = trust.Signature.KeyId;
  return true;
}

// Both members change only once the file has loaded; on false they keep their values, which during
// a check means -1 for the tool version.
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
  if (FetchItem(UpdateInfo.FullFilename()) == TFetch::Fetched) return true;
  FLastFetchFailure.Reason = FDownloadFailure;
  return false;
}

bool TUpdateFirwmareVersion::GetHelpFile() {
  return FetchItem(kHelpFileName) == TFetch::Fetched;
}

bool TUpdateFirwmareVersion::ReadLastRemoteIndex() {
  const std::string remote = LocalDatabasePath() + kRemoteIndexFileName;
  std::error_code ec;
  if (!fs::is_regular_file(remote, ec)) return false;
  if (const std::string problem = IndexFileProblem(remote, FSettings.MaxIndexBytes);
      !problem.empty()) {
    ReportDiagnostic("The last copy of the update server's index is not used: " + problem);
    return false;
  }
  // A key trusted since the copy was saved asks for its signature too.
  if (SignaturesRequired()) {
    const TSignatureCheck check = CheckSignature(ReadBody(remote), ReadSignatureBeside(remote),
                                                 FSettings.TrustedKeys, kIndexFileName);
    if (!check.Good()) {
      ReportDiagnostic(
          "The last copy of the update server's index is not used: signature refused: " +
          check.Reason);
      return false;
    }
  }
  const auto fetched = fs::last_write_time(remote, ec);
  if (ec ||
      !ReadIndexFile(remote, FWebDiginUpdateInfo, FWebPicUpdateInfo, FWebDspUpdateInfo,
                     FWebXmosUpdateInfo, FWebPWMDACPicUpdateInfo, FWebPWMDACDspUpdateInfo, false)) {
    return false;
  }
  // Only the images that are here and would be taken are offered: nothing is downloaded.
  bool any = false;
  for (const TIndexSection& section : kImageSections) {
    TVersionInfo& record = *WebRecords()[RecordIndex(section.Record)];
    if (!record.ValidVersion()) continue;
    const std::string name = record.FullFilename();
    const std::string problem = !IsPlainFileName(name)
                                    ? std::string("not a plain file name")
                                    : HexImageProblem(LocalDatabasePath() + name);
    if (problem.empty()) {
      any = true;
      continue;
    }
    ReportDiagnostic("Not offered from the last copy of the update server's index: \"" + name +
                     "\": " + problem);
    record.DefaultVersion();
  }
  if (!any) return false;
  FRemoteIndexFromCopy = true;
  FRemoteIndexFetched = std::chrono::file_clock::to_sys(fetched);
  return true;
}

std::string TUpdateFirwmareVersion::RemoteIndexFetchedText() const {
  const std::time_t time = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(FRemoteIndexFetched));
  std::tm local{};
  char text[32] = "";
  if (localtime_r(&time, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

bool TUpdateFirwmareVersion::ReadLocalDatabase() {
  const std::string index = GetIndexFilename();
  std::error_code ec;
  if (!fs::exists(index, ec) && !CreateDefaultIndexFile()) {
    FLocalDatabaseAvailable = false;
    return false;
  }
  FLocalDatabaseAvailable = ReadIndexFile(
      index, FLocalDiginUpdateInfo, FLocalPicUpdateInfo, FLocalDspUpdateInfo, FLocalXmosUpdateInfo,
      FLocalPWMDACPicUpdateInfo, FLocalPWMDACDspUpdateInfo, true);
  return FLocalDatabaseAvailable;
}

bool TUpdateFirwmareVersion::CheckLatestSoftwareVersion(bool Download) {
  bool result = false;
  FRemoteDatabaseAvailable = false;
  FRemoteIndexFromCopy = false;
  FRemoteUnavailableReason.clear();
  FDownloadFailure.clear();
  // A sync changes the folder from the remote index's download to the index's replacement:
  // no other process's import or sync may come between.
  std::optional<TDataFolderLock> folderLock;
  if (Download) {
    folderLock.emplace(LockDataFolder());
    if (!folderLock->Held()) return false;
  }
  FSignatureRefusal.clear();
  const std::string index = GetIndexFilename();
  std::error_code ec;
  if (!fs::exists(index, ec) && !CreateDefaultIndexFile()) {
    FLocalDatabaseAvailable = false;
    return false;
  }
  ReadLocalDatabase();
  if (!THttpsClient(FSettings).Valid()) {
    FRemoteUnavailableReason = "the HTTPS client could not be created";
    ReportDiagnostic("The HTTPS client could not be created");
    ReadLastRemoteIndex();
    return false;
  }
  FWebProgrammerSoftwareVersion = -1;
  if (FetchRemoteIndex() < kMinRemoteIndexBytes) {  // offline
    ReadLastRemoteIndex();
    return false;
  }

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
      case TFetch::Fetched:  // with signatures required, only with its good signature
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
