// The sample database as digin-sample-db writes it is one the tool takes: its index reads
// back through the database layer and names the images that are there, every image passes
// the pre-flight check and keeps to its processor's range, every file is signed by the sample
// key, and it is the same at every run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "SampleDatabase.h"
#include "SampleOutput.h"
#include "SampleSigning.h"
#include "SimConfig.h"
#include "database/IndexSections.h"
#include "database/ToolVersion.h"
#include "database/TrustedKeys.h"
#include "database/UpdateDatabase.h"
#include "firmware/HexRecordWalk.h"
#include "support/DiagnosticCapture.h"
#include "update/PreflightCheck.h"

namespace digin {

// Test names and failures name the model, not its byte.
void PrintTo(TSelvaronDevice model, std::ostream* out) {
  *out << ModelName(model);
}

namespace test {
namespace {

namespace fs = std::filesystem;
using sample::kSampleModels;

// The six records of one model's index, read as the tool reads its local index.
struct TIndex {
  // Filled in the order ReadIndexFile takes its records; look one up through Record, which turns a
  // TIndexRecord into its position.
  std::array<TVersionInfo, kIndexRecordCount> Records;
  double HelpVersion = 0;
  double ToolVersionOffered = 0;
};

// Two passes over the same file: ReadIndexFile fills the six records, ReadProgrammerInfo the two
// versions that are then asked of the database object. The checks are EXPECT because gtest's
// ASSERT macros need a function that returns void, so after a failure the caller still gets an
// index, with whatever was read.
TIndex ReadIndex(TSelvaronDevice model) {
  // Declared before the database object, so the folder outlives it.
  TTempDir documents;
  TDatabaseSettings offline;
  offline.UpdateServerAddress = "https://127.0.0.1:1/";
  TUpdateFirwmareVersion db(documents.Path().string(), offline);
  const std::string file = TSampleOutput::ModelFolder(model) + kIndexFileName;
  TIndex index;
  auto& r = index.Records;
  EXPECT_TRUE(db.ReadIndexFile(file, r[0], r[1], r[2], r[3], r[4], r[5], true));
  EXPECT_TRUE(db.ReadProgrammerInfo(file));
  index.HelpVersion = db.CurrentHelpVersion();
  index.ToolVersionOffered = db.WebProgrammerSoftwareVersion();
  return index;
}

// The reference points into `index`, which must outlive it; do not pass a temporary and keep the
// result.
const TVersionInfo& Record(const TIndex& index, TIndexRecord which) {
  return index.Records[RecordIndex(which)];
}

// Keys are paths relative to `root` with forward slashes, so trees under different roots compare
// equal when names and contents match. Folders have no entry of their own, so an empty one goes
// unnoticed.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(root).generic_string()] = ReadWholeFile(entry.path());
  return files;
}

// What each processor takes, from the pre-flight check's targets and the module's memory map.
struct TProcessor {
  TIndexRecord Record;
  TImageTarget Target;
  // First and Last are both inclusive data addresses. MaxBytes limits the data bytes of the whole
  // image, MaxRecordBytes those of one record.
  std::uint32_t First;
  std::uint32_t Last;
  std::size_t MaxBytes;
  std::size_t MaxRecordBytes;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> Avoid;  // first, last
};
// MaxBytes is the size of the address range: 0x1000 to 0x7FFF is 0x7000 bytes, and 0x10000 to
// 0x7FFFF is 0x70000, which is 448 * 1024. The bundle record irDigin has no row because it is not
// checked as an image.
const TProcessor kProcessors[] = {
    {TIndexRecord::irPic, TImageTarget::Controller, 0x1000, 0x7FFF, 0x7000, 250, {}},
    {TIndexRecord::irDsp, TImageTarget::Dsp, 0x10000, 0x7FFFF, 448 * 1024, 250, {}},
    {TIndexRecord::irXmos, TImageTarget::Xmos, 0x0000, 0xFFFF, 0x10000, 250, {}},
    // The board's version texts lie at 0x1E1A0-0x1E1DF of its controller's space.
    {TIndexRecord::irPWMDACPic, TImageTarget::PwmdacController, 0x0000, 0xFFFFFF, 0x1000000, 32,
     std::pair{0x1E1A0u, 0x1E1DFu}},
    {TIndexRecord::irPWMDACDsp, TImageTarget::PwmdacDsp, 0x0000, 0xFFFFFF, 0x1000000, 32, {}},
};

class SampleDatabaseTest : public ::testing::TestWithParam<TSelvaronDevice> {
 protected:
  TDiagnosticCapture diagnostics_;
};

// Compares two sets of names, those the index leads to and those in the folder, so a missing file
// fails as much as an extra one.
TEST_P(SampleDatabaseTest, IndexReadsBackAndNamesTheImagesThatAreThere) {
  const TIndex index = ReadIndex(GetParam());
  const std::string folder = TSampleOutput::ModelFolder(GetParam());
  EXPECT_DOUBLE_EQ(index.ToolVersionOffered, ToolVersion);
  EXPECT_DOUBLE_EQ(index.HelpVersion, sample::kSampleHelpVersion);
  EXPECT_EQ(Record(index, TIndexRecord::irDigin).VersionStr(), sample::kSampleBundle.Version);
  EXPECT_EQ(Record(index, TIndexRecord::irDigin).ShortVersion(),
            sample::kSampleBundle.ShortVersion);

  std::set<std::string> named;
  for (const TIndexSection& section : kIndexSections) {
    SCOPED_TRACE(section.Name);
    const TVersionInfo& record = Record(index, section.Record);
    EXPECT_EQ(record.DeviceType(),
              section.Record == TIndexRecord::irDigin ? kBundleLetter : section.TypeLetter);
    EXPECT_FALSE(record.InfoTitle().empty());
    EXPECT_FALSE(record.Info().empty());
    if (section.Record != TIndexRecord::irDigin) named.insert(record.FullFilename());
  }
  std::set<std::string> present;
  for (const auto& entry : fs::directory_iterator(folder))
    present.insert(entry.path().filename().string());
  // No image record names these two, yet they belong in the folder and are signed like the images.
  named.insert({kIndexFileName, kHelpFileName});
  // Each file with its signature by the sample key, whose public key file is beside the models.
  std::vector<TPublicKey> keys;
  // An empty string means the key was added. The test stops otherwise, since no signature could be
  // checked against it.
  ASSERT_EQ(
      AddTrustedKeyFile((TSampleOutput::Root() / sample::kSamplePublicKeyFile).string(), keys), "");
  std::set<std::string> expected = named;
  // Walks `named` while adding to its copy `expected`, so the loop never asks for the signature of
  // a signature.
  for (const std::string& name : named) {
    const TSignatureCheck check = CheckFileSignature(folder + name, keys);
    EXPECT_TRUE(check.Good()) << check.Reason;
    EXPECT_EQ(check.Timestamp, sample::kSampleSignatureTimestamp);
    expected.insert(name + kSignatureSuffix);
  }
  EXPECT_EQ(present, expected);

  const std::string help = ReadWholeFile(folder + kHelpFileName);
  EXPECT_TRUE(help.starts_with("%PDF-1.4\n"));
  EXPECT_TRUE(help.ends_with("\n%%EOF\n"));
  const auto startxref = help.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  // The number after the last startxref must be the offset of the xref table. "startxref\n" is 10
  // characters long, and stoul stops at the line break: with "startxref\n1234\n" the five
  // characters from offset 1234 must be "xref\n".
  EXPECT_EQ(help.substr(std::stoul(help.substr(startxref + 10)), 5), "xref\n");
}

TEST_P(SampleDatabaseTest, EveryVersionIsNewerThanTheSimulatedModules) {
  const TIndex index = ReadIndex(GetParam());
  // A default configuration, so raising a version there calls for a higher one in the sample
  // database too.
  const TSimModuleConfig module;
  const std::pair<TIndexRecord, std::string> started[] = {
      {TIndexRecord::irDigin, module.BundleVersion},
      {TIndexRecord::irPic, module.Controller.Version},
      {TIndexRecord::irDsp, module.Dsp.Version},
      {TIndexRecord::irXmos, module.Xmos.Version},
      {TIndexRecord::irPWMDACPic, module.PwmdacControllerVersion},
      {TIndexRecord::irPWMDACDsp, module.PwmdacDspVersion},
  };
  for (const auto& [which, version] : started) {
    TVersionInfo old;
    // Parsed the same way as the offered version, so the two compare as numbers and not as text.
    // The device types must match as well, or the comparison would mean nothing.
    old.SetVersion(version);
    const TVersionInfo& offered = Record(index, which);
    EXPECT_EQ(offered.DeviceType(), old.DeviceType());
    EXPECT_GT(offered.VersionInt(), old.VersionInt()) << offered.VersionStr() << " " << version;
  }
  EXPECT_GT(Record(index, TIndexRecord::irDigin).ShortVersion(), module.BundleShortVersion);
}

// Checks each image twice: with the tool's own pre-flight check, then by walking the records here
// against kProcessors, which also covers record size, total size and the area to avoid.
TEST_P(SampleDatabaseTest, EveryImagePassesThePreflightCheckAndKeepsToItsProcessor) {
  const TIndex index = ReadIndex(GetParam());
  const std::string folder = TSampleOutput::ModelFolder(GetParam());
  for (const TProcessor& processor : kProcessors) {
    const std::string file = Record(index, processor.Record).FullFilename();
    SCOPED_TRACE(file);
    const TPreflightResult check = CheckFirmwareImage(folder, file, processor.Target);
    EXPECT_TRUE(check.Ok) << check.Reason;

    THexRecordWalk walk;
    ASSERT_TRUE(walk.Open(folder + file));
    THexRecord record;
    std::size_t bytes = 0;
    while (walk.Next(record)) {
      ASSERT_TRUE(record.ChecksumOk) << "line " << record.LineNumber;
      // Other record types carry no image bytes, so they count towards neither the range nor the
      // total.
      if (record.Type != kHexData) continue;
      const std::uint32_t first = record.Address;
      // Inclusive: 16 bytes at 0x1000 end at 0x100F.
      const std::uint32_t last = first + static_cast<std::uint32_t>(record.Data.size()) - 1;
      EXPECT_GE(first, processor.First) << "line " << record.LineNumber;
      EXPECT_LE(last, processor.Last) << "line " << record.LineNumber;
      EXPECT_LE(record.Data.size(), processor.MaxRecordBytes) << "line " << record.LineNumber;
      if (processor.Avoid) {
        // The record must lie wholly before or wholly after the area. 32 bytes at 0x1E180 end at
        // 0x1E19F and pass; at 0x1E190 they end at 0x1E1AF and fail.
        EXPECT_TRUE(last < processor.Avoid->first || first > processor.Avoid->second)
            << "line " << record.LineNumber;
      }
      bytes += record.Data.size();
    }
    // A walk cut short by a read error also ends the loop, and would otherwise pass for a complete
    // image.
    EXPECT_FALSE(walk.ReadFailed());
    // Real images of these processors run to tens or hundreds of KiB.
    EXPECT_GE(bytes, 16u * 1024);
    // With every record inside the range, a larger total means that some address is written more
    // than once.
    EXPECT_LE(bytes, processor.MaxBytes);
  }
}

// The model name becomes part of the test name, where gtest takes only letters, digits and
// underscores, and no name twice.
INSTANTIATE_TEST_SUITE_P(Models, SampleDatabaseTest, ::testing::ValuesIn(kSampleModels),
                         [](const auto& info) { return ModelName(info.param); });

TEST(SampleDatabaseRunTest, EveryRunWritesTheSameBytes) {
  const auto first = FilesBelow(TSampleOutput::Root());
  // Two empty trees would compare equal and prove nothing.
  ASSERT_FALSE(first.empty());
  // The second run goes into an earlier output with a stale image: that goes, and the rest
  // is what the first run wrote.
  TTempDir other;
  const fs::path second = other.Path() / "remote";
  fs::create_directories(second / "Pelto/DigIn");
  // The marker is what makes this folder an earlier output; the next test shows a folder without
  // it being refused.
  WriteWholeFile(second / sample::kSampleMarkerFile, "");
  WriteWholeFile(second / "Pelto/DigIn/Old C000.00.001.hex", "stale");
  ASSERT_TRUE(RunTool({SampleDbProgramPath(), second.string()}));
  EXPECT_EQ(FilesBelow(second), first);
}

// Tries both a folder holding someone else's files and a path that is itself a file. The tool must
// fail on each, and the two files must keep their contents.
TEST(SampleDatabaseRunTest, LeavesAFolderThatIsNotItsOwnUntouched) {
  TTempDir dir;
  const std::string mine = dir.Write("notes.txt", "mine");
  const std::string file = dir.Write("a file", "mine too");
  for (const std::string& target : {dir.Path().string(), file}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(RunTool({SampleDbProgramPath(), target}));
  }
  EXPECT_EQ(ReadWholeFile(mine), "mine");
  EXPECT_EQ(ReadWholeFile(file), "mine too");
  // Still two entries, so the refused runs left nothing new behind either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace test
}  // namespace digin
