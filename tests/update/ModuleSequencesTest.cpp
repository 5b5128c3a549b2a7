// The controller, DSP and XMOS sequences against the simulated module: what the module holds
// afterwards, what the operator is told, and how every kind of failure ends a sequence.
#include <filesystem>
#include <functional>

#include "EngineFixture.h"
#include "firmware/VersionArea.h"
#include "update/ModuleSequences.h"

namespace digin::test {
namespace {

constexpr std::uint32_t kPicRecord = VersionAreaAddress(kControllerRecordOffset);

constexpr bool kController = false;
constexpr bool kFlash = true;

// The image as a memory of `size` bytes from `base`, erased where the image has nothing.
std::vector<std::uint8_t> MemoryOf(const THexRuns& runs, std::uint32_t base, std::size_t size) {
  // Starts from 0xFF, so a comparison with the result also proves that nothing old is left between
  // the runs.
  std::vector<std::uint8_t> memory(size, 0xFF);
  for (const auto& [address, bytes] : runs) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // Bytes outside the window are dropped. The test against base comes first because the
      // subtraction is unsigned and would wrap below it. With base 0 and size 0x10000, the
      // controller's run at 0x10000 asks whether 0x10000 < 0x10000, which is false, so it leaves
      // no trace in the expected memory.
      if (address + i >= base && address + i - base < size) memory[address + i - base] = bytes[i];
    }
  }
  return memory;
}

std::vector<std::uint8_t> StartingRecord(const TSimVersionRecord& r) {
  return RecordBytes(r.Version, r.Prefix);
}

// The first run is 0x0FF0 to 0x104F, so the first application page, 0x1000 to 0x101F, has image
// bytes on both sides. The run at 0x2000 reaches 0x206F, and its second 48-byte block starts at
// 0x2030, the address the write and verify faults name. The run at 0x10000 is beyond the
// controller's range.
const THexRuns kControllerImage{
    {0x0FF0, Pattern(0x60, 0x11)}, {0x2000, Pattern(0x70, 0x5A)}, {0x10000, Pattern(16, 1)}};
// The last run ends at 0x7FFFF, the end of region 7. The corrupted byte at 0x7FFF5 lies in it, so
// a verify has to reach the last run to find it.
const THexRuns kDspImage{{0x10000, Pattern(100, 0x22)},
                         {0x4FFF0, Pattern(40, 0x27)},  // across a 64 KiB boundary
                         {0x7FFF0, Pattern(16, 0x33)}};
const THexRuns kXmosImage{{0x0000, Pattern(64, 0x44)}, {0xFFF0, Pattern(16, 0x45)}};

class ModuleSequencesTest : public EngineTest {
 protected:
  // Puts a firmware record for each processor into the job. The sequences take their image and
  // version from there, so this comes before them.
  void ChooseFirmware() {
    Job[TImageTarget::Controller].Record =
        AddFirmware("C002.01.000", "DIGIN PIC", kControllerImage);
    Job[TImageTarget::Dsp].Record = AddFirmware("D002.01.000", "DIGIN DSP", kDspImage);
    Job[TImageTarget::Xmos].Record = AddFirmware("X002.01.000", "DIGIN XMOS", kXmosImage);
  }
  // The offsets are 0x40 for the controller, 0x80 for the DSP and 0xC0 for the XMOS; all three
  // records lie in the controller's memory, whichever processor they describe.
  std::vector<std::uint8_t> Record(std::uint32_t offset) {
    return Module().Peek(kController, VersionAreaAddress(offset), kVersionRecordSize);
  }
  // The codes of the last n reports sent, reads left out.
  std::vector<std::uint8_t> LastCodesBesidesReads(std::size_t n) const {
    std::vector<std::uint8_t> codes;
    for (const TSentReport& r : Sent()) {
      if (r.Code() != dcReadMemory) codes.push_back(r.Code());
    }
    // With n or fewer codes all are returned, so a comparison with a longer expected list fails
    // instead of reaching before the start.
    if (codes.size() > n) codes.erase(codes.begin(), codes.end() - static_cast<std::ptrdiff_t>(n));
    return codes;
  }
  // Goes by the operator's lines: a failed erase ends a sequence before any of these, and the bar
  // must then not have been shown.
  bool ProgrammingBegan() const {
    for (const std::string& line : Operator.Lines) {
      if (line == "Programming controller..." || line == "Programming DSP..." ||
          line == "Programming XMOS...") {
        return true;
      }
    }
    return false;
  }
};

TEST_F(ModuleSequencesTest, ControllerHoldsTheSignedImageAndItsNewVersion) {
  Plug();
  // 0x3000 is outside the new image, so it takes the erase to clear these bytes; the comparison of
  // the whole 64 KiB below would show them if they stayed.
  Module().Load(TSimMemoryKind::smController, 0x3000, Pattern(16, 0));  // the old application
  ChooseFirmware();

  ASSERT_TRUE(UpdateController(Context()));

  EXPECT_EQ(State.FLastUpdateResult, ufNoFailure);
  EXPECT_EQ(Operator.Lines,
            (std::vector<std::string>{"Erase application...", "Erase complete (%d msec)",
                                      "Programming controller...", "Programming complete (%d msec)",
                                      "Verify ...", "Verify OK, signing application...",
                                      "Application written successfully, writing version info...",
                                      "Version update completed successfully"}));
  EXPECT_EQ(Operator.Row, TProgressRow::Controller);
  EXPECT_EQ(Operator.TimesShown, 1);
  EXPECT_FALSE(Operator.Visible);

  // The application as the image has it below 0x10000, with the bootloader's mark in its
  // signed first page; the record above 0xFFFF went nowhere.
  std::vector<std::uint8_t> expected = MemoryOf(kControllerImage, 0x0000, 0x10000);
  expected[0x1006] = 0x0D;
  expected[0x1007] = 0x60;
  EXPECT_EQ(Module().Peek(kController, 0x0000, 0x10000), expected);
  EXPECT_TRUE(Module().ApplicationPresent());
  EXPECT_EQ(Record(0x40), RecordBytes("C002.01.000", "DIGIN PIC"));
  EXPECT_EQ(State.FDevicePicUpdateInfo.VersionStr(), "C002.01.000");
  EXPECT_EQ(State.FDevicePicUpdateInfo.FilenamePrefix(), "DIGIN PIC");
  // The DSP's record shares the version area and must outlive the rewriting of the controller's.
  EXPECT_EQ(Record(0x80), StartingRecord(TSimModuleConfig{}.Dsp));
}

TEST_F(ModuleSequencesTest, DspAndXmosHoldTheirImagesAndNewVersions) {
  struct Case {
    const char* name;
    std::function<bool(TUpdateContext&)> sequence;
    const THexRuns& image;
    std::uint32_t first, size;  // the processor's part of the firmware flash
    std::uint32_t otherAt;      // a byte of the other processor's part
    std::uint32_t offset;       // of the version record
    std::vector<std::uint8_t> regions;
    TProgressRow row;
    std::vector<std::string> lines;
    std::string version, prefix;
  };
  // A region is 64 KiB, numbered from address 0. The DSP's regions 1 to 7 give 0x10000 to 0x7FFFF,
  // which is 7 * 0x10000 = 0x70000 bytes; the XMOS has region 0. Each otherAt lies 0x100 into the
  // other processor's part, within the 0x200 bytes of old contents loaded at every 0x8000.
  const Case cases[] = {
      {"DSP",
       UpdateDsp,
       kDspImage,
       0x10000,
       0x70000,
       0x0100,
       0x80,
       {1, 2, 3, 4, 5, 6, 7},
       TProgressRow::Dsp,
       {"Erase DSP firmware...", "DSP Erase complete (%d msec)", "Programming DSP...",
        "Programming complete (%d msec)", "Verify DSP firmware...",
        "DSP Verify OK, writing version info...", "DSP firware update complete with no errors"},
       "D002.01.000",
       "DIGIN DSP"},
      {"XMOS",
       UpdateXmos,
       kXmosImage,
       0x00000,
       0x10000,
       0x10100,
       0xC0,
       {0},
       TProgressRow::Xmos,
       {"Erase XMOS firmware...", "XMOS Erase complete (%d msec)", "Programming XMOS...",
        "Programming complete (%d msec)", "Verify XMOS firmware...",
        "XMOS Verify OK, writing version info...", "XMOS firware update complete with no errors"},
       "X002.01.000",
       "DIGIN XMOS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plug();
    // Lines and counts add up over a run, so each case starts from fresh ones; TimesShown would
    // otherwise be 2 in the second case.
    State = {};
    Operator = {};
    // Old contents throughout the flash: the erase must clear the processor's part only.
    for (std::uint32_t at = 0; at < 0x80000; at += 0x8000) {
      // The seed differs from block to block: 0x08 at 0x8000, 0x10 at 0x10000, up to 0x78 at
      // 0x78000.
      Module().Load(TSimMemoryKind::smFirmwareFlash, at, Pattern(0x200, std::uint8_t(at >> 12)));
    }
    const auto other = Module().Peek(kFlash, c.otherAt, 16);
    ChooseFirmware();

    EXPECT_TRUE(c.sequence(Context()));

    EXPECT_EQ(State.FLastUpdateResult, ufNoFailure);
    EXPECT_EQ(Operator.Lines, c.lines);
    EXPECT_EQ(Operator.Row, c.row);
    EXPECT_EQ(Operator.TimesShown, 1);
    EXPECT_FALSE(Operator.Visible);
    std::vector<std::uint8_t> regions;
    for (const TSentReport& r : SentWith(dcEraseFlashRegion)) {
      // The erase command carries the region's number where a read or write carries its address.
      regions.push_back(static_cast<std::uint8_t>(r.Address()));
    }
    EXPECT_EQ(regions, c.regions);
    // Compares the processor's whole part, so an old byte the erase missed shows as well as a
    // wrong image byte.
    EXPECT_EQ(Module().Peek(kFlash, c.first, c.size), MemoryOf(c.image, c.first, c.size));
    EXPECT_EQ(Module().Peek(kFlash, c.otherAt, 16), other);
    EXPECT_EQ(Record(c.offset), RecordBytes(c.version, c.prefix));
    EXPECT_EQ(Record(0x40), StartingRecord(TSimModuleConfig{}.Controller));
  }
}

TEST_F(ModuleSequencesTest, SignedPageIsCheckedExceptTheBootloadersOwnBytes) {
  struct Case {
    std::uint32_t corruptAt;  // a byte of the page that reads back altered
    bool signs;
  };
  // Bytes 22 and 23 may read back altered. Bytes 6 and 7, where the bootloader puts its mark, may
  // not, nor may 0 and 31, the page's ends, which catch a comparison that starts late or stops
  // early.
  const Case cases[] = {{22, true}, {23, true}, {6, false}, {7, false}, {0, false}, {31, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corruptAt);
    Plug();
    // The fault alters what is read back, so the signing reports go through and the comparison
    // after them decides the result.
    Module().Faults().CorruptReads.push_back({false, 0x1000 + c.corruptAt});
    // Fills the page that a program pass would have held back, because the signing is called here
    // alone. The values run from 0x30 to 0x4F, so none repeats and none equals the bootloader's
    // mark.
    for (std::size_t i = 0; i < State.FFirstApplicationFlashPage.size(); ++i) {
      State.FFirstApplicationFlashPage[i] = static_cast<std::uint8_t>(0x30 + i);
    }
    EXPECT_EQ(SignApplication(Context()), c.signs);
  }
}

// ---- Faults ------------------------------------------------------------------------------

enum class TProcessor { Controller, Dsp, Xmos };
// Erased is the record as a sequence clears it before programming. Blank is what a failed signing
// leaves: the application is erased again and the record is written with the erased text byte
// throughout, which takes a module that still answers.
enum class TRecordAfter { Unchanged, Erased, Blank };

struct TFaultCase {
  const char* Name;
  TProcessor Processor;
  // A corrupted read takes effect from a given report on. SignReadBackCorrupted waits for the
  // first signing report, since the verify pass also reads 0x1000, expecting it erased, and would
  // fail before the signing was reached. The last argument of At() picks a later occurrence, as
  // with the second and third signing reports.
  TArmedFault Fault;
  TUpdateResult Result;
  std::vector<std::string> LastLines;
  TRecordAfter Record;
};

// GoogleTest finds this through argument-dependent lookup and prints the name; without it a
// failing case would show as raw bytes.
void PrintTo(const TFaultCase& c, std::ostream* out) {
  *out << c.Name;
}

// Defined before the table, which copies it while the file's constants are set up in order. The
// lines are the same for an unplugged module; there the record's state, Erased and not Blank,
// shows that nothing more reached it.
const std::vector<std::string> kControllerSignFailed{
    "Verify OK, signing application...", "Failed to sign application, erasing device...",
    "Erase complete (%d msec)", "Please try to program the device again..."};

// The faults a whole update run injects as well are its table's (tests/ui/UpdateFaultTest.cpp,
// with each sequence's code and last lines); these are the ones only a sequence reaches: other
// addresses and occurrences, the read-backs, the write-complete and the signing.
const TFaultCase kFaultCases[] = {
    // Controller: version record at kPicRecord, application, image at 0x0FF0 and 0x2000.
    {"ControllerRecordEraseReadBackSilent",
     TProcessor::Controller,
     Silent(At(dcReadMemory, kPicRecord)),
     ufWriteVersion,
     {"Erase application...", "Failed to erase application version info..."},
     TRecordAfter::Erased},
    {"ControllerWriteSilent",
     TProcessor::Controller,
     Silent(At(dcWriteMemory, 0x2030, kController)),
     ufProgram,
     {"Programming controller...", "Programming aborted (%d msec)"},
     TRecordAfter::Erased},
    {"ControllerWriteUnplugged",
     TProcessor::Controller,
     Unplugged(At(dcWriteMemory, 0x2030, kController)),
     ufProgram,
     {"Programming controller...", "Programming aborted (%d msec)"},
     TRecordAfter::Erased},
    {"ControllerWriteCompleteSilent",
     TProcessor::Controller,
     Silent(At(dcWriteComplete)),
     ufProgram,
     {"Programming controller...", "Programming aborted (%d msec)"},
     TRecordAfter::Erased},
    {"ControllerVerifyReadSilent",
     TProcessor::Controller,
     Silent(At(dcReadMemory, 0x2030, kController)),
     ufVerify,
     {"Programming complete (%d msec)", "Verify ...", "Verify failed"},
     TRecordAfter::Erased},
    {"ControllerVerifyReadCorrupted",
     TProcessor::Controller,
     Corrupted(At(dcEraseApplication), kController, 0x2045),
     ufVerify,
     {"Programming complete (%d msec)", "Verify ...", "Verify failed"},
     TRecordAfter::Erased},
    {"SignStartSilent", TProcessor::Controller, Silent(At(dcSignApplication)), ufSignApp,
     kControllerSignFailed, TRecordAfter::Blank},
    {"SignPageUnplugged", TProcessor::Controller, Unplugged(At(dcSignApplication, {}, {}, 2)),
     ufSignApp, kControllerSignFailed, TRecordAfter::Erased},
    {"SignFinishSilent", TProcessor::Controller, Silent(At(dcSignApplication, {}, {}, 3)),
     ufSignApp, kControllerSignFailed, TRecordAfter::Blank},
    {"SignReadBackSilent", TProcessor::Controller, Silent(At(dcReadMemory, 0x1000, kController)),
     ufSignApp, kControllerSignFailed, TRecordAfter::Blank},
    {"SignReadBackCorrupted", TProcessor::Controller,
     Corrupted(At(dcSignApplication), kController, 0x1000), ufSignApp, kControllerSignFailed,
     TRecordAfter::Blank},

    // DSP: regions 1 to 7, image from 0x10000.
    {"DspRegion4EraseSilent",
     TProcessor::Dsp,
     Silent(At(dcEraseFlashRegion, 4)),
     ufErase,
     {"Erase DSP firmware...", "Failed to erase DSP firmware"},
     TRecordAfter::Erased},
    {"DspRegionEraseUnplugged",
     TProcessor::Dsp,
     Unplugged(At(dcEraseFlashRegion, 1)),
     ufErase,
     {"Erase DSP firmware...", "Failed to erase DSP firmware"},
     TRecordAfter::Erased},
    {"DspVerifyReadUnplugged",
     TProcessor::Dsp,
     Unplugged(At(dcReadMemory, 0x10000, kFlash)),
     ufVerify,
     {"Verify DSP firmware...", "DSP verify failed"},
     TRecordAfter::Erased},
    {"DspVerifyReadCorrupted",
     TProcessor::Dsp,
     Corrupted(At(dcEraseFlashRegion), kFlash, 0x7FFF5),
     ufVerify,
     {"Verify DSP firmware...", "DSP verify failed"},
     TRecordAfter::Erased},

    // XMOS: region 0, image from 0x0000.
    {"XmosVerifyReadSilent",
     TProcessor::Xmos,
     Silent(At(dcReadMemory, 0x0000, kFlash)),
     ufVerify,
     {"Verify XMOS firmware...", "XMOS verify failed"},
     TRecordAfter::Erased},
};

class SequenceFaultTest : public ModuleSequencesTest,
                          public ::testing::WithParamInterface<TFaultCase> {};

TEST_P(SequenceFaultTest, FailsTheStepWithItsCodeAndLines) {
  const TFaultCase& c = GetParam();
  Plug();
  ShortTimeouts();
  ChooseFirmware();
  Library->Fault = c.Fault;
  const std::uint32_t offset = c.Processor == TProcessor::Controller ? 0x40
                               : c.Processor == TProcessor::Dsp      ? 0x80
                                                                     : 0xC0;
  const TSimModuleConfig start;
  const TSimVersionRecord& startRecord = c.Processor == TProcessor::Controller ? start.Controller
                                         : c.Processor == TProcessor::Dsp      ? start.Dsp
                                                                               : start.Xmos;

  // Starts as true, so the check below passes only if a sequence itself returned false.
  bool result = true;
  switch (c.Processor) {
    case TProcessor::Controller:
      result = UpdateController(Context());
      break;
    case TProcessor::Dsp:
      result = UpdateDsp(Context());
      break;
    case TProcessor::Xmos:
      result = UpdateXmos(Context());
      break;
  }

  EXPECT_FALSE(result);
  EXPECT_EQ(State.FLastUpdateResult, c.Result);
  // FaultHit is the number of the report the fault struck, counted from 1, and 0 if none matched.
  // A case whose address no longer fits the images stops here instead of being judged on a
  // sequence that met no fault.
  ASSERT_NE(Library->FaultHit, 0u) << "the fault's report was never sent";
  EXPECT_EQ(Operator.LastLines(c.LastLines.size()), c.LastLines);
  switch (c.Record) {
    case TRecordAfter::Unchanged:
      EXPECT_EQ(Record(offset), StartingRecord(startRecord));
      break;
    case TRecordAfter::Erased:
      EXPECT_EQ(Record(offset), ErasedRecordBytes());
      break;
    case TRecordAfter::Blank:
      EXPECT_EQ(Record(offset), std::vector<std::uint8_t>(kVersionRecordSize, kErasedTextByte));
      break;
  }
  // The first failure ends the sequence: nothing follows the silent or unplugged report,
  // except that a failed signing erases the application again when the module is there.
  if (c.Result == ufSignApp && c.Fault.Kind != TFaultKind::Unplug) {
    EXPECT_EQ(LastCodesBesidesReads(2),
              (std::vector<std::uint8_t>{dcEraseApplication, dcWriteMemory}));
    EXPECT_FALSE(Module().ApplicationPresent());
    EXPECT_EQ(Module().Peek(kController, 0x2000, 16), std::vector<std::uint8_t>(16, 0xFF));
  } else if (c.Fault.Kind != TFaultKind::CorruptRead) {
    EXPECT_EQ(Sent().size(), Library->FaultHit);
  }
  // The progress bar shows once programming begins, and is hidden at the end.
  EXPECT_EQ(Operator.TimesShown, ProgrammingBegan() ? 1 : 0);
  EXPECT_FALSE(Operator.Visible);
}

INSTANTIATE_TEST_SUITE_P(Steps, SequenceFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ModuleSequencesTest, MissingImageFileFailsTheProgramPass) {
  struct Case {
    const char* name;
    std::function<bool(TUpdateContext&)> sequence;
    std::vector<std::string> lastLines;
  };
  const Case cases[] = {
      {"controller",
       UpdateController,
       {"Programming controller...", "Programming aborted (%d msec)"}},
      {"DSP", UpdateDsp, {"Programming DSP...", "DSP Programming aborted (%d msec)"}},
      {"XMOS", UpdateXmos, {"Programming XMOS...", "XMOS Programming aborted (%d msec)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plug();
    State = {};
    Operator = {};
    ChooseFirmware();
    // The files go once the job has their records, so the erase still runs and the failure falls
    // in the program step.
    for (const auto& file : std::filesystem::directory_iterator(Folder.Path())) {
      std::filesystem::remove(file.path());
    }

    EXPECT_FALSE(c.sequence(Context()));
    EXPECT_EQ(State.FLastUpdateResult, ufProgram);
    EXPECT_EQ(Operator.LastLines(c.lastLines.size()), c.lastLines);
    // With no image there is no run to close, so not even a write-complete may be sent.
    EXPECT_TRUE(SentWith(dcWriteComplete).empty());
    EXPECT_FALSE(Operator.Visible);
  }
}

// ---- Stop request ------------------------------------------------------------------------

TEST_F(ModuleSequencesTest, StopRequestFailsTheStepInProgress) {
  struct Case {
    const char* name;
    TProcessor processor;
    std::function<bool()> stopWhen;
    TUpdateResult result;
    std::vector<std::string> lastLines;
    std::vector<std::uint8_t> lastCodes;  // the last reports sent
  };
  // The two blocks are the whole first run, 48 bytes each at 0x0FF0 and 0x1020, so its
  // write-complete would come next; two writes as the expected last codes show that the stop came
  // before it.
  const auto writesSent = [this] {
    return SentWith(dcWriteMemory).size() >= 3;  // the version erase and two blocks
  };
  // Three of the DSP's seven regions are sent; the stop must be noticed before region 4.
  const auto regionsSent = [this] { return SentWith(dcEraseFlashRegion).size() >= 3; };
  // Holds while the signing line is the latest one, which is after the verify and before the
  // signing.
  const auto verified = [this] {
    return Operator.Lines.back() == "Verify OK, signing application...";
  };
  const Case cases[] = {
      {"during the controller's program pass",
       TProcessor::Controller,
       writesSent,
       ufProgram,
       {"Programming controller...", "Stopped by the operator", "Programming aborted (%d msec)"},
       {dcWriteMemory, dcWriteMemory}},
      {"between the DSP's region erases",
       TProcessor::Dsp,
       regionsSent,
       ufErase,
       {"Erase DSP firmware...", "Stopped by the operator", "Failed to erase DSP firmware"},
       {dcEraseFlashRegion, dcEraseFlashRegion, dcEraseFlashRegion}},
      {"before the signing, which still erases the application again",
       TProcessor::Controller,
       verified,
       ufSignApp,
       {"Verify OK, signing application...", "Stopped by the operator",
        "Failed to sign application, erasing device...", "Erase complete (%d msec)",
        "Please try to program the device again..."},
       {dcEraseApplication, dcWriteMemory}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plug();
    State = {};
    Operator = {};
    ChooseFirmware();
    // Set after the operator is reset, which would clear it.
    Operator.StopWhen = c.stopWhen;

    // A case that is not the controller's runs the DSP sequence; one for the XMOS would need a
    // branch of its own here.
    const bool result =
        c.processor == TProcessor::Controller ? UpdateController(Context()) : UpdateDsp(Context());

    EXPECT_FALSE(result);
    EXPECT_EQ(State.FLastUpdateResult, c.result);
    EXPECT_EQ(Operator.LastLines(c.lastLines.size()), c.lastLines);
    // In the signing case the erase still follows the stop, yet the operator may be told of the
    // stop just once.
    EXPECT_EQ(std::count(Operator.Lines.begin(), Operator.Lines.end(), "Stopped by the operator"),
              1);
    EXPECT_EQ(LastCodesBesidesReads(c.lastCodes.size()), c.lastCodes);
    EXPECT_FALSE(Operator.Visible);
  }
}

}  // namespace
}  // namespace digin::test
