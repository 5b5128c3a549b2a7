// The update history: what a run's record keeps of each processor, and the file it is appended
// to by several writers at once, after a crash cut its last line short, or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/FileWrite.h"
#include "support/TestKit.h"
#include "update/UpdateHistory.h"

namespace digin::test {
namespace {

namespace fs = std::filesystem;

// What a history that cannot be written says it takes: the computer's disk, not the module.
const std::string kDiskAdvice =
    " (this computer's disk, not the module: make room on it, or give the file back to your "
    "user; the run's verdict stands)";

// Outcomes and engine states are built by hand, turned into records, and checked either through
// one line of text or through a history file in a temporary folder. StartHistory takes the
// versions held before the run from the engine state, and HistoryRecordOf joins them with the
// outcome to give the before and after of a processor. The file tests append with AppendHistory
// and read back with ReadHistory, telling records apart by serial. Trouble with writing shows up
// as lines in the recording operator, so an empty Lines means that the append went through without
// complaint.
THistoryRecord RecordOf(const std::string& serial) {
  TEngineState state;
  state.FDevicePicUpdateInfo.SetVersion("C001.00.000");
  TUpdateOutcome outcome;
  outcome.Serial = serial;
  outcome.Succeeded = true;
  outcome.Processor(TImageTarget::Controller).State = TProcessorState::Updated;
  outcome.Processor(TImageTarget::Controller).Version = "C001.02.000";
  return HistoryRecordOf(outcome, THistoryKind::Update, TSelvaronDevice::mdPelto,
                         StartHistory(state));
}

TEST(UpdateHistory, ARecordKeepsEachProcessorsVersionsBeforeAndAfterAndTheFailure) {
  TEngineState state;
  state.FDevicePicUpdateInfo.SetVersion("C001.00.000");
  state.FDeviceDspUpdateInfo.SetVersion("D001.00.000");
  state.FDeviceXmosUpdateInfo.SetVersion("X001.00.000");
  state.FDevicePWMDACPicUpdateInfo.SetVersion("P001.00.000");
  // The Before column comes from this snapshot, since the outcome carries just the versions of the
  // images.
  const THistoryStart start = StartHistory(state);

  TUpdateOutcome outcome;
  outcome.Serial = "DGN20001";
  outcome.BackupFolder = "/data/Selvaron/backups/DGN20001/x/";
  outcome.Processor(TImageTarget::Controller).State = TProcessorState::Updated;
  outcome.Processor(TImageTarget::Controller).Version = "C001.02.000";
  outcome.Processor(TImageTarget::Xmos).State = TProcessorState::Chosen;
  // This version must not reach the record: the processor was chosen but not updated, so After
  // stays at the X001.00.000 it started with.
  outcome.Processor(TImageTarget::Xmos).Version = "X001.01.000";
  TFailureDetail detail;
  detail.MismatchAddress = 0x10020;
  detail.ModuleByte = 0xFF;
  detail.ImageByte = 0x33;
  outcome.Processor(TImageTarget::Dsp).Version = "D001.02.000";
  FailProcessor(outcome, TImageTarget::Dsp, ufVerify, TUpdateStep::Dsp, detail);

  const std::string line = HistoryLine(
      HistoryRecordOf(outcome, THistoryKind::Update, TSelvaronDevice::mdRundamer, start));
  // The line is the unit of the file, so a line feed inside a record would split it in two for the
  // reader.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const std::optional<THistoryRecord> read = ParseHistoryLine(line);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Kind, "update");
  EXPECT_EQ(read->Serial, "DGN20001");
  EXPECT_EQ(read->Model, "Rundamer");
  EXPECT_EQ(read->Verdict, "failed");
  EXPECT_EQ(read->Result, "verify");
  EXPECT_EQ(read->Step, "dsp");
  EXPECT_NE(read->Detail.find("0x010020"), std::string::npos) << read->Detail;
  EXPECT_EQ(read->BackupFolder, outcome.BackupFolder);
  // The clock's value can't be foreseen, so the length stands in for the form: 4 year digits, 10
  // digits for the other five fields and 6 separators, the final Z among them, make 20.
  EXPECT_EQ(read->Time.size(), 20u) << read->Time;  // 2026-12-16T10:35:56Z
  EXPECT_FALSE(read->ToolVersion.empty());

  // Untouched keeps its version, a failed one may hold part of an image: unknown. The PWM
  // DAC board's DSP, neither held nor chosen, is left out.
  struct TRow {
    const char* Name;
    const char* State;
    const char* Before;
    const char* After;
  };
  const TRow expected[] = {{"controller", "updated", "C001.00.000", "C001.02.000"},
                           {"dsp", "failed", "D001.00.000", ""},
                           {"xmos", "chosen", "X001.00.000", "X001.00.000"},
                           {"pwmdac-controller", "skipped", "P001.00.000", "P001.00.000"}};
  // This has to stop the test on a mismatch, because the loop below indexes Processors by the rows
  // of the table.
  ASSERT_EQ(read->Processors.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const THistoryProcessor& p = read->Processors[i];
    EXPECT_EQ(p.Name, expected[i].Name);
    EXPECT_EQ(p.State, expected[i].State) << p.Name;
    EXPECT_EQ(p.Before, expected[i].Before) << p.Name;
    EXPECT_EQ(p.After, expected[i].After) << p.Name;
  }
  EXPECT_EQ(read->Processors[1].Result, "verify");

  // The DSP's failure is still in the outcome, so this shows that a stop outranks a failure in the
  // verdict.
  outcome.Stopped = true;
  EXPECT_EQ(
      HistoryRecordOf(outcome, THistoryKind::Restore, TSelvaronDevice::mdPelto, start).Verdict,
      "stopped");
}

// A failure's detail is written as data, the same object for the run and its processor; a
// record written before, whose details were words, still reads and is given in the new form.
TEST(UpdateHistory, TheDetailIsAnObjectAndAnOldRecordsWordsStillRead) {
  TUpdateOutcome outcome;
  outcome.Serial = "DGN20001";
  TFailureDetail detail;
  detail.MismatchAddress = 0x10020;
  detail.ModuleByte = 0xFF;
  detail.ImageByte = 0x33;
  outcome.Processor(TImageTarget::Dsp).Version = "D001.02.000";
  FailProcessor(outcome, TImageTarget::Dsp, ufVerify, TUpdateStep::Dsp, detail);
  const nlohmann::json line = nlohmann::json::parse(
      HistoryLine(HistoryRecordOf(outcome, THistoryKind::Update, TSelvaronDevice::mdRundamer, {})));
  const nlohmann::json& written = line["failure"]["detail"];
  EXPECT_EQ(written["mismatch"]["address"], "0x010020");
  EXPECT_EQ(written["mismatch"]["module"], "0xFF");
  EXPECT_TRUE(written["command"].is_null());
  EXPECT_NE(written["text"].get<std::string>().find("0x010020"), std::string::npos);
  EXPECT_EQ(line["processors"][0]["failure"]["detail"], written);
  // Read back and written again, it stays as it was.
  const std::optional<THistoryRecord> again = ParseHistoryLine(line.dump());
  ASSERT_TRUE(again);
  EXPECT_EQ(nlohmann::json::parse(HistoryLine(*again)), line);

  const std::string old =
      R"({"time":"2026-12-16T10:35:56Z","tool_version":"2.007","kind":"update",)"
      R"("serial_number":"DGN20001","model":"Rundamer","verdict":"failed",)"
      R"("failure":{"code":"verify","text":"verify failure","step":"dsp","detail":"0x010020 reads 0xFF"},)"
      R"("processors":[{"processor":"dsp","state":"failed","before":"D001.00.000","after":null,)"
      R"("key_id":null,"failure":{"code":"verify","step":"dsp","detail":"0x010020 reads 0xFF"}}],)"
      R"("duration_ms":100,"backup":null,"signatures":"unsigned"})";
  const std::optional<THistoryRecord> read = ParseHistoryLine(old);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Detail, "0x010020 reads 0xFF");
  EXPECT_EQ(read->Processors[0].Detail, "0x010020 reads 0xFF");
  const nlohmann::json shown = nlohmann::json::parse(HistoryLine(*read));
  for (const nlohmann::json& d :
       {shown["failure"]["detail"], shown["processors"][0]["failure"]["detail"]}) {
    EXPECT_EQ(d["text"], "0x010020 reads 0xFF");
    EXPECT_TRUE(d["mismatch"].is_null());
    EXPECT_TRUE(d.contains("reason"));
  }
}

// A processor that failed before the module was written to keeps its version; one that failed
// on the module may hold part of an image.
TEST(UpdateHistory, AFailedProcessorKeepsItsVersionOnlyWhenTheModuleWasNotWrittenTo) {
  TEngineState state;
  state.FDeviceXmosUpdateInfo.SetVersion("X001.00.000");
  const THistoryStart start = StartHistory(state);
  const std::pair<TUpdateStep, const char*> cases[] = {{TUpdateStep::Gathering, "X001.00.000"},
                                                       {TUpdateStep::ImageCheck, "X001.00.000"},
                                                       {TUpdateStep::Xmos, ""}};
  for (const auto& [step, after] : cases) {
    TUpdateOutcome outcome;
    outcome.Serial = "DGN20001";
    outcome.Processor(TImageTarget::Xmos).Version = "X001.01.000";
    FailProcessor(outcome, TImageTarget::Xmos, ufDownload, step, {});
    const THistoryRecord record =
        HistoryRecordOf(outcome, THistoryKind::Update, TSelvaronDevice::mdPelto, start);
    ASSERT_EQ(record.Processors.size(), 1u);
    EXPECT_EQ(record.Processors[0].After, after) << UpdateStepName(step);
  }
}

TEST(UpdateHistory, ATornLastLineIsPassedOverAndTheNextRecordStartsALineOfItsOwn) {
  TTempDir data;
  const std::string folder = data.Path().string() + "/";
  TRecordingOperator op;
  AppendHistory(folder, RecordOf("DGN1"), op);
  // A crash in the middle of the next append.
  const std::string whole = ReadWholeFile(HistoryFile(folder));
  // The file now holds DGN1's complete line and the first 40 characters of DGN2's, with no line
  // end after them.
  data.Write(kHistoryFileName, whole + HistoryLine(RecordOf("DGN2")).substr(0, 40));
  AppendHistory(folder, RecordOf("DGN3"), op);
  EXPECT_TRUE(op.Lines.empty());

  const THistory history = ReadHistory(folder);
  EXPECT_TRUE(history.Error.empty());
  // The fragment counts as one skipped line. Had DGN3 been written straight after it, both would
  // have formed one unreadable line and DGN1 alone would be left.
  EXPECT_EQ(history.Skipped, 1);
  ASSERT_EQ(history.Records.size(), 2u);
  EXPECT_EQ(history.Records[0].Serial, "DGN3");  // newest first
  EXPECT_EQ(history.Records[1].Serial, "DGN1");

  const THistory one = ReadHistory(folder, "DGN1");
  ASSERT_EQ(one.Records.size(), 1u);
  EXPECT_EQ(one.Records[0].Serial, "DGN1");
  EXPECT_TRUE(ReadHistory(folder, "DGN9").Records.empty());
  EXPECT_TRUE(ReadHistory(folder + "missing/").Records.empty());
}

// A full disk cuts no record: the append takes back what it wrote and says the disk is full, so
// the next record follows the last whole one and nothing is passed over.
TEST(UpdateHistory, AnAppendOnAFullDiskLeavesTheFileAsItWasAndSaysSo) {
  TTempDir data;
  const std::string folder = data.Path().string() + "/";
  TRecordingOperator op;
  AppendHistory(folder, RecordOf("DGN1"), op);
  const std::string before = ReadWholeFile(HistoryFile(folder));
  {
    const TScopedDiskRoom room(40);  // part of the next record
    AppendHistory(folder, RecordOf("DGN2"), op);
  }
  ASSERT_EQ(op.Lines.size(), 1u);
  EXPECT_EQ(op.Lines[0],
            "Warning: the update history was not written: the disk is full: "
            "cannot write \"" +
                HistoryFile(folder) + "\"" + kDiskAdvice);
  EXPECT_EQ(ReadWholeFile(HistoryFile(folder)), before);
  AppendHistory(folder, RecordOf("DGN3"), op);
  const THistory history = ReadHistory(folder);
  EXPECT_EQ(history.Skipped, 0);
  ASSERT_EQ(history.Records.size(), 2u);
  EXPECT_EQ(history.Records[0].Serial, "DGN3");
}

TEST(UpdateHistory, WritersAppendingAtOnceLeaveWholeLines) {
  TTempDir data;
  const std::string folder = data.Path().string() + "/";
  // Each append opens the file anew, as a process of its own would; the record is long
  // enough that unlocked writes could interleave.
  THistoryRecord record = RecordOf("DGN20001");
  record.BackupFolder = std::string(6000, 'b');
  constexpr int kWriters = 4;
  constexpr int kEach = 25;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // Folder and record are shared by reference and merely read. The operator is one per thread,
    // because it collects its lines in a vector without a lock.
    writers.emplace_back([&] {
      TRecordingOperator op;
      for (int i = 0; i < kEach; ++i) AppendHistory(folder, record, op);
      EXPECT_TRUE(op.Lines.empty());
    });
  }
  // Joining comes before reading so that the count is final. It is also required by std::thread,
  // whose destructor ends the program while a thread is still joinable.
  for (std::thread& writer : writers) writer.join();
  const THistory history = ReadHistory(folder);
  EXPECT_EQ(history.Skipped, 0);
  // 4 writers with 25 appends give 100 records. The count is needed beside Skipped, which would
  // stay 0 if a record were overwritten as a whole.
  EXPECT_EQ(history.Records.size(), std::size_t{kWriters * kEach});
}

TEST(UpdateHistory, AHistoryThatCannotBeWrittenIsAWarning) {
  TTempDir data;
  // The history's place is taken by a folder.
  fs::create_directory(data.Path() / kHistoryFileName);
  TRecordingOperator op;
  AppendHistory(data.Path().string() + "/", RecordOf("DGN20001"), op);
  ASSERT_EQ(op.Lines.size(), 1u);
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test
  // that leaves the rest of the message open.
  EXPECT_EQ(op.Lines[0].rfind("Warning: the update history was not written: cannot open", 0), 0u)
      << op.Lines[0];
  // The reader reports the same obstacle, so a history that can't be read is not taken for an
  // empty one.
  EXPECT_FALSE(ReadHistory(data.Path().string() + "/").Error.empty());
}

TEST(UpdateHistory, ALinkPlantedAsTheHistoryIsNotFollowed) {
  TTempDir data;
  TTempDir elsewhere;
  const std::string target = elsewhere.Write(".bashrc", "kept\n");
  fs::create_symlink(target, data.Path() / kHistoryFileName);
  TRecordingOperator op;
  AppendHistory(data.Path().string() + "/", RecordOf("DGN20001"), op);
  ASSERT_EQ(op.Lines.size(), 1u);
  EXPECT_EQ(op.Lines[0], "Warning: the update history was not written: \"" +
                             (data.Path() / kHistoryFileName).string() +
                             "\" is a link, not a file: not followed" + kDiskAdvice);
  EXPECT_EQ(ReadWholeFile(target), "kept\n");
  EXPECT_TRUE(fs::is_symlink(data.Path() / kHistoryFileName));
}

}  // namespace
}  // namespace digin::test
