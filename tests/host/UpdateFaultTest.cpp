// The fault matrix through the module host alone: every run fails; what was done before the
// fault is new and whole, the interrupted processor's record reads erased (or unchanged when the
// fault came before its erase), nothing after it is touched. A second run without the fault
// brings the module to the new versions. Reports out of turn leave a run as an undisturbed one.
// The window and digin-cli present the same rows' outcomes (tests/ui/UpdateFaultVerdictTest).
#include <gtest/gtest.h>

#include "HostRunFixture.h"
#include "RunFaultTable.h"

namespace digin::test {
namespace {

class UpdateFaultBase : public HostRunTest {
 protected:
  void SetUp() override {
    HostRunTest::SetUp();
    UseFaultTiming(Timing);
  }
};

class UpdateFaultTest : public UpdateFaultBase, public ::testing::WithParamInterface<TRunFault> {};

TEST_P(UpdateFaultTest, FailsAndLeavesEachProcessorAsFarAsItGot) {
  const TRunFault& c = GetParam();
  const TOffer offer = NewOffer();
  const TOffer before;  // the simulated module's starting versions
  WriteDatabase(offer, SmallImages());
  Start();
  Plug(FaultyModule(c, Module()));
  SpoilImageFile(c.File, DatabaseFolder(), offer);
  Library->Fault = c.Fault;
  const TUpdateOutcome outcome = RunUpdate(AllProcessors());

  // The failure text, then the result text, whose last line names the failure.
  EXPECT_FALSE(outcome.Succeeded);
  const std::string text = VerdictText(outcome);
  EXPECT_EQ(text.substr(0, text.find('\r') + 1), "The update FAILED. Check log!\r");
  EXPECT_EQ(text.substr(text.rfind('\r') + 1), c.ResultLine);
  EXPECT_TRUE(
      EndsWith(c.ResultLine, c.ResultLine == kTimeout ? kTimeout : UpdateResultText(outcome.Code)));
  EXPECT_EQ(RunLines().back(), "Update failed");
  if (c.Fault) {
    EXPECT_NE(Library->FaultHit, 0u) << "the fault's report was never sent";
  }
  // The operation's end tells front ends the outcome the service returned; the host keeps it.
  ASSERT_TRUE(Recorder.Outcome);
  EXPECT_EQ(VerdictText(*Recorder.Outcome), text);
  ASSERT_TRUE(Host->LastOutcome());
  EXPECT_EQ(VerdictText(*Host->LastOutcome()), text);
  if (c.Fault && (c.Fault->Kind == TFaultKind::NoAnswer || c.Fault->Kind == TFaultKind::Late)) {
    // The unanswered command, with its address or the board's sub-command.
    ASSERT_TRUE(outcome.Detail.Command) << FailureDetailText(outcome.Detail);
    EXPECT_EQ(outcome.Detail.Command->Code, c.Fault->Match.Code);
    const std::uint8_t code = c.Fault->Match.Code;
    if (c.Fault->Match.Address && (code == dcWriteMemory || code == dcReadMemory)) {
      EXPECT_EQ(outcome.Detail.Command->Address, c.Fault->Match.Address);
    }
    if (c.Fault->Match.SubCommand) {
      EXPECT_EQ(outcome.Detail.Command->SubCommand, c.Fault->Match.SubCommand);
    }
  }
  if (c.Fault && c.Fault->Kind == TFaultKind::CorruptRead &&
      EndsWith(c.ResultLine, "verify failure")) {
    EXPECT_EQ(outcome.Detail.MismatchAddress, c.Fault->Corrupt.Address);
  }
  if (const TSequenceEnd* end = SequenceEndOf(c.Name)) {
    // The sequence ended where its fault struck: its code, its last lines in a row, and
    // nothing sent after the faulted report but the run's restart into the application.
    EXPECT_EQ(outcome.Code, end->Code);
    EXPECT_EQ(Host->Engine().FLastUpdateResult, end->Code);
    const std::vector<std::string> lines = RunLines();
    EXPECT_NE(std::search(lines.begin(), lines.end(), end->Lines.begin(), end->Lines.end()),
              lines.end())
        << testing::PrintToString(lines);
    for (std::size_t i = Library->FaultHit; i < Library->Sent.size(); ++i) {
      EXPECT_EQ(Library->Sent[i].Code(), dcResetDevice) << "report " << i;
    }
    EXPECT_FALSE(Host->Progress().Shown);
  }
  if (c.File == TFileFault::Damaged) {
    EXPECT_EQ(outcome.Detail.File, ImageName(offer.Xmos, "DIGIN XMOS"));
    EXPECT_EQ(outcome.Detail.Line, 2u);
    // File and line once: the reason says only what is wrong with the line.
    EXPECT_EQ(FailureDetailText(outcome.Detail),
              ImageName(offer.Xmos, "DIGIN XMOS") +
                  " line 2; damaged record (wrong checksum, cut short or too long)");
  }
  if (c.File != TFileFault::None) {
    EXPECT_EQ(Library->Sent.size(), SentAtClick);  // nothing reached the module
    EXPECT_EQ(Host->Engine().FLastUpdateResult,
              c.File == TFileFault::Missing ? ufDownload : ufImageCheck);
    const std::string file = c.File == TFileFault::Missing ? "The DSP firmware cannot be used: "
                                                           : "The XMOS firmware cannot be used: ";
    const std::vector<std::string> lines = RunLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(file, 0) == 0; }),
              1);
  }

  // Done before the fault: new and whole; the interrupted target as far as it got; after it,
  // nothing touched.
  for (const TTarget target : kTargets) {
    SCOPED_TRACE(static_cast<int>(target));
    if (target < c.Interrupted) {
      EXPECT_EQ(RecordNow(Sim(), target), RecordFor(target, offer));
      EXPECT_TRUE(Holds(Sim(), target));
    } else if (target == c.Interrupted && c.Left != TLeft::Unchanged) {
      EXPECT_EQ(RecordNow(Sim(), target), ErasedFor(target, c.Left));
    } else {
      EXPECT_EQ(RecordNow(Sim(), target), RecordFor(target, before));
    }
  }
  if (!c.Recover) return;

  // The same run again, without the fault.
  AwaitVersionLoad();
  if (c.Name == "ControllerProgramNoAnswer") {
    ASSERT_TRUE(Sim().BootloaderRunning());
    ASSERT_FALSE(Sim().ApplicationPresent());
    EXPECT_TRUE(PumpUntil([&] { return Host->BootloaderAttached(); }, 5000));
    Settle();
  }
  Library->Fault.reset();
  Sim().Faults() = {};
  WriteDatabase(offer, SmallImages());
  if (Sim().Unplugged()) {
    const std::size_t lines = Lines().size();
    Library->Replug();
    ASSERT_TRUE(PumpUntil(
        [&] { return LoadsFrom(Lines(), lines) > 0 && !Host->LongOperationRunning(); }, 10000));
    Settle();
  }
  const TUpdateOutcome again = RunUpdate(AllProcessors());
  EXPECT_TRUE(again.Succeeded);
  EXPECT_TRUE(VerdictText(again).starts_with(kSuccessText));
  EXPECT_EQ(RunLines().back(), "Update completed successfully");
  for (const TTarget target : kTargets) {
    SCOPED_TRACE(static_cast<int>(target));
    EXPECT_EQ(RecordNow(Sim(), target), RecordFor(target, offer));
    EXPECT_TRUE(Holds(Sim(), target));
  }
  EXPECT_TRUE(Sim().ApplicationPresent());
  EXPECT_FALSE(Sim().BootloaderRunning());
}

class UpdateOutOfTurnTest : public UpdateFaultBase,
                            public ::testing::WithParamInterface<TOutOfTurnRow> {
 protected:
  // Every memory a backup holds, as bytes: the controller's flash, the firmware flash, the
  // version area.
  std::vector<std::uint8_t> Memories() {
    std::vector<std::uint8_t> all = Sim().Peek(kC, 0, 0x10000);
    for (const auto& part :
         {Sim().Peek(kF, 0, 0x80000), Sim().Peek(kC, kVersionAreaBase, kVersionAreaSize)}) {
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }
};

TEST_P(UpdateOutOfTurnTest, EndsAsAnUndisturbedRunWould) {
  const TOutOfTurnRow& c = GetParam();
  const TOffer offer = NewOffer();
  WriteDatabase(offer, SmallImages());
  Start();
  TSimModuleConfig config = Module();
  config.Images = {{TSimMemoryKind::smController, {{0x1000, SignedPage(0x80, 0x71)}}},
                   {TSimMemoryKind::smFirmwareFlash,
                    {{0x0000, Pattern(0x90, 0x73)}, {0x10000, Pattern(0x200, 0x74)}}}};
  Plug(config);
  TBackupSettings backup;
  backup.Enabled = true;
  backup.Ranges = {TImageRange{'C', 0x1000, 0x2FFF}, TImageRange{'D', 0x10000, 0x107FF},
                   TImageRange{'X', 0x0000, 0x07FF}};
  Host->SetBackupSettings(backup);
  const std::vector<std::uint8_t> before = Memories();
  Library->Fault = c.Fault;
  const TUpdateOutcome outcome = RunUpdate(AllProcessors());

  EXPECT_TRUE(outcome.Succeeded);
  EXPECT_TRUE(VerdictText(outcome).starts_with(kSuccessText));
  EXPECT_EQ(RunLines().back(), "Update completed successfully");
  EXPECT_NE(Library->FaultHit, 0u) << "the fault's report was never sent";
  for (const TTarget target : kTargets) {
    SCOPED_TRACE(static_cast<int>(target));
    EXPECT_EQ(RecordNow(Sim(), target), RecordFor(target, offer));
    EXPECT_TRUE(Holds(Sim(), target));
  }
  // Nothing was sent twice: one report a command, as many as the undisturbed run sends.
  for (std::size_t i = SentAtClick + 1; i < Library->Sent.size(); ++i) {
    const TSentReport& r = Library->Sent[i];
    const TSentReport& p = Library->Sent[i - 1];
    if (r.Code() == dcReadMemory && p.Code() == dcReadMemory) {
      EXPECT_FALSE(r.Address() == p.Address() && r.FlashSelector() == p.FlashSelector())
          << "read at " << r.Address() << " sent twice";
    }
  }

  AwaitVersionLoad();
  Library->Fault.reset();
  Sim().Faults() = {};
  LinesAtClick = Lines().size();
  std::string error;
  ASSERT_TRUE(Host->RestoreBackup(Host->LastBackupFolder(), error)) << error;
  EXPECT_TRUE(Memories() == before) << "the backup differs from the module";
}

INSTANTIATE_TEST_SUITE_P(Steps, UpdateOutOfTurnTest, ::testing::ValuesIn(OutOfTurnTable()),
                         [](const auto& info) { return info.param.Name; });

TEST(UpdateFaultTableTest, EverySequenceEndNamesARowOfTheTable) {
  const std::vector<TRunFault> rows = FaultTable();
  for (const TSequenceEnd& end : kSequenceEnds) {
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const TRunFault& r) {
      return r.Name == end.Row;
    })) << end.Row;
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, UpdateFaultTest, ::testing::ValuesIn(FaultTable()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace digin::test
