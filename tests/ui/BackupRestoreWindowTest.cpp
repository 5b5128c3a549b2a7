// The restore of a backup from the window: afterwards it shows the versions the module holds
// again, and the super-user word is what lets it restore a backup from another folder. The
// backup and the restore themselves are the host's (tests/host/BackupRestoreTest).
#include <gtest/gtest.h>

#include <filesystem>

#include "UpdateRunFixture.h"
#include "update/ModuleBackup.h"

namespace digin::test {
namespace {

class BackupRestoreWindowTest : public UpdateRunTest {
 protected:
  void SetUp() override {
    UpdateRunTest::SetUp();
    Timing.Usb.MemoryCommandMsec = 150;  // the silent command of a fault ends soon
    StartForUpdate();
    WriteDatabase(NewOffer(), SmallImages());
    TSimModuleConfig config = Module();
    config.Images = {{TSimMemoryKind::smController, {{0x1000, SignedPage(0x80, 0x71)}}}};
    Plug(config);
    TBackupSettings backup;
    backup.Enabled = true;
    backup.Ranges = {TImageRange{'C', 0x1000, 0x1FFF}, TImageRange{'D', 0x10000, 0x10FFF},
                     TImageRange{'X', 0x0000, 0x0FFF}};
    Form->SetBackupSettings(backup);
    Choose(true, true, true);
  }
};

TEST_F(BackupRestoreWindowTest, AfterARestoreTheWindowShowsTheVersionsTheModuleHoldsAgain) {
  Library->Fault = Silent(At(dcWriteMemory, 0x10030, kFlash));
  RunUpdate();
  ASSERT_EQ(Form->Engine().FLastUpdateResult, ufProgram);
  AwaitVersionLoad();
  ASSERT_EQ(Form->LblAttachedController.Text(), "C002.01.000");
  Library->Fault.reset();

  LinesAtClick = Lines().size();
  std::string error;
  ASSERT_TRUE(Form->RestoreBackup(Form->LastBackupFolder(), error)) << error;
  AwaitVersionLoad();
  EXPECT_EQ(Form->LblAttachedController.Text(), "C001.00.000");
  EXPECT_EQ(Form->LblAttachedDSP.Text(), "D001.00.000");
}

TEST_F(BackupRestoreWindowTest, TheSuperUserWordLetsTheWindowRestoreFromAnotherFolder) {
  namespace fs = std::filesystem;
  RunUpdate();
  ASSERT_EQ(Form->Engine().FLastUpdateResult, ufNoFailure);
  AwaitVersionLoad();
  const fs::path elsewhere = fs::path(Form->DataFolder()) / "elsewhere" / "20260101-000000-000";
  fs::create_directories(elsewhere.parent_path());
  fs::copy(fs::path(Form->LastBackupFolder()).parent_path(), elsewhere);
  Form->CheckSuperUserWord("super");  // the run needed it; the operator leaves it
  ASSERT_FALSE(Form->SuperUserMode());
  std::string error;
  EXPECT_FALSE(Form->RestoreBackup(elsewhere.string(), error));
  EXPECT_NE(error.find("restoring from elsewhere needs super-user mode"), std::string::npos)
      << error;
  Form->CheckSuperUserWord("super");
  ASSERT_TRUE(Form->SuperUserMode());
  EXPECT_TRUE(Form->RestoreBackup(elsewhere.string(), error)) << error;
}

}  // namespace
}  // namespace digin::test
