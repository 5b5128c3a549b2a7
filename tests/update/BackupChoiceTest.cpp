// Which backup a restore may take and what it would do: a backup of a processor without a
// valid version record (after an interrupted update) is incomplete, and putting it back, or
// going back to an older version, is something to ask about.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "support/TempDir.h"
#include "update/BackupChoice.h"
#include "update/ModuleBackup.h"

namespace digin {
namespace {

const std::string kSha(64, '0');

// A manifest of the DSP and XMOS as they were read, and the version area.
TBackupManifest Manifest(const std::string& dsp, bool dspValid, const std::string& xmos) {
  TBackupManifest manifest;
  manifest.Model = "Rundamer";
  manifest.Serial = "DGN20001";
  manifest.Files = {{'D', "dsp.hex", 0x10000, 0x7FFFF, dsp, "DIGIN DSP", kSha, dspValid},
                    {'X', "xmos.hex", 0x0000, 0xFFFF, xmos, "DIGIN XMOS", kSha, true},
                    {kVersionAreaKind, "version-area.bin", 0xF0002F, 0xF000FF, "", "", kSha, true}};
  return manifest;
}

TEST(BackupChoiceTest, TheManifestKeepsWhetherEachRecordWasValid) {
  test::TTempDir dir;
  const std::string folder = dir.Path().string() + "/";
  std::string error;
  ASSERT_TRUE(WriteBackupManifest(folder, Manifest("?000.00.000", false, "X001.00.000"), error));
  TBackupManifest read;
  ASSERT_TRUE(ReadBackupManifest(folder, read, error)) << error;
  EXPECT_FALSE(read.Find('D')->ValidVersion);
  EXPECT_TRUE(read.Find('X')->ValidVersion);
  EXPECT_EQ(IncompleteProcessors(read), std::vector<std::string>{"dsp"});

  // A manifest written before the key was kept: the version text tells.
  std::ifstream in(folder + kManifestFileName);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  in.close();
  std::ofstream(folder + kManifestFileName)
      << std::regex_replace(text, std::regex("VersionValid=.\r?\n"), "");
  ASSERT_TRUE(ReadBackupManifest(folder, read, error)) << error;
  EXPECT_FALSE(read.Find('D')->ValidVersion);
  EXPECT_TRUE(read.Find('X')->ValidVersion);
}

TEST(BackupChoiceTest, ARestoreWarnsOfAnErasedProcessorAndOfGoingBack) {
  TEngineState module;
  module.FDeviceDspUpdateInfo.SetVersion("D001.00.002");
  module.FDeviceXmosUpdateInfo.SetVersion("X001.00.000");
  const struct {
    const char* Name;
    TBackupManifest Backup;
    std::vector<std::string> Says;  // a word of each warning, in order
  } cases[] = {
      {"same versions", Manifest("D001.00.002", true, "X001.00.000"), {}},
      {"newer in the backup", Manifest("D001.00.003", true, "X001.00.001"), {}},
      {"older DSP", Manifest("D001.00.000", true, "X001.00.000"), {"from D001.00.002"}},
      {"erased DSP", Manifest("?000.00.000", false, "X000.09.000"), {"without firmware", "xmos"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<std::string> warnings = RestoreWarnings(c.Backup, module);
    ASSERT_EQ(warnings.size(), c.Says.size());
    for (std::size_t i = 0; i < warnings.size(); ++i)
      EXPECT_NE(warnings[i].find(c.Says[i]), std::string::npos) << warnings[i];
  }
  // A module that holds no version now is not "gone back" from.
  module.FDeviceDspUpdateInfo.DefaultVersion();
  EXPECT_TRUE(RestoreWarnings(Manifest("D001.00.000", true, "X001.00.000"), module).empty());
}

namespace fs = std::filesystem;

// 2026-06-01 12:00:00 UTC, the clock of the cases below.
constexpr std::time_t kNow = 1780315200;

// A module's backups folder with backups written by name, each with a manifest of its own.
class ModuleBackupsTest : public ::testing::Test {
 protected:
  std::string Data() const { return Dir.Path().string() + "/"; }
  std::string Plant(const std::string& folder, const std::string& serial = "DGN20001",
                    const std::string& created = "2026-05-01 10:00:00 UTC") {
    fs::create_directories(folder);
    TBackupManifest manifest = Manifest("D001.00.000", true, "X001.00.000");
    manifest.Serial = serial;
    manifest.Created = created;
    std::string error;
    EXPECT_TRUE(WriteBackupManifest(folder + "/", manifest, error)) << error;
    return folder + "/";
  }
  std::string Own(const std::string& name, const std::string& created = "2026-05-01 10:00:00 UTC") {
    return Plant(ModuleBackupsFolder(Data(), "DGN20001") + name, "DGN20001", created);
  }
  test::TTempDir Dir;
};

// A planted backup that sorts as the newest is passed over, each with why: dated ahead of the
// clock (in its name or its manifest), without a date, or naming another module.
TEST_F(ModuleBackupsTest, ThePickPassesOverBackupsThatCannotBeTheModulesNewest) {
  const std::string real = Own("20260501-100000-000");
  const struct {
    const char* Name;
    std::string Folder;
    const char* Why;
  } planted[] = {
      {"future name", Own("20990101-000000-000"), "dated in the future"},
      {"future manifest", Own("20260601-000000-000", "2099-01-01 00:00:00 UTC"),
       "its manifest is dated in the future"},
      {"no date", Own("zz-latest"), "its name gives no date"},
      {"other module",
       Plant(ModuleBackupsFolder(Data(), "DGN20001") + "20260531-000000-000", "DGN20002"),
       "its manifest names module DGN20002"},
  };
  for (const auto& p : planted) {
    SCOPED_TRACE(p.Name);
    const TBackupPick pick = PickCompleteBackup({real, p.Folder}, "DGN20001", kNow);
    EXPECT_EQ(pick.Folder, real);
    ASSERT_EQ(pick.PassedOver.size(), 1u);
    EXPECT_EQ(pick.PassedOver[0].Folder, p.Folder);
    EXPECT_EQ(pick.PassedOver[0].Reason, p.Why);
  }
  // Within the clock's skew a backup counts as made now.
  const std::string skewed = Own("20260601-120400-000", "2026-06-01 12:04:00 UTC");
  EXPECT_EQ(PickCompleteBackup({real, skewed}, "DGN20001", kNow).Folder, skewed);
  EXPECT_EQ(BackupNameTime("/x/2026-01-02T10-00-00/"), std::time_t{1767348000});
  EXPECT_FALSE(BackupNameTime("/x/20261301-000000-000/"));  // month 13
}

// Only a plain directory right inside the module's own, unlinked folder is its own backup.
TEST_F(ModuleBackupsTest, OwnBackupsAreThoseInTheModulesOwnFolder) {
  const std::string own = Own("20260501-100000-000");
  const std::string other = Plant(ModuleBackupsFolder(Data(), "DGN20002") + "20260501-100000-000");
  const std::string outside = Plant(Data() + "elsewhere/20260501-100000-000");
  const std::string module = ModuleBackupsFolder(Data(), "DGN20001");
  fs::create_directory_symlink(outside, module + "20260502-100000-000");
  const struct {
    std::string Folder;
    bool Own;
  } cases[] = {
      {own, true},
      {own.substr(0, own.size() - 1), true},  // without the '/'
      {module + "../DGN20001/20260501-100000-000/", true},
      {module + "20260502-100000-000/", false},  // a link to a folder elsewhere
      {module, false},
      {other, false},
      {outside, false},
      {module + "20260503-100000-000/", false},  // not there
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsOwnBackupFolder(Data(), "DGN20001", c.Folder), c.Own) << c.Folder;

  // The module's folder itself a link to a folder of backups elsewhere.
  fs::create_directory_symlink(Data() + "elsewhere", BackupsFolder(Data()) + "DGN20003");
  EXPECT_FALSE(IsOwnBackupFolder(Data(), "DGN20003",
                                 ModuleBackupsFolder(Data(), "DGN20003") + "20260501-100000-000"));
}

// A planted backup dated in the future sorts after the real ones: pruning must neither count
// it (which would delete the real ones) nor follow its say.
TEST_F(ModuleBackupsTest, PruningKeepsTheNewestRealBackupsBesideAFutureOne) {
  const std::string older = Own("20200101-100000-000", "2020-01-01 10:00:00 UTC");
  const std::string newer = Own("20200102-100000-000", "2020-01-02 10:00:00 UTC");
  const std::string future = Own("20990101-000000-000", "2099-01-01 00:00:00 UTC");
  PruneBackups(Data(), "DGN20001", 1);
  EXPECT_EQ(ListBackups(Data(), "DGN20001"), (std::vector<std::string>{newer, future}));
}

}  // namespace
}  // namespace digin
