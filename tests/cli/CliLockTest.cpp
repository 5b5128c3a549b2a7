// Two processes at once: imports into one data folder all arrive, and a module another
// process holds is left alone with the holder named.
#include <unistd.h>

#include "CliFixture.h"
#include "platform/HidSocketPath.h"
#include "platform/IniFile.h"
#include "platform/ModuleLock.h"

namespace digin::test {
namespace {

// Imports of three images started together, in several rounds (each its own data folder):
// every one that says "imported" is in the index, and every one says so.
TEST_F(CliTest, ImportsAtOnceAllReachTheIndex) {
  const struct {
    const char* File;
    const char* Section;
    const char* Version;
  } kImages[] = {{"DIGIN PIC C001.02.000.hex", "PIC_FIRMWARE", "C001.02.000"},
                 {"DIGIN DSP D001.00.007.hex", "DSP_FIRMWARE", "D001.00.007"},
                 {"DIGIN XMOS X001.00.003.hex", "XMOS_FIRMWARE", "X001.00.003"}};
  std::vector<std::string> files;
  for (const auto& image : kImages)
    files.push_back(Files.Write(image.File, HexText(ImageRuns(image.Version[0]))));
  for (int round = 0; round < 5; ++round) {
    const std::string data = (Data.Path() / ("round" + std::to_string(round))).string();
    std::vector<std::unique_ptr<TChildProcess>> imports;
    for (const std::string& file : files)
      imports.push_back(std::make_unique<TChildProcess>(std::vector<std::string>{
          kCliPath, "--simulate=rundamer", "--quick-waits", "--server", "https://127.0.0.1:9/",
          "--data-dir", data, "--json", "import", file, "--", "--instant"}));
    for (auto& import : imports) {
      const TChildRun run = import->Finish();
      ASSERT_EQ(run.Exit, 0) << run.Err;
      EXPECT_NE(Parsed(run)["message"].get<std::string>().find("imported"), std::string::npos);
    }
    TIniFile index(data + "/Selvaron/Rundamer/DigIn/" + kIndexFileName);
    ASSERT_TRUE(index.Load());
    for (const auto& image : kImages)
      EXPECT_EQ(index.ReadString(image.Section, "Version", ""), image.Version)
          << "round " << round << ", " << image.Section;
  }
}

class CliModuleLockTest : public CliTest {
 protected:
  void SetUp() override {
    TChildOptions quiet;
    quiet.Out = quiet.Err = TChildOutput::Discard;
    Sim = std::make_unique<TChildProcess>(
        std::vector<std::string>{kSimPath, "--socket", Socket, "--stay", "--connect-timeout-ms",
                                 "0", "--instant", "--serial", "DGN10002"},
        quiet);
    ASSERT_GT(Sim->Pid(), 0);
    WriteDatabase(TOffer{}, "Pelto");
  }

  TChildRun Status() {
    return RunChild({kCliPath, "--device-socket", Socket, "--server", "https://127.0.0.1:9/",
                     "--data-dir", Data.Path().string(), "--json", "--serial", "DGN10002",
                     "status"});
  }

  const std::string Socket = (Files.Path() / "hid.sock").string();
  std::unique_ptr<TChildProcess> Sim;
};

// The test holds the module's lock as another program would: digin-cli names it and its
// process, ends with module-busy, and takes the module once the lock is let go.
TEST_F(CliModuleLockTest, AModuleHeldElsewhereIsBusyUntilLetGo) {
  SetLockProgramName("digin-programmer");
  {
    const TModuleLockResult held = TakeModuleLock("DGN10002", HidSocketLockScope(Socket));
    ASSERT_TRUE(held.Lock) << held.Error;
    const TChildRun busy = Status();
    EXPECT_EQ(busy.Exit, 17) << busy.Err;
    const std::string expected = "the module DGN10002 is in use by digin-programmer (process " +
                                 std::to_string(::getpid()) + ")";
    const TJson json = Parsed(busy);
    EXPECT_EQ(json["exit"], "module-busy");
    EXPECT_EQ(json["error"], expected);
    EXPECT_NE(busy.Err.find(expected), std::string::npos) << busy.Err;
    // Nothing was asked of the module: no version was read.
    EXPECT_EQ(busy.Err.find("connected"), std::string::npos) << busy.Err;
  }
  const TChildRun free = Status();
  EXPECT_EQ(free.Exit, 0) << free.Err;
}

}  // namespace
}  // namespace digin::test
