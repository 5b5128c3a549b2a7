// Which backup a restore may take and what it would do: a backup of a processor without a
// valid version record (after an interrupted update) is incomplete, and putting it back, or
// going back to an older version, is something to ask about.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "support/TempDir.h"
#include "update/BackupChoice.h"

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

}  // namespace
}  // namespace digin
