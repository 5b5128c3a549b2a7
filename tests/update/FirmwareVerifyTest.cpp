// The verify of what the module holds: every image byte compared with its processor's memory,
// only reads sent, the controller's first page compared as the signing check sees it, and the
// first differing address named.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "update/FirmwareVerify.h"

namespace digin::test {
namespace {

const THexRuns kController = {{0x1000, Pattern(64, 0x11)}, {0x2000, Pattern(300, 0x22)}};
const THexRuns kDsp = {{0x10000, Pattern(500, 0x33)}, {0x23000, Pattern(40, 0x34)}};
const THexRuns kXmos = {{0x0000, Pattern(200, 0x44)}};

class FirmwareVerifyTest : public ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    Plug();
    Job.DatabaseFolder = Folder.Path().string() + "/";
    Folder.Write("c.hex", HexText(kController));
    Folder.Write("d.hex", HexText(kDsp));
    Folder.Write("x.hex", HexText(kXmos));
    // The module holds the images, the controller's first page as its bootloader signed it.
    for (const auto& [address, bytes] : kController)
      Module().Load(TSimMemoryKind::smController, address, bytes);
    Module().Load(TSimMemoryKind::smController, kControllerApplicationStart + kSignMarkAt,
                  {kSignMark[0], kSignMark[1]});
    for (const THexRuns* runs : {&kDsp, &kXmos})
      for (const auto& [address, bytes] : *runs)
        Module().Load(TSimMemoryKind::smFirmwareFlash, address, bytes);
    Library->Sent.clear();
  }

  TVerifyResult Verify(TImageTarget target) {
    const char* file = target == TImageTarget::Controller ? "c.hex"
                       : target == TImageTarget::Dsp      ? "d.hex"
                                                          : "x.hex";
    const auto image = test::ReadImage(Job, file);
    // A file that cannot be read is recorded as a failure here; the default result then spares the
    // caller an empty image.
    EXPECT_TRUE(image);
    return image ? VerifyFirmwareImage(Context(), target, *image) : TVerifyResult{};
  }

  TTempDir Folder;
};

TEST_F(FirmwareVerifyTest, WhatTheModuleHoldsMatchesAndOnlyReadsAreSent) {
  for (const TImageTarget target :
       {TImageTarget::Controller, TImageTarget::Dsp, TImageTarget::Xmos}) {
    const TVerifyResult result = Verify(target);
    EXPECT_EQ(result.Outcome, TVerifyOutcome::Match) << static_cast<int>(target);
    EXPECT_FALSE(result.Address);
  }
  // Without this check the loop below would pass on an empty list, and a verify that read nothing
  // would go unnoticed.
  ASSERT_FALSE(Received().empty());
  for (const TSentReport& report : Received()) EXPECT_EQ(report.Code(), dcReadMemory);
}

// One byte overwritten in the module once the images are loaded. Differs is false where the verify
// must let the change pass.
struct TChange {
  const char* Name;
  TImageTarget Target;
  TSimMemoryKind Memory;
  std::uint32_t Address;
  bool Differs;
};

class FirmwareVerifyChangeTest : public FirmwareVerifyTest,
                                 public ::testing::WithParamInterface<TChange> {};

TEST_P(FirmwareVerifyChangeTest, NamesTheFirstChangedByte) {
  const TChange& c = GetParam();
  // The case relies on 0xA5 not being what the module already holds at the address; a new case
  // with Differs set must keep to that.
  Module().Load(c.Memory, c.Address, {0xA5});
  const TVerifyResult result = Verify(c.Target);
  if (!c.Differs) {
    EXPECT_EQ(result.Outcome, TVerifyOutcome::Match);
    return;
  }
  EXPECT_EQ(result.Outcome, TVerifyOutcome::Differs);
  EXPECT_EQ(result.Address, c.Address);
  EXPECT_TRUE(Diagnostics.Contains("reads 0x"));
}

// 0x23027 is the last byte of the DSP's last run (0x23000 + 40 - 1) and 0x0000 the first of the
// XMOS image, so both ends of a comparison are covered. The names become test names, which
// GoogleTest wants unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareVerifyChangeTest,
    ::testing::Values(
        TChange{"ControllerBody", TImageTarget::Controller, TSimMemoryKind::smController, 0x2100,
                true},
        TChange{"ControllerFirstPage", TImageTarget::Controller, TSimMemoryKind::smController,
                0x1003, true},
        // The page's mark is the bootloader's, not the image's.
        TChange{"ControllerSignMark", TImageTarget::Controller, TSimMemoryKind::smController,
                0x1006, true},
        // Bytes 22 and 23 of the page are the bootloader's to change.
        TChange{"ControllerBootloaderBytes", TImageTarget::Controller, TSimMemoryKind::smController,
                0x1016, false},
        TChange{"ControllerOutsideTheImage", TImageTarget::Controller, TSimMemoryKind::smController,
                0x3000, false},
        TChange{"Dsp", TImageTarget::Dsp, TSimMemoryKind::smFirmwareFlash, 0x23027, true},
        TChange{"Xmos", TImageTarget::Xmos, TSimMemoryKind::smFirmwareFlash, 0x0000, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FirmwareVerifyTest, TheBarRunsOverTheImagesLinesAtTheProcessorsRow) {
  ASSERT_EQ(Verify(TImageTarget::Dsp).Outcome, TVerifyOutcome::Match);
  EXPECT_EQ(Operator.Row, TProgressRow::Dsp);
  EXPECT_EQ(Operator.TimesShown, 1);
  EXPECT_FALSE(Operator.Visible);
  EXPECT_EQ(Operator.RangeMin, 0);
  // A verify alone counts each line once, so the range ends at the line count; the program pass in
  // HexPassTest.cpp sets twice that, for two passes.
  EXPECT_EQ(Operator.RangeMax, State.FLinesInHEXFile);
  EXPECT_EQ(Operator.LastValue, Operator.RangeMax);
  EXPECT_FALSE(Operator.WentDown);
}

TEST_F(FirmwareVerifyTest, AStopIsNoDifference) {
  // The stop is due after the fourth progress value, with the image only partly compared, so the
  // outcome may be neither a match nor a difference.
  Operator.StopWhen = [this] { return Operator.ValueCount > 3; };
  const TVerifyResult stopped = Verify(TImageTarget::Dsp);
  EXPECT_EQ(stopped.Outcome, TVerifyOutcome::Failed);
  EXPECT_FALSE(stopped.Address);
}

TEST_F(FirmwareVerifyTest, ASilentModuleIsNoDifference) {
  // The first read is answered and the second is not: bytes that already matched must not turn the
  // result into a match.
  NoAnswerAt(2);
  const TVerifyResult silent = Verify(TImageTarget::Xmos);
  EXPECT_EQ(silent.Outcome, TVerifyOutcome::Failed);
  EXPECT_FALSE(silent.Address);
}

}  // namespace
}  // namespace digin::test
