// The export of an image from the simulated module: the file holds exactly the module's bytes
// as a common tool reads them, with the record layout the tool's own readers expect, and a
// failed or stopped export never replaces the chosen file nor leaves a partial one.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "EngineFixture.h"
#include "firmware/HexRecordWriter.h"
#include "update/FirmwareExport.h"

namespace digin::test {
namespace {

constexpr std::uint32_t kControllerSize = 0x10000;
constexpr std::uint32_t kFirmwareFlashSize = 0x80000;

// No period of 256 or 64 Ki: bytes read from a wrong block or segment differ.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8) * 3 + (i >> 16) * 5);
  }
  return bytes;
}

std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadWholeFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line of one 16-byte data record as the module holds its bytes.
std::string DataLine(const std::vector<std::uint8_t>& bytes, std::uint16_t loadOffset) {
  std::string line;
  WriteHexRecord(line, 0x00, loadOffset, bytes);
  return line.substr(0, line.size() - 1);  // getline keeps the CR of CR LF
}

// Files in the folder whose names start with '.': the temporary files of a write.
std::vector<std::string> HiddenFiles(const TTempDir& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    const std::string name = entry.path().filename().string();
    if (name.front() == '.') names.push_back(name);
  }
  return names;
}

class ExportTest : public ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    Plug();
    Module().Load(TSimMemoryKind::smController, 0, Pattern(kControllerSize, 3));
    Module().Load(TSimMemoryKind::smFirmwareFlash, 0, Pattern(kFirmwareFlashSize, 11));
  }

  TTempDir Folder;
  TTempDir Scratch;  // objcopy's output, away from the folder the export writes into
};

struct TKindCase {
  char Kind;
  bool Selector;
  std::uint32_t First;
  std::uint32_t Last;
  TProgressRow Row;
  std::vector<std::string> SegmentLines;  // in the order they stand
};

TEST_F(ExportTest, EachKindHoldsTheModulesBytesAsObjcopyReadsThem) {
  const TKindCase cases[] = {
      {'C', false, 0x1000, 0x7FFF, TProgressRow::Controller, {}},
      {'D',
       true,
       0x10000,
       0x7FFFF,
       TProgressRow::Dsp,
       {":020000021000EC\r", ":020000022000DC\r", ":020000023000CC\r", ":020000024000BC\r",
        ":020000025000AC\r", ":0200000260009C\r", ":0200000270008C\r"}},
      {'X', true, 0x0000, 0xFFFF, TProgressRow::Xmos, {}},
  };
  for (const TKindCase& c : cases) {
    SCOPED_TRACE(std::string("kind ") + c.Kind);
    ResetOperator();
    Library->Sent.clear();
    const std::string hex = Folder.Write("image.hex", "an older export\r\n");

    ASSERT_TRUE(ExportFirmwareHexfile(Context(), c.Kind, hex));

    const std::size_t size = c.Last - c.First + 1;
    const std::vector<std::uint8_t> expected = Module().Peek(c.Selector, c.First, size);
    const std::string bin = Scratch.File(std::string(1, c.Kind) + ".bin");
    ASSERT_TRUE(RunTool({"objcopy", "-I", "ihex", "-O", "binary", hex, bin}));
    const std::string image = ReadWholeFile(bin);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.end()), expected);

    // Every byte read once, 32 at a time, in rising order, from the kind's memory.
    ASSERT_EQ(Received().size(), size / 32);
    for (std::size_t i = 0; i < Received().size(); ++i) {
      const TSentReport& r = Received()[i];
      ASSERT_EQ(r.Code(), dcReadMemory);
      ASSERT_EQ(r.Address(), c.First + 32 * i);
      ASSERT_EQ(r.Count(), 32);
      ASSERT_EQ(r.Bytes[kMemorySelector],
                c.Selector ? kSelectorFirmwareFlash : kSelectorController);
    }

    // 16 bytes a data record, each line ended by CR LF; a segment record first in every 64 KiB
    // block from 0x10000 on; the first and last data records at the range's ends; the
    // end-of-file line last.
    const std::vector<std::string> lines = FileLines(hex);
    ASSERT_EQ(lines.size(), size / 16 + c.SegmentLines.size() + 1);
    std::vector<std::string> segmentLines;
    for (const std::string& line : lines) {
      if (line.compare(7, 2, "02") == 0) segmentLines.push_back(line);
      ASSERT_EQ(line.back(), '\r');
    }
    EXPECT_EQ(segmentLines, c.SegmentLines);
    const std::size_t firstData = c.SegmentLines.empty() ? 0 : 1;
    EXPECT_EQ(lines[firstData], DataLine(Module().Peek(c.Selector, c.First, 16), c.First & 0xFFFF));
    EXPECT_EQ(lines[lines.size() - 2],
              DataLine(Module().Peek(c.Selector, c.Last - 15, 16), (c.Last - 15) & 0xFFFF));
    EXPECT_EQ(lines.back(), ":00000001FF\r");

    // The progress bar at the kind's row over its range, a value a byte, hidden at the end.
    EXPECT_EQ(Operator.Row, c.Row);
    EXPECT_EQ(Operator.RangeMin, c.First);
    EXPECT_EQ(Operator.RangeMax, c.Last);
    EXPECT_EQ(Operator.ValueCount, static_cast<std::int64_t>(size) + 1);
    EXPECT_EQ(Operator.LastValue, c.Last + 1);
    EXPECT_FALSE(Operator.WentDown);
    EXPECT_EQ(Operator.TimesShown, 1);
    EXPECT_FALSE(Operator.Visible);
    EXPECT_TRUE(HiddenFiles(Folder).empty());
  }
}

enum class TFault { NoAnswer, Unplug };

TEST_F(ExportTest, AFailedReadKeepsTheChosenFileAsItWas) {
  struct TCase {
    const char* Name;
    TFault Fault;
    bool FileExists;
  };
  const TCase cases[] = {
      {"no answer, file kept", TFault::NoAnswer, true},
      {"no answer, no file made", TFault::NoAnswer, false},
      {"unplugged, file kept", TFault::Unplug, true},
      {"unplugged, no file made", TFault::Unplug, false},
  };
  constexpr unsigned kFailingRead = 100;  // at 0x000C60 of the XMOS image
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Plug();
    Diagnostics.Clear();
    ResetOperator();
    const std::string hex = Folder.File("xmos.hex");
    std::filesystem::remove(hex);
    if (c.FileExists) Folder.Write("xmos.hex", "the operator's earlier export\r\n");
    if (c.Fault == TFault::NoAnswer) NoAnswerAt(kFailingRead);
    if (c.Fault == TFault::Unplug) UnplugAt(kFailingRead);

    EXPECT_FALSE(ExportFirmwareHexfile(Context(), 'X', hex));

    EXPECT_EQ(Received().size(), kFailingRead);  // nothing more is read after the failure
    if (c.FileExists) {
      EXPECT_EQ(ReadWholeFile(hex), "the operator's earlier export\r\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(hex));
    }
    EXPECT_TRUE(HiddenFiles(Folder).empty());
    EXPECT_TRUE(Diagnostics.Contains("export: reading 32 bytes at 0x000C60 failed"));
    EXPECT_EQ(Operator.TimesShown, 1);
    EXPECT_FALSE(Operator.Visible);
  }
}

TEST_F(ExportTest, AStopBetweenReadsFailsTheExportAndKeepsTheFile) {
  const std::string hex = Folder.Write("dsp.hex", "kept\r\n");
  // Asked once a thousand values are set: 31 reads give 993 of them, the 32nd 1025.
  Operator.StopWhen = [this] { return Operator.ValueCount > 1000; };

  EXPECT_FALSE(ExportFirmwareHexfile(Context(), 'D', hex));

  EXPECT_EQ(Received().size(), 32u);
  EXPECT_EQ(Operator.Lines, std::vector<std::string>{"Stopped by the operator"});
  EXPECT_EQ(ReadWholeFile(hex), "kept\r\n");
  EXPECT_TRUE(HiddenFiles(Folder).empty());
  EXPECT_FALSE(Operator.Visible);
}

TEST_F(ExportTest, NothingIsReadWhenTheExportCannotStart) {
  struct TCase {
    const char* Name;
    char Kind;
    std::string FileName;
  };
  const TCase cases[] = {
      {"folder missing", 'C', Folder.File("no such folder/c.hex")},
      {"unknown kind", 'Q', Folder.File("q.hex")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Diagnostics.Clear();
    ResetOperator();

    EXPECT_FALSE(ExportFirmwareHexfile(Context(), c.Kind, c.FileName));

    EXPECT_TRUE(Received().empty());
    EXPECT_FALSE(std::filesystem::exists(c.FileName));
    EXPECT_EQ(Operator.TimesShown, 0);
    EXPECT_EQ(Diagnostics.Lines().size(), 1u);
  }
}

}  // namespace
}  // namespace digin::test
