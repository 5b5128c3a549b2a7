// The names a backup is stored under: a module's serial number becomes one plain folder name,
// whatever bytes it holds, so no backup can land outside backups/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>
#include <fstream>

#include "platform/UniqueFd.h"
#include "support/TempDir.h"
#include "update/ModuleBackup.h"

namespace digin {
namespace {

TEST(BackupNamesTest, SerialNumbersBecomePlainFolderNames) {
  const struct {
    const char* serial;
    const char* name;
  } cases[] = {
      {"DGN20001", "DGN20001"},
      {"dgn-2_01", "dgn-2_01"},
      {"", "unknown"},
      {".", "_"},
      {"..", "__"},
      {"../../etc", "______etc"},
      {"a/b", "a_b"},
      {"a\\b", "a_b"},
      {"DGN 2", "DGN_2"},
      {"DGN\n2", "DGN_2"},
      {"\xC3\xA9", "__"},  // each byte of a character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(SafeSerialName(c.serial), c.name);
  }
  EXPECT_EQ(SafeSerialName(std::string("a\0b", 3)), "a_b");
}

TEST(BackupNamesTest, ARangeMustBeWholeRecordsOfAKnownMemory) {
  EXPECT_TRUE(ValidImageRange({'C', 0x1000, 0x7FFF}));
  EXPECT_TRUE(ValidImageRange({'D', 0x10000, 0x7FFFF}));
  EXPECT_FALSE(ValidImageRange({'C', 0x1008, 0x7FFF}));     // not on a record boundary
  EXPECT_FALSE(ValidImageRange({'C', 0x1000, 0x7FFE}));     // ends inside a record
  EXPECT_FALSE(ValidImageRange({'X', 0x2000, 0x1FFF}));     // empty
  EXPECT_FALSE(ValidImageRange({'D', 0x10000, 0x10FFFF}));  // past what segments reach
  EXPECT_FALSE(ValidImageRange({'Q', 0x0000, 0x0FFF}));
}

// Pruning never follows a link: a link among a module's backups (or in place of the module's
// folder) pointing at another folder leaves that folder and all it holds intact.
TEST(BackupNamesTest, PruningLeavesWhatALinkPointsToAlone) {
  namespace fs = std::filesystem;
  const test::TTempDir data;
  const std::string dataFolder = data.Path().string() + "/";
  const fs::path shared = data.Path() / "shared";
  const auto looksLikeABackup = [](const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / kManifestFileName) << "[backup]\n";
    std::ofstream(folder / "dsp.hex") << ":00000001FF\n";
  };
  looksLikeABackup(shared);
  const fs::path module = fs::path(BackupsFolder(dataFolder)) / "DGN20001";
  for (const char* name : {"2026-01-01T10-00-00", "2026-01-02T10-00-00", "2026-01-03T10-00-00"})
    looksLikeABackup(module / name);
  fs::create_directory_symlink(shared, module / "2025-12-31T10-00-00");
  // Another module's folder that is itself a link to the same place.
  fs::create_directory_symlink(shared, fs::path(BackupsFolder(dataFolder)) / "DGN20002");

  EXPECT_EQ(ListBackups(dataFolder, "DGN20001").size(), 3u);
  EXPECT_TRUE(ListBackups(dataFolder, "DGN20002").empty());
  PruneBackups(dataFolder, "DGN20001", 1);
  PruneBackups(dataFolder, "DGN20002", 1);

  EXPECT_TRUE(fs::exists(shared / kManifestFileName));
  EXPECT_TRUE(fs::exists(shared / "dsp.hex"));
  EXPECT_TRUE(fs::is_symlink(module / "2025-12-31T10-00-00"));
  EXPECT_EQ(ListBackups(dataFolder, "DGN20001"),
            std::vector<std::string>{(module / "2026-01-03T10-00-00").string() + "/"});
}

// A restore in another process holds the data folder: an update's pruning meanwhile removes
// nothing, so the backup in use survives; once the restore has let go, pruning goes on.
TEST(BackupNamesTest, PruningWaitsForTheDataFolderARestoreHolds) {
  namespace fs = std::filesystem;
  const test::TTempDir data;
  const std::string dataFolder = data.Path().string() + "/";
  const fs::path module = fs::path(BackupsFolder(dataFolder)) / "DGN20001";
  for (const char* name : {"2026-01-01T10-00-00", "2026-01-02T10-00-00"}) {
    fs::create_directories(module / name);
    std::ofstream(module / name / kManifestFileName) << "[backup]\n";
  }
  const std::string inUse = (module / "2026-01-01T10-00-00").string() + "/";
  TDataFolderWait noWait;
  noWait.LimitMsec = 0;
  {
    // The restore's hold, through a description of its own as another process has.
    const std::string lockFile = dataFolder + kDataFolderLockName;
    const TUniqueFd restore(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(restore.Get(), LOCK_EX | LOCK_NB), 0);
    PruneBackups(dataFolder, "DGN20001", 1, noWait);
    EXPECT_EQ(ListBackups(dataFolder, "DGN20001").front(), inUse);
    EXPECT_EQ(ListBackups(dataFolder, "DGN20001").size(), 2u);
  }
  PruneBackups(dataFolder, "DGN20001", 1, noWait);
  EXPECT_EQ(ListBackups(dataFolder, "DGN20001"),
            std::vector<std::string>{(module / "2026-01-02T10-00-00").string() + "/"});
}

}  // namespace
}  // namespace digin
