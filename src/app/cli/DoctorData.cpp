// doctor's look at what an update reads and writes: the data folder, the update server and
// its indexes, and the images of the local database.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Doctor.h"
#include "database/HttpsClient.h"
#include "database/IndexSections.h"
#include "database/RedactedAddress.h"
#include "database/TrustedKeys.h"
#include "database/UpdateDatabase.h"
#include "platform/DataFolder.h"
#include "platform/UniqueFd.h"
#include "update/PreflightCheck.h"
#include "update/UpdateHistory.h"

namespace digin::cli {

namespace {

namespace fs = std::filesystem;

constexpr TSelvaronDevice kModels[] = {TSelvaronDevice::mdRundamer, TSelvaronDevice::mdPelto};

// A folder of our own below the system's temporary folder, removed with what it holds.
class TScratchFolder {
 public:
  // mkdtemp writes the chosen name over the X's, so it needs a buffer of its own to change. Path()
  // ends in a slash and file names can be appended directly. If the folder cannot be made, FPath
  // stays empty and the destructor removes nothing.
  TScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "digin-doctor-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) FPath = pattern + "/";
  }
  ~TScratchFolder() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!FPath.empty()) fs::remove_all(FPath, ec);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// "/data/x//" becomes "/data/x", while "/" alone stays as it is, since an empty path would no
// longer name the root.
std::string Unslashed(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The image records of an index file, read as the database reads them; false when it cannot
// be read.
bool ReadImageRecords(const std::string& file, const TDatabaseSettings& settings,
                      std::array<TVersionInfo, kIndexRecordCount>& records) {
  const TScratchFolder scratch;  // the reader makes its model's folder there
  TUpdateFirwmareVersion reader(scratch.Path(), settings);
  return reader.ReadIndexFile(file, records[0], records[1], records[2], records[3], records[4],
                              records[5], false);
}

// The index's records after the bundle's, in the processors' order.
TImageTarget TargetOf(const TIndexSection& section) {
  // Record index 1 gives target 0. Index 0 would give -1, which names no processor, so only
  // sections of image records may be passed in.
  return static_cast<TImageTarget>(RecordIndex(section.Record) - 1);
}

}  // namespace

// Gives either a single note or one Ok for each key. It never reports a problem, because an
// unsigned database is a permitted way to work; the note's action lists the key folders joined by
// "or".
std::vector<TFinding> TrustedKeyFindings(const TDatabaseSettings& settings) {
  const std::string check = "trusted keys";
  if (!settings.SignaturesRequired()) {
    std::string folders;
    for (const std::string& folder : TrustedKeyFolders())
      folders += (folders.empty() ? "" : " or ") + folder;
    return {{check, TFindingLevel::Note,
             "none: the firmware database is unsigned, signatures are not checked",
             "Give the maker's public key with --trusted-key FILE, or put it into " + folders}};
  }
  std::vector<TFinding> findings;
  for (const TPublicKey& key : settings.TrustedKeys)
    findings.push_back(
        {check, TFindingLevel::Ok, "key ID " + KeyIdText(key.KeyId) + " from " + key.Source, ""});
  return findings;
}

// The finding starts as a Problem and becomes Ok only at the very end, so an early return has to
// fill in just the text and the action. The first trouble met ends the check: something in the way
// that is not a folder, then the verdict on owners and rights, then a trial file, then the
// history.
TFinding DataFolderFinding(const std::string& dataFolder) {
  const std::string folder = Unslashed(dataFolder);
  TFinding finding{"data folder", TFindingLevel::Problem, "", ""};
  const std::string other = "or give another data folder with --data-dir DIR";
  // While the folder is missing, the one it will be made in must take it.
  fs::path probe = folder;
  std::error_code ec;
  // Climbs to the nearest path that exists: for /data/a/b with only /data there, probe ends at
  // /data. The root is its own parent, and a relative name of one part has none, so the last two
  // conditions end the climb in those cases.
  while (!fs::exists(probe, ec) && probe.has_parent_path() && probe.parent_path() != probe)
    probe = probe.parent_path();
  if (!fs::is_directory(probe, ec)) {
    finding.Text = probe.string() + " is a file, so " + folder + " cannot be a folder";
    finding.Action = "Move the file " + probe.string() + " away, " + other;
    return finding;
  }
  // Judged before anything is written in it.
  if (const TDataFolderVerdict verdict = JudgeDataFolder(folder); !verdict.Fit()) {
    finding.Text = verdict.Problem + " (digin-cli and the window refuse to write there)";
    finding.Action = verdict.Remedy;
    // The remedy is worded to follow other text and starts a sentence here, hence the capital.
    // front() needs at least one character, so JudgeDataFolder has to give a remedy with each
    // verdict that is not fit.
    finding.Action.front() =
        static_cast<char>(std::toupper(static_cast<unsigned char>(finding.Action.front())));
    return finding;
  }
  std::string name = (probe / ".digin-doctor-XXXXXX").string();
  // Making a file is the real test, because mode bits alone would not show a read-only mount. The
  // name is unlinked as soon as the file is open, so nothing stays behind in the folder.
  const TUniqueFd fd(::mkstemp(name.data()));
  if (!fd.Valid()) {
    finding.Text = "cannot write in " + probe.string() + ": " + std::strerror(errno);
    finding.Action =
        "Make " + probe.string() + " writable for you (ls -ld shows its owner), " + other;
    return finding;
  }
  ::unlink(name.c_str());
  const std::string history = HistoryFile(folder + "/");
  // A missing history is no trouble and is passed over. An existing one is opened for appending
  // without O_CREAT and nothing is written, so the check leaves it as it was.
  if (fs::exists(history, ec)) {
    const TUniqueFd file(::open(history.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!file.Valid()) {
      finding.Text = "the update history " + history +
                     " cannot be written: " + std::strerror(errno) +
                     " (updates go on, but leave no record)";
      finding.Action =
          "Make it writable for you (ls -l shows its owner; a run with sudo may "
          "have left it to root)";
      return finding;
    }
  }
  finding.Level = TFindingLevel::Ok;
  // If probe never had to climb, the folder itself exists; otherwise the text names the parent
  // that was tested in its place.
  finding.Text = probe == fs::path(folder) ? folder + " can be written"
                                           : folder + " is not there yet; it will be made in " +
                                                 probe.string() + ", which can be written";
  return finding;
}

// Fetches each model's index into a scratch folder and reads it there. If the very first request
// brings no reply, that single finding is returned, since the other model would meet the same
// trouble. Once the server has answered, trouble with one model's index is noted and the loop goes
// on to the next model.
std::vector<TFinding> ServerFindings(const TDatabaseSettings& settings) {
  std::vector<TFinding> findings;
  std::string base = settings.UpdateServerAddress;
  if (!base.empty() && base.back() != '/') base += '/';
  // What the findings show: the address without its password.
  const std::string shown = RedactedAddress(base);
  const std::string check = "update server";
  const std::string address =
      "Check the address (--server URL, or DIGIN_UPDATE_SERVER) and the network; meanwhile "
      "--force-local updates from the local database";
  const TScratchFolder scratch;
  bool answered = false;
  for (const TSelvaronDevice model : kModels) {
    const std::string name = ModelName(model);
    const std::string url = base + EncodeUrlPath(name + "/DigIn/" + kIndexFileName);
    const std::string file = scratch.Path() + name + ".mol";
    THttpsClient client(settings);
    const THttpsReply reply = client.GetToFile(url, file, IndexTransferLimits(settings));
    // Status 0 without a transfer means that no HTTP reply came at all. A 404 does count as an
    // answer: the server gets its Ok and the index gets the problem. If the connection fails only
    // at the second model, answered is already true and the failure is reported against that
    // model's index.
    if (!answered && !reply.Transferred && reply.Status == 0) {
      // Nothing came back: it says so once, for both models.
      TFinding finding{check, TFindingLevel::Problem, shown + ": " + reply.Error, address};
      // Connection and certificate faults get a text of their own, and the certificate fault also
      // another action, since checking the network would not help there. Other faults keep the
      // plain error set above.
      if (reply.Fault == THttpsFault::Connect) {
        finding.Text = shown + " does not answer: " + reply.Error;
      } else if (reply.Fault == THttpsFault::Certificate) {
        finding.Text = shown + ": its certificate is not trusted: " + reply.Error;
        finding.Action =
            "For a server of your own, give the certificate of its authority with --ca-bundle "
            "FILE (or DIGIN_CA_BUNDLE); else check the address and the computer's date";
      }
      findings.push_back(std::move(finding));
      return findings;
    }
    if (!answered) {
      findings.push_back(
          {check, TFindingLevel::Ok, shown + " answers, its certificate verified", ""});
      answered = true;
    }
    const std::string index = name + " index " + RedactedAddress(url);
    if (!reply.Success()) {
      findings.push_back(
          {check, TFindingLevel::Problem,
           index + ": " +
               (reply.Transferred ? "HTTP " + std::to_string(reply.Status) : reply.Error),
           "The server must hold " + name + "/DigIn/" + kIndexFileName + ". " + address});
      continue;
    }
    std::array<TVersionInfo, kIndexRecordCount> records;
    if (!ReadImageRecords(file, settings, records)) {
      findings.push_back({check, TFindingLevel::Problem, index + " cannot be read as an index",
                          "Tell whoever runs the update server"});
      continue;
    }
    // An index can be readable and still offer nothing. Only the image sections are counted; the
    // bundle's record is no image and just adds its version to the Ok text when it has one.
    int images = 0;
    for (const TIndexSection& section : kImageSections)
      if (records[RecordIndex(section.Record)].ValidVersion()) ++images;
    if (images == 0) {
      findings.push_back({check, TFindingLevel::Problem, index + " names no firmware image",
                          "Tell whoever runs the update server"});
      continue;
    }
    const TVersionInfo& bundle = records[RecordIndex(TIndexRecord::irDigin)];
    findings.push_back({check, TFindingLevel::Ok,
                        index + " names " + std::to_string(images) + " images" +
                            (bundle.ValidVersion() ? ", bundle " + bundle.VersionStr() : ""),
                        ""});
  }
  return findings;
}

// For each model it gathers the images from the index and the folder, checks each of them, and
// then adds the totals. Failures become findings of their own, so the totals only have to tell how
// many passed. A model without a folder is passed over in silence.
std::vector<TFinding> LocalDatabaseFindings(const std::string& dataFolder,
                                            const TDatabaseSettings& settings, bool localOnly) {
  std::vector<TFinding> findings;
  // Without the server, an empty local database leaves an update nothing to install.
  const TFindingLevel empty = localOnly ? TFindingLevel::Problem : TFindingLevel::Note;
  const std::string check = "local database";
  std::string data = dataFolder;
  if (!data.empty() && data.back() != '/') data += '/';
  for (const TSelvaronDevice model : kModels) {
    const std::string name = ModelName(model);
    const std::string folder = data + name + "/DigIn/";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;
    // The images the index names, then any other image file in the folder.
    std::vector<std::pair<std::string, TImageTarget>> images;
    std::array<TVersionInfo, kIndexRecordCount> records;
    // An index that cannot be read is treated like one that names nothing: images stays empty and
    // the finding below is made, but the .hex files in the folder are still checked.
    if (ReadImageRecords(folder + kIndexFileName, settings, records)) {
      for (const TIndexSection& section : kImageSections) {
        const TVersionInfo& record = records[RecordIndex(section.Record)];
        if (record.ValidVersion()) images.emplace_back(record.FullFilename(), TargetOf(section));
      }
    }
    // Images an update downloaded are there, but the local index offers them only after a sync.
    if (images.empty())
      findings.push_back({check, empty,
                          name + ": the local index " + folder + kIndexFileName +
                              " offers no firmware: without the update server an update has "
                              "nothing to install",
                          "digin-cli sync makes the local database a copy of the server's"});
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
      if (entry.path().extension() == ".hex") files.push_back(entry.path().filename().string());
    // The order of a directory iteration is unspecified; sorting gives the findings the same order
    // from run to run.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
      TVersionInfo version;
      // The letter found in the file name picks the section, and with it the processor to check
      // the image against. A file without a matching section is left out, and one the index
      // already named is not added again, so no image is counted twice.
      const TIndexSection* section =
          ImageSectionOfLetter(version.SetVersionByFilename(folder + file));
      const bool listed = std::any_of(images.begin(), images.end(),
                                      [&](const auto& image) { return image.first == file; });
      if (section && !listed) images.emplace_back(file, TargetOf(*section));
    }
    if (images.empty()) continue;
    int passed = 0;
    int signedImages = 0;
    for (const auto& [file, target] : images) {
      const TPreflightResult result = CheckFirmwareImage(folder, file, target);
      // A signature is looked at only once the image itself has passed, and a refused one does not
      // take back that pass. Of four images, one failing the pre-flight check and another with a
      // refused signature give "3 of 4" passed and "2 of 4" signed.
      if (result.Ok && settings.SignaturesRequired()) {
        const TSignatureCheck signature = CheckFileSignature(folder + file, settings.TrustedKeys);
        if (signature.Good()) {
          ++signedImages;
        } else {
          findings.push_back({check, TFindingLevel::Problem,
                              name + ": signature refused: " + signature.Reason,
                              "digin-cli sync fetches the signed copy again, or digin-cli "
                              "import FILE takes one with its FILE.minisig"});
        }
      }
      if (result.Ok) {
        ++passed;
        continue;
      }
      findings.push_back(
          {check, TFindingLevel::Problem, name + ": " + result.Reason,
           result.Missing ? "The index names it but it is not there: digin-cli sync fetches the "
                            "database again"
                          : "digin-cli sync fetches the update server's copy again, or "
                            "digin-cli import FILE takes a sound one; else remove " +
                                folder + file});
    }
    // No total is given when nothing passed, since each failed image already has its own finding.
    if (passed > 0)
      findings.push_back({check, TFindingLevel::Ok,
                          name + ": " + std::to_string(passed) + " of " +
                              std::to_string(images.size()) + " images in " + folder +
                              " pass the pre-flight check",
                          ""});
    // Without trusted keys the count stays 0 and nothing is said about signatures.
    if (signedImages > 0)
      findings.push_back({check, TFindingLevel::Ok,
                          name + ": " + std::to_string(signedImages) + " of " +
                              std::to_string(images.size()) +
                              " images carry a good signature by a trusted key",
                          ""});
  }
  // Reached without a finding only when no model has a folder: a model with one leaves at least a
  // finding about its index, a failed image or the total that passed.
  if (findings.empty())
    findings.push_back({check, empty, "none in " + data + " yet",
                        "digin-cli sync makes the local database a copy of the server's"});
  return findings;
}

}  // namespace digin::cli
