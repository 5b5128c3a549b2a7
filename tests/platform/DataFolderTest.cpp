// The data folder is the operator's own: refused when others could write it, narrowed to 0700
// when an earlier version left it readable, and no file in it reached through a planted link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/AppendFile.h"
#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/NoFollowOpen.h"
#include "support/TempDir.h"

namespace digin {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A data folder in a fresh temporary folder, and a file elsewhere that a planted link aims at.
class DataFolderTest : public ::testing::Test {
 protected:
  DataFolderTest() {
    fs::create_directory(FData);
    FOther = FElsewhere.Write("secret", "the operator's own");
  }
  bool Trust() { return PrepareDataFolder(FData.string()).Fit(); }
  void Plant(const std::string& name) { fs::create_symlink(FOther, FData / name); }
  void ExpectOtherUntouched() {
    EXPECT_EQ(test::ReadWholeFile(FOther), "the operator's own");
    EXPECT_EQ(ModeOf(FOther), mode_t{0644} & ~CurrentUmask());
  }
  static mode_t CurrentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
  }

  test::TTempDir FRoot;
  test::TTempDir FElsewhere;
  fs::path FData = FRoot.Path() / "Selvaron";
  std::string FOther;
};

TEST_F(DataFolderTest, AFolderOthersCanWriteIsRefusedWithHowToMendIt) {
  struct TCase {
    mode_t Mode;
    bool Fit;
    mode_t After;  // what PrepareDataFolder leaves
  };
  const TCase cases[] = {
      {0777, false, 0777}, {0775, false, 0775},
      {0757, false, 0757}, {0755, true, 0700},  // an earlier version's folder: narrowed quietly
      {0750, true, 0700},  {0700, true, 0700},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mode);
    ASSERT_EQ(::chmod(FData.c_str(), c.Mode), 0);
    const TDataFolderVerdict judged = JudgeDataFolder(FData.string() + "/");
    EXPECT_EQ(judged.Fit(), c.Fit);
    EXPECT_EQ(ModeOf(FData), c.Mode);  // judging changes nothing
    const TDataFolderVerdict verdict = PrepareDataFolder(FData.string() + "/");
    EXPECT_EQ(verdict.Fit(), c.Fit);
    EXPECT_EQ(ModeOf(FData), c.After);
    if (!c.Fit) {
      EXPECT_EQ(verdict.Text(), "the data folder " + FData.string() +
                                    " is writable by others: run chmod go-w " + FData.string());
      // Nothing below a refused folder is written, made or read.
      std::string error;
      EXPECT_FALSE(WriteFileAtomically((FData / "index").string(), "x", error));
      EXPECT_NE(error.find("writable by others"), std::string::npos) << error;
      EXPECT_FALSE(AppendLine((FData / "history.jsonl").string(), "x", error));
      EXPECT_FALSE(MakePrivateFolders((FData / "backups").string(), error));
      EXPECT_TRUE(fs::is_empty(FData));
    }
  }
}

TEST_F(DataFolderTest, AFolderAnotherUserOwnsIsRefusedEvenWhenOnlyTheOwnerCanWrite) {
  // Handing a folder to another user takes the super-user: where the suite cannot, it cannot.
  constexpr uid_t kOther = 65534;  // nobody
  if (::geteuid() != 0) GTEST_SKIP() << "chown to another user needs root";
  ASSERT_EQ(::chmod(FData.c_str(), 0700), 0);
  ASSERT_EQ(::chown(FData.c_str(), kOther, static_cast<gid_t>(-1)), 0);
  const TDataFolderVerdict verdict = PrepareDataFolder(FData.string());
  EXPECT_FALSE(verdict.Fit());
  EXPECT_NE(verdict.Text().find(" belongs to user 65534, not to you (user 0)"), std::string::npos)
      << verdict.Text();
  std::string error;
  EXPECT_FALSE(WriteFileAtomically((FData / "index").string(), "x", error));
  EXPECT_TRUE(fs::is_empty(FData));

  // A folder inside that another user owns is refused by its own name.
  ASSERT_EQ(::chown(FData.c_str(), 0, static_cast<gid_t>(-1)), 0);
  fs::create_directory(FData / "backups");
  ASSERT_EQ(::chown((FData / "backups").c_str(), kOther, static_cast<gid_t>(-1)), 0);
  EXPECT_NE(PrepareDataFolder(FData.string()).Text().find((FData / "backups").string()),
            std::string::npos);
}

TEST_F(DataFolderTest, AFolderInsideIsJudgedAsWellAndTheMadeOnesAre0700) {
  // Made when missing, 0700 whatever the umask lets through.
  fs::remove(FData);
  const mode_t mask = ::umask(0);
  ASSERT_TRUE(Trust());
  std::string error;
  ASSERT_TRUE(MakePrivateFolders((FData / "Rundamer" / "DigIn").string(), error)) << error;
  ::umask(mask);
  for (const fs::path& folder : {FData, FData / "Rundamer", FData / "Rundamer" / "DigIn"})
    EXPECT_EQ(ModeOf(folder), mode_t{0700}) << folder;

  ASSERT_EQ(::chmod((FData / "Rundamer").c_str(), 0777), 0);
  const TDataFolderVerdict verdict = PrepareDataFolder(FData.string());
  EXPECT_EQ(verdict.Problem, "the folder " + (FData / "Rundamer").string() +
                                 " in the data folder is writable by others");
  EXPECT_EQ(verdict.Remedy, "run chmod go-w " + (FData / "Rundamer").string());
  // A link in it is not a folder of its own: never followed, never judged by its target.
  ASSERT_EQ(::chmod((FData / "Rundamer").c_str(), 0755), 0);
  fs::create_symlink("/tmp", FData / "backups");
  EXPECT_TRUE(Trust());
  EXPECT_EQ(ModeOf(FData / "Rundamer"), mode_t{0700});
  EXPECT_FALSE(MakePrivateFolders((FData / "backups" / "DGN1").string(), error));
  EXPECT_NE(error.find("is a link or a file, not a folder"), std::string::npos) << error;
}

TEST_F(DataFolderTest, AReplacedFileIsRegularAndNeverKeepsSetIdBits) {
  ASSERT_TRUE(Trust());
  std::string error;
  // A link planted at the name is replaced by a file of the user's alone.
  Plant("PIC C001.00.001.hex");
  ASSERT_TRUE(WriteFileAtomically((FData / "PIC C001.00.001.hex").string(), "new", error)) << error;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(FData / "PIC C001.00.001.hex")));
  EXPECT_EQ(ModeOf(FData / "PIC C001.00.001.hex"), mode_t{0600});
  ExpectOtherUntouched();

  // A file of the user's own keeps its permission bits outside the data folder, never more;
  // inside it every file becomes 0600.
  struct TCase {
    mode_t Before;
    bool Inside;
    mode_t After;
  };
  const TCase cases[] = {{04755, false, 0755}, {02755, false, 0755}, {01644, false, 0644},
                         {0640, false, 0640},  {04755, true, 0600},  {0644, true, 0600}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Before) + (c.Inside ? " inside" : " outside"));
    const fs::path file = (c.Inside ? FData : FElsewhere.Path()) / "replaced";
    test::WriteWholeFile(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), c.Before), 0);
    ASSERT_TRUE(WriteFileAtomically(file.string(), "new", error)) << error;
    EXPECT_EQ(ModeOf(file), c.After);
    EXPECT_EQ(test::ReadWholeFile(file), "new");
  }
}

TEST_F(DataFolderTest, NoFileIsReadOrAppendedThroughALink) {
  ASSERT_TRUE(Trust());
  std::string error;
  Plant("history.jsonl");
  EXPECT_FALSE(AppendLine((FData / "history.jsonl").string(), "planted", error));
  EXPECT_NE(error.find("is a link, not a file"), std::string::npos) << error;
  // The copy over the local index refuses a planted source, and reads no further.
  Plant("remote.mol");
  EXPECT_FALSE(CopyFileAtomically((FData / "remote.mol").string(), (FData / "index.mol").string(),
                                  error, TSourceLinks::Refuse));
  EXPECT_FALSE(fs::exists(FData / "index.mol"));
  // A link as a folder on the way is no better than one at the name.
  fs::create_directory(FElsewhere.Path() / "DigIn");
  fs::create_symlink(FElsewhere.Path() / "DigIn", FData / "DigIn");
  EXPECT_FALSE(
      OpenRegularFile((FData / "DigIn" / "x").string(), O_WRONLY | O_CREAT, 0600, error).Valid());
  EXPECT_TRUE(fs::is_empty(FElsewhere.Path() / "DigIn"));
  // A FIFO is no file: refused at once, without waiting for a writer.
  ASSERT_EQ(::mkfifo((FData / "selvaronlog.txt").c_str(), 0600), 0);
  EXPECT_FALSE(OpenRegularFile((FData / "selvaronlog.txt").string(), O_RDONLY, 0, error).Valid());
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  ExpectOtherUntouched();

  // A file of the data folder's own that was made 0644 is narrowed when appended to.
  test::WriteWholeFile(FData / "log", "line\n");
  ASSERT_EQ(::chmod((FData / "log").c_str(), 0644), 0);
  ASSERT_TRUE(AppendLine((FData / "log").string(), "next", error)) << error;
  EXPECT_EQ(ModeOf(FData / "log"), mode_t{0600});
}

}  // namespace
}  // namespace digin
