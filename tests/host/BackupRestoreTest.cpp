// The backup that the host's update run makes before its first erase and the restore of it,
// against the simulated module and without a window: a run that fails in the DSP sequence is undone
// by the restore in every memory and the version area; a backup that fails half-way stops the run
// before anything is erased; a backup file changed since is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "HostRunFixture.h"
#include "platform/FileWrite.h"
#include "support/DiagnosticCapture.h"
#include "update/ModuleBackup.h"

namespace digin::test {
namespace {

constexpr bool kC = false;  // memory selectors
constexpr bool kF = true;

// Every memory of the module as bytes: the controller's flash, the firmware flash and the
// version area.
struct TModuleMemories {
  std::vector<std::uint8_t> Controller, Flash, VersionArea;
  bool operator==(const TModuleMemories&) const = default;
};

class BackupRestoreTest : public HostRunTest {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    Timing.Usb.MemoryCommandMsec = 150;  // the silent command of a fault ends soon
    Start();
    WriteDatabase(NewOffer(), SmallImages());
    Plug(OldModule());
    // Small ranges keep the suite fast; each still covers what the module holds and what
    // the images write.
    TBackupSettings backup;
    backup.Enabled = true;
    backup.Ranges = {TImageRange{'C', 0x1000, 0x2FFF}, TImageRange{'D', 0x10000, 0x10FFF},
                     TImageRange{'X', 0x0000, 0x0FFF}};
    Host->SetBackupSettings(backup);
  }
  // A run of the controller, the DSP and XMOS, as the operator chose them.
  void RunChosen() {
    RunUpdate(Job({TImageTarget::Controller, TImageTarget::Dsp, TImageTarget::Xmos}));
  }
  std::string Verdict() const { return VerdictText(*Host->LastOutcome()); }

  // What the module holds before the run: images of its own in every backed-up range, so that
  // a restore has something to put back (the bootloader's page below 0x1000 is never touched).
  static TSimModuleConfig OldModule() {
    TSimModuleConfig config = Module();
    config.Images = {
        {TSimMemoryKind::smController,
         {{0x0000, Pattern(0x40, 0x0B)},
          {0x1000, SignedPage(0x80, 0x71)},
          {0x1F00, Pattern(0x100, 0x72)}}},
        {TSimMemoryKind::smFirmwareFlash,
         {{0x0000, Pattern(0x90, 0x73)},
          {0x10000, Pattern(0x200, 0x74)},
          {0x10F00, Pattern(0x100, 0x75)}}},
    };
    return config;
  }

  TModuleMemories Memories() {
    return {Sim().Peek(kC, 0, 0x10000), Sim().Peek(kF, 0, 0x80000),
            Sim().Peek(kC, kVersionAreaBase, kVersionAreaSize)};
  }
  std::vector<std::string> Backups() { return ListBackups(Host->DataFolder(), "DGN20001"); }
};

TEST_F(BackupRestoreTest, RestoreAfterAFailedDspSequenceGivesBackEveryMemory) {
  const TModuleMemories before = Memories();
  Library->Fault = Silent(At(dcWriteMemory, 0x10030, kF));
  RunChosen();
  ASSERT_EQ(Host->Engine().FLastUpdateResult, ufProgram);
  ASSERT_NE(Memories(), before);  // the controller is new, the DSP half-written
  AwaitVersionLoad();
  const std::string folder = Host->LastBackupFolder();
  ASSERT_EQ(Backups(), std::vector<std::string>{folder});
  Library->Fault.reset();

  LinesAtClick = Lines().size();
  std::string error;
  ASSERT_TRUE(Host->RestoreBackup(folder, error)) << error;
  EXPECT_TRUE(Memories() == before);
  AwaitVersionLoad();
  EXPECT_EQ(Host->Engine().FDevicePicUpdateInfo.VersionStr(), "C001.00.000");
  EXPECT_EQ(Host->Engine().FDeviceDspUpdateInfo.VersionStr(), "D001.00.000");
}

// A module that sends a status report of its own every hundred commands or so: the run goes
// through, and its backup holds what the module held byte for byte, so that a restore of it
// gives every memory back.
TEST_F(BackupRestoreTest, StrayStatusReportsLeaveTheBackupWhole) {
  TDiagnosticCapture diagnostics;
  const TModuleMemories before = Memories();
  Sim().Faults().StrayStatusEvery = 97;
  RunChosen();
  ASSERT_EQ(Verdict().rfind("The update completed successfully", 0), 0u) << Verdict();
  EXPECT_GE(diagnostics.Lines().size(), 3u);  // strays came during the backup's reads
  AwaitVersionLoad();
  const std::string folder = Host->LastBackupFolder();
  ASSERT_EQ(Backups(), std::vector<std::string>{folder});

  Sim().Faults() = {};
  LinesAtClick = Lines().size();
  std::string error;
  ASSERT_TRUE(Host->RestoreBackup(folder, error)) << error;
  EXPECT_TRUE(Memories() == before);
}

// A restore keeps to its module as an update does: another module that comes back after the
// controller's restart ends it, and receives nothing that changes it.
TEST_F(BackupRestoreTest, ARestoreEndsWhenAnotherModuleComesBack) {
  RunChosen();
  ASSERT_EQ(Host->Engine().FLastUpdateResult, ufNoFailure);
  AwaitVersionLoad();
  const std::string folder = Host->LastBackupFolder();

  TSimModuleConfig other = Module();
  other.SerialNumber = "DGN20009";
  Library->Fault = Unplugged(At(dcResetDevice));
  const std::size_t sentBefore = Library->Sent.size();
  bool swapped = false;
  Recorder.OnEvent = [&] {
    if (swapped || Library->FaultHit <= sentBefore || Host->DeviceAttached()) return;
    swapped = true;
    Library->PlugAnother(other);
  };
  std::string error;
  EXPECT_FALSE(Host->RestoreBackup(folder, error));
  Recorder.OnEvent = nullptr;
  ASSERT_TRUE(swapped);
  EXPECT_EQ(error, "the restore failed: another module came back");
  ASSERT_TRUE(Host->LastOutcome());
  const TUpdateOutcome& outcome = *Host->LastOutcome();
  EXPECT_EQ(outcome.Code, ufOtherModule);
  EXPECT_EQ(outcome.OtherSerial, "DGN20009");
  EXPECT_EQ(outcome.Processor(TImageTarget::Controller).State, TProcessorState::Updated);
  EXPECT_EQ(outcome.Processor(TImageTarget::Dsp).State, TProcessorState::Chosen);
  for (std::size_t i = Library->FaultHit; i < Library->Sent.size(); ++i) {
    const std::uint8_t code = Library->Sent[i].Code();
    EXPECT_TRUE(code == dcDeviceInfo || code == dcReadMemory || code == dcPwmdacRelay)
        << "code " << int(code);
    if (code == dcPwmdacRelay) {
      EXPECT_TRUE(Library->Sent[i].SubCommand() == psQuery ||
                  Library->Sent[i].SubCommand() == psFrontTransmission);
    }
  }
}

TEST_F(BackupRestoreTest, ABackupThatFailsHalfWayLeavesTheModuleUntouched) {
  // A read that goes unanswered blames the module; a full disk names the disk and the file.
  struct TCase {
    const char* Name;
    bool FullDisk;
    std::string Verdict;
  };
  const TCase cases[] = {
      {"a read unanswered", false, "Backup before the update FAILED: the DSP could not be read"},
      {"a full disk", true,
       "Backup before the update FAILED: the controller could not be backed up: the disk is "
       "full: cannot write \""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TModuleMemories before = Memories();
    if (!c.FullDisk) Library->Fault = Silent(At(dcReadMemory, 0x10060, kF));
    std::optional<TScopedDiskRoom> room;
    if (c.FullDisk) room.emplace(0);
    RunChosen();
    room.reset();
    Library->Fault = {};
    EXPECT_EQ(Host->Engine().FLastUpdateResult, ufBackup);
    EXPECT_TRUE(SentSinceClick(dcWriteMemory).empty());
    EXPECT_TRUE(SentSinceClick(dcEraseApplication).empty());
    EXPECT_TRUE(SentSinceClick(dcEraseFlashRegion).empty());
    EXPECT_TRUE(Memories() == before);
    EXPECT_NE(Verdict().find(c.Verdict), std::string::npos) << Verdict();
    if (c.FullDisk) {
      EXPECT_NE(Verdict().find("controller.hex\": make room on that disk and update again"),
                std::string::npos)
          << Verdict();
      EXPECT_EQ(Verdict().find("could not be read"), std::string::npos) << Verdict();
    }
    // Nothing half-written is left behind, and nothing names it a backup.
    EXPECT_TRUE(Backups().empty());
    EXPECT_TRUE(std::filesystem::is_empty(BackupsFolder(Host->DataFolder()) + "DGN20001"));
  }
}

TEST_F(BackupRestoreTest, AFileThatNoLongerMatchesItsChecksumIsRefused) {
  RunChosen();
  ASSERT_EQ(Host->Engine().FLastUpdateResult, ufNoFailure);
  AwaitVersionLoad();
  const std::string folder = Host->LastBackupFolder();
  {
    // One data digit changed: the file still reads as HEX, only its checksum tells.
    std::fstream file(folder + "dsp.hex", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(30);
    file.put('0');
  }
  const std::size_t sent = Library->Sent.size();
  std::string error;
  EXPECT_FALSE(Host->RestoreBackup(folder, error));
  EXPECT_EQ(error,
            "\"dsp.hex\" does not match its SHA-256 in the manifest: the backup was changed or "
            "damaged");
  EXPECT_EQ(Library->Sent.size(), sent);  // nothing said to the module
  EXPECT_EQ(Host->Engine().FLastUpdateResult, ufNoFailure);
}

// A file of a backup is read only as the regular file of the size its range allows: a link
// (to a device that never ends, or to a file elsewhere) or a pipe is refused at once, and
// nothing is said to the module.
TEST_F(BackupRestoreTest, AFileOfTheBackupThatIsNoPlainFileIsRefused) {
  namespace fs = std::filesystem;
  RunChosen();
  ASSERT_EQ(Host->Engine().FLastUpdateResult, ufNoFailure);
  AwaitVersionLoad();
  const std::string folder = Host->LastBackupFolder();
  const std::string area = folder + kVersionAreaFileName;
  const std::string dsp = folder + "dsp.hex";
  const std::string keptArea = folder + "../area-copy.bin";
  const std::string keptDsp = folder + "../dsp-copy.hex";
  fs::copy_file(area, keptArea);
  fs::copy_file(dsp, keptDsp);
  const auto linkTo = [](const std::string& target) {
    return [target](const std::string& file) {
      fs::remove(file);
      fs::create_symlink(target, file);
    };
  };
  struct TCase {
    const char* Name;
    std::string File;
    std::function<void(const std::string&)> Spoil;
    std::string Error;
  };
  const TCase cases[] = {
      {"version area linked to /dev/zero", area, linkTo("/dev/zero"),
       "\"version-area.bin\" of the backup is not a regular file"},
      {"version area a pipe", area,
       [](const std::string& file) {
         fs::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       "\"version-area.bin\" of the backup is not a regular file"},
      {"image linked to a copy of itself", dsp, linkTo(keptDsp),
       "\"dsp.hex\" of the backup is not a regular file"},
      {"version area grown", area,
       [](const std::string& file) { std::ofstream(file, std::ios::app) << "more"; },
       "\"version-area.bin\" of the backup is larger than its range allows"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const auto& [file, kept] : {std::pair(area, keptArea), std::pair(dsp, keptDsp)}) {
      fs::remove(file);
      fs::copy_file(kept, file);
    }
    c.Spoil(c.File);
    const std::size_t sent = Library->Sent.size();
    std::string error;
    EXPECT_FALSE(Host->RestoreBackup(folder, error));
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(Library->Sent.size(), sent);
  }
}

// A module whose serial number has blanks and control characters is backed up and restored
// all the same: the manifest and the comparison take the serial number in one form.
TEST_F(BackupRestoreTest, AModuleWithAnOddSerialNumberIsRestored) {
  TSimModuleConfig odd = OldModule();
  odd.SerialNumber = "DGN2 \x1b]0;x\x07 001\r\n ";
  Plug(odd);
  EXPECT_EQ(Host->AttachedSerial(), "DGN2 ?]0;x? 001?? ");
  RunChosen();
  ASSERT_EQ(Host->Engine().FLastUpdateResult, ufNoFailure);
  AwaitVersionLoad();
  const std::string folder = Host->LastBackupFolder();
  ASSERT_FALSE(folder.empty());
  std::string error;
  EXPECT_TRUE(Host->RestoreBackup(folder, error)) << error;
}

TEST_F(BackupRestoreTest, AnotherModulesBackupIsRefused) {
  RunChosen();
  ASSERT_EQ(Host->Engine().FLastUpdateResult, ufNoFailure);
  AwaitVersionLoad();
  const std::string folder = Host->LastBackupFolder();
  Plug(Module("DGN20002"));
  const std::size_t sent = Library->Sent.size();
  std::string error;
  EXPECT_FALSE(Host->RestoreBackup(folder, error));
  EXPECT_EQ(error, "the backup is of module DGN20001, not of the attached DGN20002");
  EXPECT_EQ(Library->Sent.size(), sent);
}

// What was checked is what is written: a version area (and an image) swapped for other bytes
// once the restore has begun reaches the module not at all; it gets the checked bytes.
TEST_F(BackupRestoreTest, FilesSwappedDuringARestoreAreNotWhatIsWritten) {
  const TModuleMemories before = Memories();
  Library->Fault = Silent(At(dcWriteMemory, 0x10030, kF));
  RunChosen();
  ASSERT_EQ(Host->Engine().FLastUpdateResult, ufProgram);
  AwaitVersionLoad();
  Library->Fault.reset();
  const std::string folder = Host->LastBackupFolder();
  bool swapped = false;
  Recorder.OnEvent = [&] {
    if (swapped || !Host->Engine().FUpdateActive) return;
    swapped = true;
    std::ofstream(folder + kVersionAreaFileName, std::ios::binary | std::ios::trunc)
        << std::string(0xD1, '\x5A');
    std::ofstream(folder + "dsp.hex", std::ios::trunc) << ":0400000001020304F2\n:00000001FF\n";
  };
  std::string error;
  EXPECT_TRUE(Host->RestoreBackup(folder, error)) << error;
  Recorder.OnEvent = nullptr;
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(Memories() == before);
}

// Another folder's backup is whatever its owner put there: without super-user mode it is
// refused before the module hears anything; in super-user mode it is restored.
TEST_F(BackupRestoreTest, ABackupFromOutsideTheModulesFolderNeedsSuperUserMode) {
  namespace fs = std::filesystem;
  RunChosen();
  ASSERT_EQ(Host->Engine().FLastUpdateResult, ufNoFailure);
  AwaitVersionLoad();
  const fs::path elsewhere = fs::path(Host->DataFolder()) / "elsewhere" / "20260101-000000-000";
  fs::create_directories(elsewhere.parent_path());
  fs::copy(fs::path(Host->LastBackupFolder()).parent_path(), elsewhere);
  const std::string link = BackupsFolder(Host->DataFolder()) + "DGN20001/20260102-000000-000";
  fs::create_directory_symlink(elsewhere, link);
  Host->SetSuperUserMode(false);  // the run needed it; the operator leaves it
  for (const std::string& folder : {elsewhere.string() + "/", link + "/"}) {
    SCOPED_TRACE(folder);
    const std::size_t sent = Library->Sent.size();
    std::string error;
    EXPECT_FALSE(Host->RestoreBackup(folder, error));
    EXPECT_NE(error.find("restoring from elsewhere needs super-user mode"), std::string::npos)
        << error;
    EXPECT_EQ(Library->Sent.size(), sent);
  }
  Host->SetSuperUserMode(true);
  std::string error;
  EXPECT_TRUE(Host->RestoreBackup(elsewhere.string(), error)) << error;
}

TEST_F(BackupRestoreTest, OnlyTheNewestBackupsOfAModuleAreKept) {
  TBackupSettings backup = Host->BackupSettings();
  backup.Keep = 2;
  Host->SetBackupSettings(backup);
  std::vector<std::string> made;
  for (int run = 0; run < 3; ++run) {
    RunChosen();
    ASSERT_EQ(Host->Engine().FLastUpdateResult, ufNoFailure);
    AwaitVersionLoad();
    made.push_back(Host->LastBackupFolder());
  }
  EXPECT_EQ(Backups(), (std::vector<std::string>{made[1], made[2]}));
}

}  // namespace
}  // namespace digin::test
