/*
 * Fills a folder tree with generated firmware images, an index, a help document and their
 * signatures, all from the constant tables in the header. WriteSampleDatabase has the root checked
 * and its old model folders removed, lets WriteModel fill one folder for each model, then writes
 * the key files. Within a model the order matters: the signatures follow a listing of the folder,
 * so the content must be on disk first. A failing step returns false with its reason in `error`
 * and leaves what was already written in place.
 */
#include "SampleDatabase.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "HelpDocument.h"
#include "SampleSigning.h"
#include "database/ToolVersion.h"
#include "database/UpdateDatabase.h"
#include "database/VersionNumber.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/Locale.h"

namespace digin::sample {
namespace {

namespace fs = std::filesystem;

// The count is written before the lines, and the line keys are numbered from 1: two lines give a
// count of 2 and keys ending in 1 and 2. A failed write ends the loop, and WriteIndex then takes
// the reason from `ini`.
bool WriteNotes(TIniFile& ini, const char* section, const TSampleNotes& notes) {
  bool ok = ini.WriteString(section, kInfoTitleKey, notes.Title) &&
            ini.WriteString(section, kInfoLinesKey, std::to_string(notes.Lines.size()));
  for (std::size_t i = 0; ok && i < notes.Lines.size(); ++i)
    ok = ini.WriteString(section, kInfoLineKeyStem + std::to_string(i + 1), notes.Lines[i]);
  return ok;
}

// [PROGRAMMER], then the sections in the order the tool reads them.
bool WriteIndex(const fs::path& file, std::string& error) {
  TIniFile ini(file.string());
  // Both calls of VersionNumberToStr rely on the decimal point that WriteSampleDatabase sets, so
  // this must run while those settings are in force.
  bool ok = ini.WriteString(kProgrammerSection, kVersionKey, VersionNumberToStr(ToolVersion)) &&
            ini.WriteString(kProgrammerSection, kCurrentHelpVersionKey,
                            VersionNumberToStr(kSampleHelpVersion)) &&
            ini.WriteString(kDiginSection.Name, kVersionKey, kSampleBundle.Version) &&
            ini.WriteString(kDiginSection.Name, kShortVersionKey,
                            std::to_string(kSampleBundle.ShortVersion)) &&
            WriteNotes(ini, kDiginSection.Name, kSampleBundle.Notes);
  for (const TSampleImage& image : kSampleImages) {
    const char* section = IndexSection(image.Record).Name;
    // With `ok` at the head of the chain, no write follows a failed one, and the Save below is not
    // tried either.
    ok = ok && ini.WriteString(section, kVersionKey, image.Version) &&
         ini.WriteString(section, kFilenamePrefixKey, image.Prefix) &&
         WriteNotes(ini, section, image.Notes);
  }
  if (!ok || !ini.Save()) {
    error = "cannot write " + file.string() + ": " + ini.Error();
    return false;
  }
  return true;
}

bool WriteModel(const fs::path& folder, TSelvaronDevice model, std::string& error) {
  const std::string name = ModelName(model);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  for (const TSampleImage& image : kSampleImages) {
    // Named as the database names it: prefix, blank, version, ".hex".
    TVersionInfo record;
    record.SetVersion(image.Version);
    record.SetFilenamePrefix(image.Prefix);
    // For the first entry of the table this gives "DIGIN PIC C001.02.000.hex", the same name in
    // every model's folder.
    const std::string file = record.FullFilename();
    // The seed text joins model name and file name, so the models get different data under the
    // same file name, and a new version number changes the data as well.
    const std::string text =
        MakeHexImage(image.Segments, image.RecordBytes, SeedOf(name + " " + file));
    // An empty text means that MakeHexImage refused the record size. An empty name must stop here
    // too, because folder / file would then name the folder itself.
    if (file.empty() || text.empty()) {
      error = std::string("the image table's entry ") + image.Version + " is not valid";
      return false;
    }
    if (!WriteFileAtomically((folder / file).string(), text, error)) return false;
  }
  const std::string help = MakeHelpDocument(
      "DIGIN programmer: help for " + name,
      {"This is the help document of the sample firmware database.",
       "It stands in for the real one so that the tool has a document to fetch and open.",
       std::string("Sample release ") + kSampleBundle.Version + "."});
  if (!WriteFileAtomically((folder / kHelpFileName).string(), help, error)) return false;
  if (!WriteIndex(folder / kIndexFileName, error)) return false;
  // Every file of the database gets its signature beside it.
  const TSigningKey key = SampleSigningKey();
  // The paths are gathered before anything is signed, because SignFile adds files to this same
  // folder and a directory iterator does not define whether it shows entries made during the walk.
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().extension() != kSignatureSuffix)
      files.push_back(entry.path());
  // If the folder cannot be opened, the iterator is already at its end: the loop above runs zero
  // times and the failure only shows here.
  if (ec) {
    error = "cannot list " + folder.string() + ": " + ec.message();
    return false;
  }
  // The fixed timestamp keeps the signatures the same from one build to the next; the current time
  // would change them on every run.
  for (const fs::path& file : files)
    if (!SignFile(key, file.string(), kSampleSignatureTimestamp, error)) return false;
  return true;
}

// The root may be made, or reused when it is empty or an earlier output; nothing else in a
// folder that is not ours is ever removed.
bool PrepareRoot(const fs::path& root, std::string& error) {
  std::error_code ec;
  const fs::path marker = root / kSampleMarkerFile;
  if (fs::exists(root, ec)) {
    if (!fs::is_directory(root, ec)) {
      error = root.string() + " is not a folder";
      return false;
    }
    if (!fs::is_empty(root, ec) && !fs::exists(marker, ec)) {
      error = root.string() + " is neither empty nor an earlier sample database (it has no " +
              kSampleMarkerFile + "); left untouched";
      return false;
    }
    // Only the folders of the listed models go. A folder that does not exist yet is no error for
    // remove_all, so a new or empty root passes through here as well.
    for (const TSelvaronDevice model : kSampleModels) {
      fs::remove_all(root / ModelName(model), ec);
      if (ec) {
        error = "cannot remove " + (root / ModelName(model)).string() + ": " + ec.message();
        return false;
      }
    }
  }
  fs::create_directories(root, ec);
  if (ec) {
    error = "cannot create " + root.string() + ": " + ec.message();
    return false;
  }
  // The marker is written before any model folder. A run that fails later therefore leaves a root
  // that the next run recognises and accepts.
  return WriteFileAtomically(marker.string(), "made by digin-sample-db\n", error);
}

}  // namespace

bool WriteSampleDatabase(const std::string& root, std::string& error) {
  // Version numbers with a decimal point, whatever the locale of the build.
  TFormatSettings point;
  point.DecimalSeparator = ".";
  // This must stay a named object that lives to the end of the function, since the numbers are
  // formatted deep inside the WriteModel calls below.
  const TScopedFormatSettings numbers(point);
  if (!PrepareRoot(root, error)) return false;
  for (const TSelvaronDevice model : kSampleModels) {
    if (!WriteModel(fs::path(root) / ModelName(model) / "DigIn", model, error)) return false;
  }
  // The key pair beside the models: the public key for --trusted-key, the secret one (without
  // a password) for signing changed samples with minisign.
  const TSigningKey key = SampleSigningKey();
  // The key files lie at the root, outside the folders that WriteModel lists, so they get no
  // signatures of their own.
  return WriteFileAtomically((fs::path(root) / kSamplePublicKeyFile).string(),
                             PublicKeyFileText(key), error) &&
         WriteFileAtomically((fs::path(root) / kSampleSecretKeyFile).string(),
                             SecretKeyFileText(key), error);
}

}  // namespace digin::sample
