// The host's events as a front end hears them: attach and detach, the log's lines in order,
// the version load and its long operation, the progress of a run by processor, and the run's
// outcome on the end of its operation.
#include <gtest/gtest.h>

#include <algorithm>

#include "WindowFixture.h"

namespace digin::test {
namespace {

struct TRecordingObserver : THostObserver {
  std::vector<std::string> Events;
  std::vector<std::string> Log;
  int Operations = 0;
  std::vector<THostProgress> Progresses;
  void LogLine(const std::string& Text) override { Log.push_back(Text); }
  void Attached(const std::string&, const std::string& Serial) override {
    Events.push_back("attached " + Serial);
  }
  void Detached() override { Events.push_back("detached"); }
  void VersionsLoaded(bool Read) override {
    Events.push_back(Read ? "versions loaded" : "versions not loaded");
  }
  void OperationBegan(TLongOperationKind) override { ++Operations; }
  void OperationEnded(TLongOperationKind, const TUpdateOutcome*) override { --Operations; }
  void Progress(const THostProgress& Progress) override { Progresses.push_back(Progress); }
};

// Each ended operation: its kind and what its outcome says ("-" without one).
struct TEndRecorder : THostObserver {
  std::vector<std::string> Ends;
  void OperationEnded(TLongOperationKind Kind, const TUpdateOutcome* Outcome) override {
    Ends.push_back(std::to_string(static_cast<int>(Kind)) + " " +
                   (Outcome ? UpdateResultText(Outcome->Code) + " " + Outcome->Serial : "-"));
  }
};

TEST_F(WindowTest, TheEndOfARunOrRestoreCarriesItsOutcome) {
  Start({"DELAY", "0"});  // no pause before each of the export's many reads
  TEndRecorder ends;
  Form->AddObserver(ends);
  const std::string run = std::to_string(static_cast<int>(TLongOperationKind::UpdateRun));
  // A restore refused before it began has none, nor has an operation of another kind.
  Plug();
  ends.Ends.clear();
  std::string error;
  EXPECT_FALSE(Form->RestoreBackup((Documents.Path() / "elsewhere").string(), error));
  Display.SaveFile = (Documents.Path() / "image.hex").string();
  ASSERT_TRUE(Form->miExportControllerFirmware.Click());
  const std::string exported = std::to_string(static_cast<int>(TLongOperationKind::Export));
  EXPECT_EQ(ends.Ends, (std::vector<std::string>{run + " -", exported + " -"}));

  // A run with no module: its outcome is the one the run returned.
  Library->Unplug();
  ASSERT_TRUE(PumpUntil([&] { return !Form->DeviceAttached(); }, 5000));
  Settle();
  ends.Ends.clear();
  const TUpdateOutcome outcome = Form->UpdateModule(Form->TakeUpdateChoices());
  EXPECT_EQ(outcome.Code, ufDownload);
  EXPECT_EQ(ends.Ends, (std::vector<std::string>{run + " " + UpdateResultText(ufDownload) + " "}));
  Form->RemoveObserver(ends);
}

TEST_F(WindowTest, TheHostTellsItsObserversWhatHappens) {
  WriteLocalIndex(TOffer{});
  Start({"DELAY", "0"});  // no pause before each of the export's many reads
  TRecordingObserver observer;
  Form->AddObserver(observer);
  Plug();
  EXPECT_EQ(observer.Events, (std::vector<std::string>{"attached DGN20001", "versions loaded"}));
  // Every log line, as the log view holds it, and no operation left open.
  const std::vector<std::string>& lines = Form->mmLog.Lines();
  ASSERT_LE(observer.Log.size(), lines.size());
  EXPECT_TRUE(std::equal(observer.Log.begin(), observer.Log.end(),
                         lines.end() - static_cast<std::ptrdiff_t>(observer.Log.size())));
  EXPECT_EQ(observer.Operations, 0);

  // An export reports its progress on the controller's row, in its own range.
  Display.SaveFile = (Documents.Path() / "image.hex").string();
  ASSERT_TRUE(Form->miExportControllerFirmware.Click());
  ASSERT_FALSE(observer.Progresses.empty());
  bool rangeSeen = false;
  for (const THostProgress& p : observer.Progresses) {
    EXPECT_EQ(p.Processor, TImageTarget::Controller);
    rangeSeen |= p.Shown && p.Max == Facts(TImageTarget::Controller).BackupRange.Last;
  }
  EXPECT_TRUE(rangeSeen);
  EXPECT_FALSE(observer.Progresses.back().Shown);
  // ... as its one named step, in bytes, to the range's end.
  const auto last = std::find_if(observer.Progresses.rbegin(), observer.Progresses.rend(),
                                 [](const THostProgress& p) { return p.Step.has_value(); });
  ASSERT_NE(last, observer.Progresses.rend());
  const TAddressRange range = Facts(TImageTarget::Controller).BackupRange;
  EXPECT_EQ(last->Step->Phase, TProgressPhase::Export);
  EXPECT_EQ(last->Step->Unit, TProgressUnit::Bytes);
  EXPECT_EQ(last->Step->Done, std::int64_t{range.Last - range.First + 1});
  EXPECT_EQ(last->Step->Done, last->Step->Total);
  EXPECT_EQ(last->Step->Step, 1u);
  EXPECT_EQ(last->Step->Steps, 1u);
  EXPECT_EQ(observer.Operations, 0);

  Library->Unplug();
  ASSERT_TRUE(PumpUntil([&] { return !Form->DeviceAttached(); }, 5000));
  EXPECT_EQ(observer.Events.back(), "detached");
  Form->RemoveObserver(observer);
}

}  // namespace
}  // namespace digin::test
