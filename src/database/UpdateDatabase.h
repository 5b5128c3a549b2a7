// Firmware database: the local index and image files of each device model in the tool's
// documents folder, their copy on the HTTPS update server, downloads, the help document,
// the newest tool version, and the import of image files that the operator picks.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "database/DatabaseEvents.h"
#include "database/DatabaseSettings.h"
#include "database/IndexSections.h"
#include "database/Signature.h"
#include "database/ToolVersion.h"
#include "firmware/DeviceVersion.h"
#include "platform/DataFolderLock.h"

namespace digin {

inline constexpr const char* kIndexFileName = "selvarondigin.mol";
inline constexpr const char* kRemoteIndexFileName = "remote.mol";
inline constexpr const char* kHelpFileName = "help.pdf";
// Beside the model's database folder: the trusted timestamp of the newest index accepted.
inline constexpr const char* kAcceptedIndexStampFile = "accepted-index-timestamp";

// "Pelto", "Rundamer", or "" for mdUnknown.
std::string ModelName(TSelvaronDevice device);

// What the firmware database knows: six records of the local index, six of the remote one,
// the help versions and the newest tool version. File and network errors never throw:
// the operation returns false (or '?') and writes the reason as a "-- " diagnostic.
class TUpdateFirwmareVersion {
 public:
  // `aLocalDatabase`: the tool's documents folder. `events` (may be null) outlives this.
  explicit TUpdateFirwmareVersion(std::string aLocalDatabase,
                                  TDatabaseSettings settings = DefaultDatabaseSettings(),
                                  TDatabaseEvents* events = nullptr);
  // Never from inside a pumping wait (a handler run by one): the program stops there.
  ~TUpdateFirwmareVersion();
  TUpdateFirwmareVersion(const TUpdateFirwmareVersion&) = delete;
  TUpdateFirwmareVersion& operator=(const TUpdateFirwmareVersion&) = delete;

  TSelvaronDevice SelvaronDevice() const { return FSelvaronDevice; }
  // Stores the model and creates its database folder (a failure shows later, when the
  // index is read or written there).
  void SetSelvaronDevice(TSelvaronDevice device);
  // The documents folder, the model name and "DigIn", each with a trailing '/'.
  std::string LocalDatabasePath() const;

  // Reads the local index (made when missing), fetches the remote index and the help
  // document when it is newer; with `Download` also fetches every image the remote index
  // lists and makes the remote index the local one. True when the remote index was read
  // (and, with `Download`, everything was fetched).
  bool CheckLatestSoftwareVersion(bool Download);
  // Reads the local index of the model's folder (made when missing) into the local records,
  // nothing asked of the server; true when it was read.
  bool ReadLocalDatabase();
  // Downloads the image of a record into the local database folder; true when it is there.
  bool GetUpdate(const TVersionInfo& UpdateInfo);
  // Why the last GetUpdate failed, and whether it was the file's signature that was refused
  // (the download itself came whole); empty after a GetUpdate that succeeded.
  struct TFetchFailure {
    std::string Reason;
    bool SignatureRefused = false;
  };
  const TFetchFailure& LastFetchFailure() const { return FLastFetchFailure; }
  // Copies an image file (and FILE.minisig when there) into the local database folder and
  // enters it in the local index. With signatures required, refused without a good one.
  struct TFirmwareImport {
    char Letter = '?';          // the image's type letter; '?' when nothing was copied
    bool IndexWritten = false;  // the local index names it (a bundle image needs no entry)
    std::string Refused;        // why its signature was refused (signatures required)
    std::string CopyError;      // why a firmware file was not copied ('?'); empty otherwise
  };
  TFirmwareImport ImportFirmwareHexfile(const std::string& FileName);
  bool SaveLogToFile(const std::string& aDestinationFilename);

  bool LocalDatabaseAvailable() const { return FLocalDatabaseAvailable; }
  bool RemoteDatabaseAvailable() const { return FRemoteDatabaseAvailable; }
  double WebProgrammerSoftwareVersion() const { return FWebProgrammerSoftwareVersion; }
  // Why the last check found no remote database ("Connection refused", "HTTP 404", ...);
  // empty while it was available or before the first check.
  const std::string& RemoteUnavailableReason() const { return FRemoteUnavailableReason; }
  // Why the last download of the last check (or GetUpdate since) failed, as the diagnostic
  // said it; empty when none failed.
  const std::string& DownloadFailure() const { return FDownloadFailure; }
  // The server sent no index that passed, and the Web records hold the last one that did
  // (remote.mol), with only the images that are in the folder and pass the image check.
  // Nothing is downloaded for them.
  bool RemoteIndexFromCopy() const { return FRemoteIndexFromCopy; }
  // When that copy was fetched.
  std::chrono::system_clock::time_point RemoteIndexFetched() const { return FRemoteIndexFetched; }
  // The same in local time, "2026-03-14 09:26".
  std::string RemoteIndexFetchedText() const;
  // The local index names at least one firmware image version: a default index names none.
  bool LocalDatabaseOffersFirmware() const;

  const TDatabaseSettings& Settings() const { return FSettings; }
  // Signatures are required: at least one key is trusted.
  bool SignaturesRequired() const { return FSettings.SignaturesRequired(); }
  // The signature check of a file of the local database folder (NAME.minisig beside it).
  TSignatureCheck LocalSignature(const std::string& name) const;
  // The key ID of the remote index's signature once it was accepted; empty while unsigned.
  const std::string& RemoteIndexKeyId() const { return FRemoteIndexKeyId; }
  // Why the last check or sync refused a signature (the index's, an image's, the help
  // document's): the file and the fault; empty when none was refused.
  const std::string& SignatureRefusal() const { return FSignatureRefusal; }
  // The file Selvaron/<Model>/accepted-index-timestamp of the freeze against old indexes.
  std::string AcceptedIndexStampPath() const;

  const TVersionInfo& WebDiginUpdateInfo() const { return FWebDiginUpdateInfo; }
  const TVersionInfo& WebPicUpdateInfo() const { return FWebPicUpdateInfo; }
  const TVersionInfo& WebDspUpdateInfo() const { return FWebDspUpdateInfo; }
  const TVersionInfo& WebXmosUpdateInfo() const { return FWebXmosUpdateInfo; }
  const TVersionInfo& WebPWMDACPicUpdateInfo() const { return FWebPWMDACPicUpdateInfo; }
  const TVersionInfo& WebPWMDACDspUpdateInfo() const { return FWebPWMDACDspUpdateInfo; }
  const TVersionInfo& LocalDiginUpdateInfo() const { return FLocalDiginUpdateInfo; }
  const TVersionInfo& LocalPicUpdateInfo() const { return FLocalPicUpdateInfo; }
  const TVersionInfo& LocalDspUpdateInfo() const { return FLocalDspUpdateInfo; }
  const TVersionInfo& LocalXmosUpdateInfo() const { return FLocalXmosUpdateInfo; }
  const TVersionInfo& LocalPWMDACPicUpdateInfo() const { return FLocalPWMDACPicUpdateInfo; }
  const TVersionInfo& LocalPWMDACDspUpdateInfo() const { return FLocalPWMDACDspUpdateInfo; }

  // The index file, its reading and writing, and the remote side; public for the tests.
  std::string GetIndexFilename() const;
  std::string GetRemoteDatabaseURL() const;
  bool ReadIndexFile(const std::string& FileName, TVersionInfo& Digin, TVersionInfo& Pic,
                     TVersionInfo& Dsp, TVersionInfo& Xmos, TVersionInfo& PWMDACPic,
                     TVersionInfo& PWMDACDsp, bool ReadHelpVersion);
  bool WriteIndexFile(const std::string& FileName, const TVersionInfo& Digin,
                      const TVersionInfo& Pic, const TVersionInfo& Dsp, const TVersionInfo& Xmos,
                      const TVersionInfo& PWMDACPic, const TVersionInfo& PWMDACDsp);
  bool WriteCurrentHelpVersion(const std::string& FileName);
  bool CreateDefaultIndexFile();
  bool ReadProgrammerInfo(const std::string& FileName);
  bool GetHelpFile();
  double CurrentHelpVersion() const { return FCurrentHelpVersion; }
  double WebHelpVersion() const { return FWebHelpVersion; }

 private:
  // The data folder, with the model's folder when a model is known ("…/Rundamer/").
  std::string ModelFolder() const;
  enum class TFetch { Fetched, NotOnServer, Failed };
  // HEAD, then GET of one item of the remote database into `bodyPath`, checked as what its
  // name says it is (a signature is judged with its file); the caller renames it into place.
  TFetch FetchOne(const std::string& name, const std::string& bodyPath);
  // An item into the local folder, replacing a file there only once it passed its checks:
  // with signatures required, its good signature too, which goes into place beside it.
  TFetch FetchItem(const std::string& name);
  // With signatures required, fetches the remote index's signature and judges the index
  // received at `bodyPath` (IndexTrust.h) before it is saved; false with the reason as the
  // remote database's when it is refused.
  bool AcceptRemoteIndex(const std::string& bodyPath);
  // The remote index into remote.mol; the HEAD's Content-Length, -1 when unavailable.
  long long FetchRemoteIndex();
  // The data folder's lock, for what changes the folder; a stop request ends its wait.
  TDataFolderLock LockDataFolder() const;
  // Offline: the Web records from remote.mol and the images it names that are here; true when
  // it offers any.
  bool ReadLastRemoteIndex();
  // The six records of each index, in the order of TIndexRecord.
  std::array<TVersionInfo*, kIndexRecordCount> LocalRecords();
  std::array<TVersionInfo*, kIndexRecordCount> WebRecords();

  std::string FLocalDBPath;
  TSelvaronDevice FSelvaronDevice = TSelvaronDevice::mdUnknown;
  bool FRemoteDatabaseAvailable = false;
  bool FLocalDatabaseAvailable = false;
  std::string FRemoteUnavailableReason;
  std::string FDownloadFailure;
  TFetchFailure FLastFetchFailure;
  bool FRemoteIndexFromCopy = false;
  std::chrono::system_clock::time_point FRemoteIndexFetched;
  std::string FRemoteIndexKeyId;
  std::string FSignatureRefusal;
  TVersionInfo FWebDiginUpdateInfo;
  TVersionInfo FWebPicUpdateInfo;
  TVersionInfo FWebDspUpdateInfo;
  TVersionInfo FWebXmosUpdateInfo;
  TVersionInfo FWebPWMDACPicUpdateInfo;
  TVersionInfo FWebPWMDACDspUpdateInfo;
  double FWebProgrammerSoftwareVersion = 0;
  double FCurrentHelpVersion = 0;
  double FWebHelpVersion = 0;
  TVersionInfo FLocalDiginUpdateInfo;
  TVersionInfo FLocalPicUpdateInfo;
  TVersionInfo FLocalDspUpdateInfo;
  TVersionInfo FLocalXmosUpdateInfo;
  TVersionInfo FLocalPWMDACPicUpdateInfo;
  TVersionInfo FLocalPWMDACDspUpdateInfo;

  TDatabaseSettings FSettings;
  TDatabaseEvents* FEvents = nullptr;
};

}  // namespace digin
