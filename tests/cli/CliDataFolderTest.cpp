// The data folder as digin-cli treats it: refused when others could write it (nothing is
// written there, doctor says how to mend it), and what the tool makes there is the user's alone.
#include <sys/stat.h>

#include <filesystem>

#include "CliFixture.h"

namespace digin::test {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(CliTest, ADataFolderOthersCanWriteIsRefusedAndDoctorSaysHowToMendIt) {
  const fs::path folder = Data.Path() / "Selvaron";
  const std::string text = "the data folder " + folder.string() +
                           " is writable by others: run chmod go-w " + folder.string();
  for (const mode_t mode : {mode_t{0777}, mode_t{0775}}) {
    SCOPED_TRACE(mode);
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    for (const std::vector<std::string>& verb :
         {std::vector<std::string>{"--json", "status"},
          {"--json", "import", WriteHex("DSP D001.00.007.hex", ImageRuns('D'))}}) {
      const TChildRun run = Cli(verb);
      EXPECT_EQ(run.Exit, 2) << run.Err;
      EXPECT_EQ(Parsed(run)["error"], text);
      EXPECT_NE(run.Err.find("digin-cli: " + text), std::string::npos) << run.Err;
      EXPECT_TRUE(fs::is_empty(folder));  // not even the log
      EXPECT_EQ(ModeOf(folder), mode);
    }
    const TChildRun doctor = Cli({"doctor"});
    EXPECT_EQ(doctor.Exit, 16) << doctor.Out;
    EXPECT_NE(doctor.Out.find("the data folder " + folder.string() + " is writable by others"),
              std::string::npos)
        << doctor.Out;
    EXPECT_NE(doctor.Out.find("Run chmod go-w " + folder.string()), std::string::npos)
        << doctor.Out;
    fs::remove_all(folder);
  }
}

TEST_F(CliTest, WhatTheToolMakesInTheDataFolderIsTheUsersAlone) {
  // An earlier version's folder, readable by all: narrowed, as are the files it replaces.
  WriteDatabase(With(&TOffer::Dsp, "D001.00.002"));
  for (const fs::path& folder :
       {Data.Path() / "Selvaron", DatabaseFolder().parent_path(), DatabaseFolder()})
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  const TChildRun imported = Cli({"import", WriteHex("XMOS X001.00.009.hex", ImageRuns('X'))});
  ASSERT_EQ(imported.Exit, 0) << imported.Err;
  const TChildRun run = Cli({"--json", "--delay", "0", "update"});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  std::size_t files = 0;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(Data.Path() / "Selvaron")) {
    const fs::path& path = entry.path();
    if (entry.is_directory()) {
      EXPECT_EQ(ModeOf(path), mode_t{0700}) << path;
    } else if (path.parent_path() != DatabaseFolder() || path.extension() != ".hex" ||
               path.filename() == "XMOS X001.00.009.hex") {
      // Images the test wrote itself keep the mode it gave them; the rest are the tool's.
      EXPECT_EQ(ModeOf(path), mode_t{0600}) << path;
      ++files;
    }
  }
  // The log, the history, the index, the imported image and the backup's files at least.
  EXPECT_GE(files, 8u);
  EXPECT_TRUE(fs::exists(Data.Path() / "Selvaron" / "history.jsonl"));
  EXPECT_TRUE(fs::exists(Data.Path() / "Selvaron" / "backups"));
}

// A link planted in place of the operation log: what it points to is left alone, and the
// operator is told that the log is not written.
TEST_F(CliTest, ALinkInPlaceOfTheLogIsNotFollowedAndIsSaid) {
  const fs::path folder = Data.Path() / "Selvaron";
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  const std::string victim = Files.Write("victim.txt", "kept\n");
  fs::create_symlink(victim, folder / "selvaronlog.txt");
  const TChildRun run = Cli({"status"});
  EXPECT_NE(run.Err.find("Warning: the operation log " + (folder / "selvaronlog.txt").string() +
                         " cannot be opened: "),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(ReadWholeFile(victim), "kept\n");
}

}  // namespace
}  // namespace digin::test
