// The device model on its own: reports in, answers out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "SimImage.h"
#include "SimModule.h"
#include "firmware/VersionArea.h"
#include "support/DiagnosticCapture.h"
#include "support/TempDir.h"

namespace digin {
namespace {

// Starts from a zeroed buffer, so bytes a caller leaves out are sent as 0. The operands are copied
// in order from kReportOperands on without a bounds check, so a list has to fit the report.
TUSBBufferOut Report(std::uint8_t code, std::initializer_list<std::uint8_t> operands = {}) {
  TUSBBufferOut r{};
  r[kReportCode] = code;
  std::size_t i = kReportOperands;
  for (std::uint8_t b : operands) r[i++] = b;
  return r;
}

// The address goes out low byte first in three bytes: 0x10005 becomes 05 00 01. The count byte is
// taken from the data's size, so a test that wants the two to disagree has to patch the report
// afterwards.
TUSBBufferOut Write(bool flash, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  TUSBBufferOut r =
      Report(dcWriteMemory,
             {std::uint8_t(address), std::uint8_t(address >> 8), std::uint8_t(address >> 16),
              flash ? kSelectorFirmwareFlash : kSelectorController, std::uint8_t(data.size())});
  // Nothing limits this copy: data longer than the space after kMemoryData would run past the end
  // of the array.
  std::copy(data.begin(), data.end(), r.begin() + kMemoryData);
  return r;
}

// Same header as Write, but the count says how many bytes to send back and no data follows.
TUSBBufferOut Read(bool flash, std::uint32_t address, std::uint8_t count) {
  return Report(dcReadMemory,
                {std::uint8_t(address), std::uint8_t(address >> 8), std::uint8_t(address >> 16),
                 flash ? kSelectorFirmwareFlash : kSelectorController, count});
}

// Params are placed as ordinary operands first, then the sub-command and character are written at
// their fixed positions. A params list long enough to reach those positions would be overwritten
// by them.
TUSBBufferOut Relay(std::uint8_t sub, std::uint8_t ch,
                    std::initializer_list<std::uint8_t> params = {},
                    const std::vector<std::uint8_t>& data = {}) {
  TUSBBufferOut r = Report(dcPwmdacRelay, params);
  r[kRelaySubCommand] = sub;
  r[kRelayCharacter] = ch;
  std::copy(data.begin(), data.end(), r.begin() + kRelayData);
  return r;
}

// Instant timing leaves busy times at zero, so a test that measures durations sets just the ones
// it needs. The serial number stays at its default, which gives a module with a PWMDAC board.
TSimModuleConfig Config(bool bootloader = true) {
  TSimModuleConfig c;
  c.Timing = TSimTiming::Instant();
  c.StartInBootloader = bootloader;
  return c;
}

// Each test begins with a fresh module in bootloader mode. Tests that need application mode,
// faults or timing call Make again, which throws away the memories, modes and command counts built
// up so far.
class SimModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(Config()); }
  // Takes its own copy of the configuration, so a test can change the one it holds and call Make
  // again.
  void Make(TSimModuleConfig config) { module = std::make_unique<TSimModule>(std::move(config)); }
  // The answer, failing the test when there is none.
  TUSBBufferOut Ask(const TUSBBufferOut& r) {
    // The failure is not fatal: without an answer the caller gets a zeroed report and carries on,
    // so a following check for 0 can still pass although the test has failed. Bus events and the
    // Before reports of the reaction are dropped here.
    TSimReaction reaction = module->HandleReport(r);
    EXPECT_TRUE(reaction.Answer.has_value()) << "command " << int(r[1]);
    return reaction.Answer.value_or(TUSBBufferOut{});
  }
  // Goes through a real read report, so it counts as a command and sees injected read faults,
  // whereas Peek looks straight into the memory. Keep count within kMaxMemoryCount, because the
  // slice trusts it and not the count in the answer.
  std::vector<std::uint8_t> ReadBack(bool flash, std::uint32_t address, std::uint8_t count) {
    TUSBBufferOut a = Ask(Read(flash, address, count));
    return {a.begin() + kAnswerReadData, a.begin() + kAnswerReadData + count};
  }
  // Declared before the module, so it is already capturing while the module is built and is
  // destroyed after it.
  test::TDiagnosticCapture diagnostics;  // the module's notes
  std::unique_ptr<TSimModule> module;
};

TEST_F(SimModuleTest, StatusReportCarriesModeBootloaderVersionAndApplicationFlag) {
  TUSBBufferOut a = Ask(Report(dcDeviceInfo));
  EXPECT_EQ(a[1], dcDeviceInfo);
  EXPECT_EQ(a[kStatusBootloaderRunning], 1);
  EXPECT_EQ(a[kStatusBootloaderVersion], 0x05);
  EXPECT_EQ(a[kStatusBootloaderVersion + 1], 0x02);
  EXPECT_EQ(a[kStatusApplicationPresent], 1);
  EXPECT_EQ(module->ProductName(), "Selvaron DIGIN Bootloader");

  // The application flag does not follow the mode: it is 1 in the bootloader and in the
  // application, because both modules start with a valid application.
  Make(Config(false));
  a = Ask(Report(dcDeviceInfo));
  EXPECT_EQ(a[kStatusBootloaderRunning], 0);
  EXPECT_EQ(a[kStatusApplicationPresent], 1);
  EXPECT_EQ(module->ProductName(), "Selvaron DIGIN");
  EXPECT_EQ(module->SerialNumber(), "DGN20001");
}

TEST_F(SimModuleTest, MemoriesReadBackWhatWasWritten) {
  const std::vector<std::uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    bool flash;
    std::uint32_t address;
  };
  // The addresses do not overlap because flash writes can only clear bits: writing the same
  // pattern needs erased bytes. 0x7FFF8 plus 8 bytes ends exactly at 0x80000, the end of the eight
  // 64 KB regions.
  for (Case c : {Case{false, 0x2000}, Case{false, VersionAreaAddress(kControllerRecordOffset)},
                 Case{true, 0x00000}, Case{true, 0x7FFF8}, Case{true, 0x10000}}) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(Ask(Write(c.flash, c.address, data))[2], 1);
    EXPECT_EQ(ReadBack(c.flash, c.address, 8), data);
  }
  // Reads echo address, selector and count and carry at most 58 bytes.
  TUSBBufferOut a = Ask(Read(true, 0, kMaxMemoryCount));
  EXPECT_EQ(a[kMemoryCount], kMaxMemoryCount);
  // Too long a read is cut to the maximum and still answered, while too long a write is refused as
  // a whole further down.
  a = Ask(Read(true, 0, kMaxMemoryCount + 2));
  EXPECT_EQ(a[kMemoryCount], kMaxMemoryCount);
  EXPECT_EQ(Ask(Write(true, 0x100, std::vector<std::uint8_t>(kMaxMemoryCount, 0)))[2], 1);
  TUSBBufferOut tooLong = Write(true, 0x200, {});
  // The count is raised by hand while the data bytes stay 0. Had the module stored anything, 0x200
  // would hold 0x00 and not the erased 0xFF.
  tooLong[kMemoryCount] = kMaxMemoryCount + 1;
  EXPECT_EQ(Ask(tooLong)[2], 0);
  EXPECT_EQ(module->Peek(true, 0x200, 1)[0], 0xFF);
}

// Flash keeps old AND new: 0xF0 with 0x3C gives 0x30, and 0x0F with 0xFF stays 0x0F. In controller
// flash 0x0F then 0xF0 leaves 0x00, but in the version area the second write simply wins and
// leaves 0xF0.
TEST_F(SimModuleTest, FlashOnlyClearsBitsWhileTheVersionAreaOverwrites) {
  Ask(Write(true, 0x30000, {0xF0, 0x0F}));
  Ask(Write(true, 0x30000, {0x3C, 0xFF}));
  EXPECT_EQ(ReadBack(true, 0x30000, 2), (std::vector<std::uint8_t>{0x30, 0x0F}));
  Ask(Write(false, 0x3000, {0x0F}));
  Ask(Write(false, 0x3000, {0xF0}));
  EXPECT_EQ(ReadBack(false, 0x3000, 1)[0], 0x00);
  const std::uint32_t record = VersionAreaAddress(kControllerRecordOffset);
  Ask(Write(false, record, {0x0F}));
  Ask(Write(false, record, {0xF0}));
  EXPECT_EQ(ReadBack(false, record, 1)[0], 0xF0);
}

TEST_F(SimModuleTest, RegionEraseClearsExactlyItsSixtyFourKilobytes) {
  // Marks the first and last byte of region 2 (0x20000 to 0x2FFFF) and the nearest byte on either
  // side, so an erase that is off by one byte at either end shows up.
  for (std::uint32_t a : {0x1FFFFu, 0x20000u, 0x2FFFFu, 0x30000u}) Ask(Write(true, a, {0x00}));
  EXPECT_EQ(Ask(Report(dcEraseFlashRegion, {2}))[1], dcEraseFlashRegion);
  EXPECT_EQ(module->Peek(true, 0x1FFFF, 1)[0], 0x00);
  EXPECT_EQ(module->Peek(true, 0x20000, 1)[0], 0xFF);
  EXPECT_EQ(module->Peek(true, 0x2FFFF, 1)[0], 0xFF);
  EXPECT_EQ(module->Peek(true, 0x30000, 1)[0], 0x00);
  Ask(Report(dcEraseFlashRegion, {0}));
  // Regions run from 0 to 7. An impossible number is still answered, with 0 in byte 2 as the
  // refusal.
  EXPECT_EQ(Ask(Report(dcEraseFlashRegion, {8}))[2], 0);  // no region 8
}

// Signing takes three reports, numbered by the last operand: step 0 gives the address, step 1 the
// first page, step 2 completes it. The application counts as present only after step 2.
TEST_F(SimModuleTest, ApplicationEraseAndSigning) {
  Ask(Write(false, 0x0800, {0x12}));  // below the application: kept
  Ask(Report(dcEraseApplication));
  EXPECT_FALSE(module->ApplicationPresent());
  EXPECT_EQ(module->Peek(false, 0x0800, 1)[0], 0x12);
  EXPECT_EQ(module->Peek(false, 0x1000, 8), std::vector<std::uint8_t>(8, 0xFF));
  EXPECT_EQ(Ask(Report(dcDeviceInfo))[61], 0);

  std::vector<std::uint8_t> page(32);
  for (int i = 0; i < 32; ++i) page[i] = static_cast<std::uint8_t>(0x40 + i);
  TUSBBufferOut step1 = Report(dcSignApplication, {0, 0, 0, 0, 32, 1});
  // The page follows the six operands, which fill bytes 2 to 7 of the report.
  std::copy(page.begin(), page.end(), step1.begin() + 8);
  // Step 0 carries 0x1000, low byte first. It has to go out before step1, which was merely built
  // above.
  Ask(Report(dcSignApplication, {0x00, 0x10, 0, 0, 0, 0}));
  Ask(step1);
  EXPECT_FALSE(module->ApplicationPresent());
  Ask(Report(dcSignApplication, {0, 0, 0, 0, 0, 2}));
  EXPECT_TRUE(module->ApplicationPresent());
  std::vector<std::uint8_t> expected = page;
  // The host sent 0x46 and 0x47 at these two places. The module puts its own mark there, so the
  // page reads back different from what was sent.
  expected[6] = 0x0D;
  expected[7] = 0x60;
  EXPECT_EQ(ReadBack(false, 0x1000, 32), expected);
}

// The module still answers both reports, so the answers alone do not tell a host that signing
// failed. The proof is in the memory: the two mark bytes at 0x1006 stay erased.
TEST_F(SimModuleTest, SigningOutOfOrderSignsNothing) {
  Ask(Report(dcEraseApplication));
  Ask(Report(dcSignApplication, {0, 0, 0, 0, 32, 1}));  // step 1 without step 0
  Ask(Report(dcSignApplication, {0, 0, 0, 0, 0, 2}));
  EXPECT_FALSE(module->ApplicationPresent());
  EXPECT_EQ(module->Peek(false, 0x1006, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));
}

// A refused write or erase is answered with 0 in byte 2 rather than met with silence, so a host
// has to look at that byte.
TEST_F(SimModuleTest, ApplicationModeAnswersControllerFlashWritesWithoutApplyingThem) {
  Make(Config(false));
  EXPECT_EQ(Ask(Write(false, 0x2000, {0x00}))[2], 0);
  EXPECT_EQ(module->Peek(false, 0x2000, 1)[0], 0xFF);
  EXPECT_EQ(Ask(Report(dcEraseApplication))[2], 0);
  EXPECT_TRUE(module->ApplicationPresent());
  // The version area and the firmware flash take writes in both modes.
  Ask(Write(false, VersionAreaAddress(kDspRecordOffset), {'D'}));
  Ask(Write(true, 0x10000, {0x00}));
  EXPECT_EQ(module->Peek(false, VersionAreaAddress(kDspRecordOffset), 1)[0], 'D');
  EXPECT_EQ(module->Peek(true, 0x10000, 1)[0], 0x00);
}

TEST_F(SimModuleTest, ModeCommandsReenumerateWithoutAnswer) {
  Make(Config(false));
  // The mode has already changed when HandleReport returns. The host learns of it from the
  // re-enumeration, as no answer comes.
  TSimReaction r = module->HandleReport(Report(dcSwitchToBootloader));
  EXPECT_FALSE(r.Answer);
  EXPECT_EQ(r.Bus, TSimReaction::sbReenumerate);
  EXPECT_TRUE(module->BootloaderRunning());
  EXPECT_EQ(module->ProductName(), "Selvaron DIGIN Bootloader");

  r = module->HandleReport(Report(dcResetDevice, {1}));
  EXPECT_EQ(r.Bus, TSimReaction::sbReenumerate);
  EXPECT_FALSE(module->BootloaderRunning());

  // Without a valid application a restart into it stays in the bootloader.
  module->HandleReport(Report(dcSwitchToBootloader));
  // The erase works because the module is back in its bootloader; in application mode it would be
  // refused and the restart below would succeed.
  Ask(Report(dcEraseApplication));
  module->HandleReport(Report(dcResetDevice, {1}));
  EXPECT_TRUE(module->BootloaderRunning());
}

// The log shows the code in decimal, so 0x33 appears as 51. The comparison takes in the whole log,
// so building the module must not have logged anything either.
TEST_F(SimModuleTest, UnknownCommandGetsNoAnswerAndIsLogged) {
  EXPECT_FALSE(module->HandleReport(Report(0x33)).Answer);
  EXPECT_FALSE(module->HandleReport(Relay(9, 0)).Answer);
  EXPECT_EQ(diagnostics.Lines(),
            (std::vector<std::string>{"simulated module: unknown command code 51: no answer",
                                      "simulated module: unknown relay sub-command 9: no answer"}));
}

TEST_F(SimModuleTest, StartingVersionsLieInTheVersionArea) {
  EXPECT_EQ(module->Peek(false, VersionAreaAddress(kShortVersionOffset), 1)[0], 1);
  // A record holds the version text, padded to kVersionTextSize, and then the device name. The 11
  // characters of the version are followed by a zero, which is checked at index 11.
  std::vector<std::uint8_t> record =
      module->Peek(false, VersionAreaAddress(kControllerRecordOffset), kVersionRecordSize);
  EXPECT_EQ(std::string(record.begin(), record.begin() + 11), "C001.00.000");
  EXPECT_EQ(record[11], 0);
  EXPECT_EQ(std::string(record.begin() + kVersionTextSize, record.begin() + kVersionTextSize + 9),
            "DIGIN PIC");
  EXPECT_EQ(module->Peek(false, VersionAreaAddress(kDspRecordOffset), 1)[0], 'D');
  EXPECT_EQ(module->Peek(false, VersionAreaAddress(kXmosRecordOffset), 1)[0], 'X');
  EXPECT_EQ(module->Peek(false, VersionAreaAddress(kBundleTextOffset), 1)[0], 'B');
}

// The module itself keeps this switch, which starts on. A character other than query, enable or
// disable gets no answer, unlike a refused write.
TEST_F(SimModuleTest, FrontTransmission) {
  Make(Config(false));
  EXPECT_EQ(Ask(Relay(psFrontTransmission, kRelayQuery))[2], 1);
  Ask(Relay(psFrontTransmission, kRelayDisable));
  EXPECT_EQ(Ask(Relay(psFrontTransmission, kRelayQuery))[2], 0);
  Ask(Relay(psFrontTransmission, kRelayEnable));
  EXPECT_EQ(Ask(Relay(psFrontTransmission, kRelayQuery))[2], 1);
  EXPECT_FALSE(module->HandleReport(Relay(psFrontTransmission, 'X')).Answer);
}

TEST_F(SimModuleTest, BoardProgrammingWriteThenVerify) {
  const std::vector<std::uint8_t> data{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xAA, 0x55, 1, 2, 3, 4, 5};
  // The application does not take programming.
  EXPECT_EQ(Ask(Relay(psSetAddress, kRelayWrite, {0x00, 0x40, 0x00, 0x00}))[2], 0);
  // The board has a mode of its own, apart from the module's: the module stays in its application
  // while the board enters its bootloader.
  EXPECT_EQ(Ask(Relay(psBootloader, 0))[2], 1);
  EXPECT_EQ(Ask(Relay(psQuery, 0, {kPwmdacQueryMode}))[kAnswerPwmdacMode], kPwmdacModeBootloader);
  // The last address byte selects one of two separate memories. The same addresses are used in
  // both, so a mix-up between them would show.
  for (std::uint8_t space : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
    SCOPED_TRACE(int(space));
    EXPECT_NE(Ask(Relay(psSetAddress, kRelayWrite, {0x00, 0x40, 0x00, space}))[2], 0);
    TUSBBufferOut w =
        Relay(psWriteData, kRelayWrite, {0, 0, 0, 0, std::uint8_t(data.size())}, data);
    EXPECT_EQ(Ask(w)[2], 1);
    // With 17 bytes of data the first write fills 0x4000 to 0x4010 and the second starts at
    // 0x4011, which is where PeekBoard looks.
    EXPECT_EQ(Ask(w)[2], 1);  // the address advanced: the second write lands after the first
    EXPECT_EQ(module->PeekBoard(space, 0x4000 + data.size(), data.size()), data);

    // Both writes left the address at 0x4022, so it has to be set back to 0x4000. The 'V' style of
    // setting it also prepares for comparing instead of storing.
    EXPECT_NE(Ask(Relay(psSetAddress, kRelayVerify, {0x00, 0x40, 0x00, space}))[2], 0);
    TUSBBufferOut v =
        Relay(psWriteData, kRelayVerify, {0, 0, 0, 0, std::uint8_t(data.size())}, data);
    EXPECT_EQ(Ask(v)[2], 1);
    // Verifying advances the address as writing does: the second pass compares the second copy,
    // and the third starts at 0x4022 where nothing was written.
    EXPECT_EQ(Ask(v)[2], 1);
    EXPECT_NE(Ask(v)[2], 1);  // beyond what was written: erased memory, 0xFF
  }
  // Overwritten, not ANDed.
  Ask(Relay(psSetAddress, kRelayWrite, {0x00, 0x40, 0x00, 0x00}));
  // The byte there was 9. ANDing it with 0xF0 would give 0x00, so reading 0xF0 proves that the
  // board replaces bytes.
  Ask(Relay(psWriteData, kRelayWrite, {0, 0, 0, 0, 1}, {0xF0}));
  EXPECT_EQ(module->PeekBoard(0x00, 0x4000, 1)[0], 0xF0);
  // The board takes no more than its limit.
  EXPECT_NE(
      Ask(Relay(psWriteData, kRelayWrite, {0, 0, 0, 0, std::uint8_t(kMaxPwmdacWriteCount + 1)}))[2],
      1);
  Ask(Relay(psRebootApplication, 0));
  EXPECT_EQ(Ask(Relay(psQuery, 0, {kPwmdacQueryMode}))[kAnswerPwmdacMode],
            kPwmdacModeApplication);  // again
}

TEST_F(SimModuleTest, BoardVersionsAreTheLowBytesOfSixteenBitCharacters) {
  TUSBBufferOut a = Ask(Relay(psQuery, 0, {kPwmdacQueryControllerVersion}));
  // The text starts at byte 5 of the answer and the string is read up to the first zero, so the
  // answer must contain one.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a.data() + 5)), "P001.00.000");
  a = Ask(Relay(psQuery, 0, {kPwmdacQueryDspVersion}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a.data() + 5)), "W001.00.000");
  // In memory each character takes two bytes, low byte first; the answer above carries just the
  // low ones.
  EXPECT_EQ(module->PeekBoard(0x00, 0x1E1C0, 4), (std::vector<std::uint8_t>{'W', 0, '0', 0}));

  // A version text written the way the tool writes it reads back.
  Ask(Relay(psBootloader, 0));
  // These bytes are address 0x1E1C0, low byte first, followed by space 0x00.
  Ask(Relay(psSetAddress, kRelayWrite, {0xC0, 0xE1, 0x01, 0x00}));
  // The count is 16 but six bytes are given: the other ten go out as zeros from the empty report
  // and end the text after "1.2".
  Ask(Relay(psWriteData, kRelayWrite, {0, 0, 0, 0, 16}, {'1', 0, '.', 0, '2', 0}));
  // Sixteen more zeros at 0x1E1D0 clear the tail of the old text, which took 22 bytes and so
  // reached past the first write.
  Ask(Relay(psWriteData, kRelayWrite, {0, 0, 0, 0, 16}, {}));
  a = Ask(Relay(psQuery, 0, {kPwmdacQueryDspVersion}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a.data() + 5)), "1.2");
}

// The serial number alone decides whether there is a board: nothing else differs from the default
// configuration. Front transmission still works, since the module answers it without the board.
TEST_F(SimModuleTest, ModuleWithoutBoardLeavesBoardCommandsUnanswered) {
  TSimModuleConfig c = Config(false);
  c.SerialNumber = "DGN10001";
  Make(c);
  EXPECT_FALSE(module->HasPwmdacBoard());
  EXPECT_FALSE(module->HandleReport(Relay(psQuery, 0, {kPwmdacQueryControllerVersion})).Answer);
  EXPECT_TRUE(module->HandleReport(Relay(psFrontTransmission, kRelayQuery)).Answer);
}

// The duration comes back in the reaction as Busy. Commands whose time was not set keep the zero
// from instant timing.
TEST_F(SimModuleTest, TimingGivesErasesTheirDuration) {
  TSimModuleConfig c = Config();
  c.Timing.EraseApplication = TSimDuration{40};
  c.Timing.EraseRegion = TSimDuration{7};
  Make(c);
  EXPECT_EQ(module->HandleReport(Report(dcEraseApplication)).Busy, TSimDuration{40});
  EXPECT_EQ(module->HandleReport(Report(dcEraseFlashRegion, {3})).Busy, TSimDuration{7});
  EXPECT_EQ(module->HandleReport(Report(dcDeviceInfo)).Busy, TSimDuration{0});
}

TEST_F(SimModuleTest, InjectedFaults) {
  struct Case {
    const char* name;
    TSimFaults faults;
    TUSBBufferOut report;
    unsigned repeat;  // send the report this many times first
    bool answered;    // is the last one answered
  };
  TSimFaults third;
  // A rule names a command code and which occurrence it hits, counted from 1; -1 matches any code.
  third.NoAnswer = {{-1, 3}};
  TSimFaults secondRead;
  secondRead.NoAnswer = {{dcReadMemory, 2}};
  TSimFaults allInfo;
  // Occurrence 0 is not a position: the rule already hits the first status request.
  allInfo.NoAnswer = {{dcDeviceInfo, 0}};
  TSimFaults eraseFail;
  eraseFail.EraseFailRegions = {4};
  TSimFaults appErase;
  appErase.EraseApplicationFails = true;
  TSimFaults silentBoard;
  silentBoard.BoardSilent = true;
  const Case cases[] = {
      {"third command", third, Report(dcDeviceInfo), 2, true},
      {"third command", third, Report(dcDeviceInfo), 3, false},
      {"second read", secondRead, Read(false, 0, 1), 2, false},
      {"first read", secondRead, Read(false, 0, 1), 1, true},
      {"every info", allInfo, Report(dcDeviceInfo), 1, false},
      {"region 4", eraseFail, Report(dcEraseFlashRegion, {4}), 1, false},
      {"region 3", eraseFail, Report(dcEraseFlashRegion, {3}), 1, true},
      {"application erase", appErase, Report(dcEraseApplication), 1, false},
      {"board", silentBoard, Relay(psQuery, 0, {kPwmdacQueryMode}), 1, false},
      {"front of silent board", silentBoard, Relay(psFrontTransmission, kRelayQuery), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSimModuleConfig config = Config();
    config.Faults = c.faults;
    Make(config);
    TSimReaction r;
    // Only the last reaction is kept, so repeat has to be at least 1. For "third command", two
    // reports end in an answer and three in silence.
    for (unsigned i = 0; i < c.repeat; ++i) r = module->HandleReport(c.report);
    EXPECT_EQ(r.Answer.has_value(), c.answered);
  }
}

// Reports out of turn, each command of a row sent in turn: what goes out before each answer
// and whether the answer itself goes out then. A status report is the module's own (its mode
// as it is); a late or repeated answer goes out right after the next command came, first.
TEST_F(SimModuleTest, ReportsOutOfTurn) {
  // The two reads differ in address so that a held or repeated answer can be traced to its
  // command. Both addresses fit in one byte, which is all the check below collects.
  const TUSBBufferOut readA = Read(true, 0x40, 2);
  const TUSBBufferOut readB = Read(true, 0x80, 2);
  const TUSBBufferOut info = Report(dcDeviceInfo);
  struct TStep {
    TUSBBufferOut Command;
    std::vector<std::uint8_t> BeforeCodes;       // response codes of the reports before the answer
    std::vector<std::uint32_t> BeforeAddresses;  // of the reads among them (bytes 2-4)
    bool Answered;
  };
  struct TCase {
    const char* Name;
    TSimFaults Faults;
    std::vector<TStep> Steps;
  };
  TSimFaults stray;
  stray.StrayStatusBefore = {{dcReadMemory, 2}};
  TSimFaults every;
  // Counts commands of any kind: the strays come before the second and the fourth, even where the
  // second is itself a status request.
  every.StrayStatusEvery = 2;
  TSimFaults duplicate;
  duplicate.DuplicateAnswer = {{dcReadMemory, 1}};
  TSimFaults late;
  // The first answer is held back, so step one expects none; it then comes out ahead of the second
  // command's answer, recognisable by address 0x40.
  late.LateAnswer = {{-1, 1}};
  TSimFaults lateBeforeSilent;  // the held answer still goes out when the next one gets none
  lateBeforeSilent.LateAnswer = {{-1, 1}};
  lateBeforeSilent.NoAnswer = {{-1, 2}};
  const TCase cases[] = {
      {"stray status before the second read",
       stray,
       {{readA, {}, {}, true}, {readB, {dcDeviceInfo}, {}, true}, {readA, {}, {}, true}}},
      {"stray status every second command",
       every,
       {{readA, {}, {}, true},
        {info, {dcDeviceInfo}, {}, true},
        {readB, {}, {}, true},
        {readA, {dcDeviceInfo}, {}, true}}},
      {"first read answered twice",
       duplicate,
       {{readA, {}, {}, true}, {readB, {dcReadMemory}, {0x40}, true}, {readA, {}, {}, true}}},
      {"first answer late",
       late,
       {{readA, {}, {}, false}, {readB, {dcReadMemory}, {0x40}, true}, {readA, {}, {}, true}}},
      {"late answer before a silence",
       lateBeforeSilent,
       {{readA, {}, {}, false}, {readB, {dcReadMemory}, {0x40}, false}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSimModuleConfig config = Config();
    config.Faults = c.Faults;
    Make(config);
    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
      SCOPED_TRACE(i);
      const TStep& step = c.Steps[i];
      const TSimReaction r = module->HandleReport(step.Command);
      EXPECT_EQ(r.Answer.has_value(), step.Answered);
      std::vector<std::uint8_t> codes;
      std::vector<std::uint32_t> addresses;
      for (const TUSBBufferOut& before : r.Before) {
        codes.push_back(before[kReportCode]);
        if (before[kReportCode] == dcReadMemory) addresses.push_back(before[kMemoryAddress]);
        if (before[kReportCode] == dcDeviceInfo) {
          // The stray report has to show the module's real mode, and Config() starts it in the
          // bootloader.
          EXPECT_EQ(before[kStatusBootloaderRunning], 1);
        }
      }
      EXPECT_EQ(codes, step.BeforeCodes);
      EXPECT_EQ(addresses, step.BeforeAddresses);
    }
  }
}

// A rule counts only the commands it matches: a write-mode address does not count towards
// the verify-mode ones, and every set-address counts towards a rule without a character.
TEST_F(SimModuleTest, CommandRulesTakeTheNthOfTheirRelaySubCommandAndCharacter) {
  TSimModuleConfig c = Config(false);
  // The third and fourth fields narrow a rule to a relay sub-command and a character. Leaving the
  // character out, as in the next rule, matches any.
  c.Faults.NoAnswer = {{dcPwmdacRelay, 2, psSetAddress, kRelayVerify}};
  c.Faults.UnplugAt = {{dcPwmdacRelay, 4, psSetAddress}};
  Make(c);
  const TUSBBufferOut write = Relay(psSetAddress, kRelayWrite, {0x00, 0x40, 0x00, 0x00});
  const TUSBBufferOut verify = Relay(psSetAddress, kRelayVerify, {0x00, 0x40, 0x00, 0x00});
  EXPECT_TRUE(module->HandleReport(write).Answer);
  EXPECT_TRUE(module->HandleReport(Relay(psBootloader, 0)).Answer);  // another sub-command
  EXPECT_TRUE(module->HandleReport(verify).Answer);
  EXPECT_FALSE(module->HandleReport(verify).Answer);  // the second 'V'
  // The set-address commands so far are write, verify, verify and now write, so this is the
  // fourth. The silenced verify counted too; the bootloader command did not.
  const TSimReaction fourth = module->HandleReport(write);
  EXPECT_EQ(fourth.Bus, TSimReaction::sbUnplug);
  EXPECT_TRUE(module->Unplugged());
  module->Replug();  // a power-up forgets where to unplug
  EXPECT_TRUE(module->HandleReport(write).Answer);
}

// What a host that costs nothing would wait: each answer's busy time and its frame, and each
// restart's re-attach; a command without an answer costs the module nothing.
TEST_F(SimModuleTest, DeviceTimeAccountsFramesBusyTimesAndRestarts) {
  TSimModuleConfig c = Config(false);
  c.Timing.UsbFrames = true;
  c.Timing.EraseRegion = TSimDuration{7};
  c.Timing.PwmdacBootloader = TSimDuration{5};
  c.Timing.Reattach = TSimDuration{30};
  Make(c);
  EXPECT_EQ(module->DeviceTime(), TSimDuration{0});
  module->HandleReport(Report(dcDeviceInfo));             // 1
  module->HandleReport(Report(dcEraseFlashRegion, {3}));  // 7 + 1
  module->HandleReport(Relay(psBootloader, 0));           // 5 + 1
  module->HandleReport(Report(0x33));                     // unknown: no answer
  module->HandleReport(Report(dcResetDevice, {1}));       // restart: 30
  // 1 + 8 + 6 + 0 + 30 = 45. The restart has no answer, so it adds its re-attach time but no
  // frame.
  EXPECT_EQ(module->DeviceTime(), TSimDuration{45});
}

TEST_F(SimModuleTest, FaultsOnMemories) {
  TSimModuleConfig c = Config();
  // Damages the byte on its way out, not in the flash: 0x11 is read as 0x11 ^ 0xA5 = 0xB4 while
  // Peek still finds 0x11.
  c.Faults.CorruptReads = {{true, 0x10005}};
  // This erase is answered but does nothing, so a host finds out only by reading back. Region 1
  // starts at 0x10000, where the test data lies.
  c.Faults.EraseSilentRegions = {1};
  c.Faults.FrontStuck = true;
  // Each report counts, including those sent by Ask and ReadBack, while Peek does not. Adding a
  // command above the seventh moves the unplug, so keep the numbers at the line ends in step.
  c.Faults.UnplugAtCommand = 7;
  c.StartInBootloader = false;
  Make(c);
  Ask(Write(true, 0x10000, std::vector<std::uint8_t>(8, 0x11)));              // 1
  EXPECT_EQ(ReadBack(true, 0x10000, 8)[5], 0x11 ^ 0xA5);                      // 2
  EXPECT_EQ(module->Peek(true, 0x10005, 1)[0], 0x11);                         // the flash holds it
  EXPECT_TRUE(module->HandleReport(Report(dcEraseFlashRegion, {1})).Answer);  // 3
  EXPECT_EQ(module->Peek(true, 0x10000, 1)[0], 0x11);
  Ask(Relay(psFrontTransmission, kRelayDisable));                 // 4
  // The disable was answered, yet the state is still on.
  EXPECT_EQ(Ask(Relay(psFrontTransmission, kRelayQuery))[2], 1);  // 5
  Ask(Report(dcDeviceInfo));                                      // 6
  TSimReaction r = module->HandleReport(Report(dcDeviceInfo));    // 7
  EXPECT_EQ(r.Bus, TSimReaction::sbUnplug);
  EXPECT_FALSE(r.Answer);
  EXPECT_TRUE(module->Unplugged());
  EXPECT_FALSE(module->HandleReport(Report(dcDeviceInfo)).Answer);
  module->Replug();
  EXPECT_TRUE(module->HandleReport(Report(dcDeviceInfo)).Answer);
}

TEST_F(SimModuleTest, StartingImageWalksItsRecordsAsTheToolDoes) {
  // An end-of-file record in the middle clears the base and the lines after it still
  // count; so does a record of another type (05 here).
  const std::string path = ::testing::TempDir() + "sim-image-walk.hex";
  {
    // The inner block closes the file, so its contents are written out before the loader opens it.
    std::ofstream file(path);
    // The last byte of a line makes the sum of its bytes zero modulo 256: 02 + 11 + AA is BD,
    // hence 43. Changing a data byte means changing that byte too.
    file << ":020000040001F9\n"      // linear base 0x10000
         << ":0200000011AA43\n"      // 0x10000
         << ":00000001FF\n"          // base 0
         << ":0200100022BB11\n"      // 0x0010
         << ":020000040002F8\n"      // linear base 0x20000
         << ":04000005000000CD2A\n"  // start address: base 0
         << ":0200200033CCDF\n";     // 0x0020
  }
  TSimImage image;
  std::string error;
  ASSERT_TRUE(LoadHexImage(path, image, error)) << error;
  std::remove(path.c_str());
  TSimModuleConfig c = Config();
  // Hex records carry addresses but no kind of memory, so it is chosen here.
  image.Memory = TSimMemoryKind::smFirmwareFlash;
  c.Images = {image};
  Make(c);
  EXPECT_EQ(module->Peek(true, 0x10000, 2), (std::vector<std::uint8_t>{0x11, 0xAA}));
  EXPECT_EQ(module->Peek(true, 0x0010, 2), (std::vector<std::uint8_t>{0x22, 0xBB}));
  EXPECT_EQ(module->Peek(true, 0x0020, 2), (std::vector<std::uint8_t>{0x33, 0xCC}));
  // If the start address record had left the base at 0x20000, 33 CC would have landed here.
  EXPECT_EQ(module->Peek(true, 0x20020, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));
}

TEST_F(SimModuleTest, SignedStartingApplicationKeepsTheBootloadersMark) {
  TSimImage image;
  image.Memory = TSimMemoryKind::smController;
  // A page of zeros makes the mark visible: ANDing could not produce it, so the module must
  // overwrite these two bytes when the application is present.
  image.Blocks[0x1000] = std::vector<std::uint8_t>(32, 0x00);
  for (bool present : {true, false}) {
    SCOPED_TRACE(present);
    TSimModuleConfig c = Config();
    c.ApplicationPresent = present;
    c.Images = {image};
    Make(c);
    const std::vector<std::uint8_t> mark =
        present ? std::vector<std::uint8_t>{kSignMark[0], kSignMark[1]}
                : std::vector<std::uint8_t>{0, 0};
    EXPECT_EQ(module->Peek(false, 0x1006, 2), mark);
    EXPECT_EQ(module->Peek(false, 0x1008, 1)[0], 0x00);
  }
}

TEST_F(SimModuleTest, PowerUpRestartsTheBoardInItsApplication) {
  TSimModuleConfig c = Config(false);
  c.Faults.UnplugAtCommand = 2;
  Make(c);
  EXPECT_EQ(Ask(Relay(psBootloader, 0))[2], 1);  // board bootloader
  // The second command pulls the plug while the board is still in its bootloader, which is the
  // state that must not survive Replug.
  EXPECT_EQ(module->HandleReport(Report(dcDeviceInfo)).Bus, TSimReaction::sbUnplug);
  module->Replug();
  EXPECT_EQ(Ask(Relay(psQuery, 0, {kPwmdacQueryMode}))[kAnswerPwmdacMode],
            kPwmdacModeApplication);  // application
  EXPECT_EQ(Ask(Relay(psSetAddress, kRelayWrite, {0x00, 0x40, 0x00, 0x00}))[2],
            0);  // takes no address
}

TEST_F(SimModuleTest, BoardFaults) {
  TSimModuleConfig c = Config(false);
  c.Faults.BoardNoBootloader = true;
  Make(c);
  // The board answers with a refusal and stays in its application, which the mode query confirms.
  EXPECT_EQ(Ask(Relay(psBootloader, 0))[2], 0);
  EXPECT_EQ(Ask(Relay(psQuery, 0, {kPwmdacQueryMode}))[kAnswerPwmdacMode], kPwmdacModeApplication);

  // Clears the earlier fault first; otherwise the board would not enter its bootloader and would
  // take no data.
  c.Faults = {};
  c.Faults.BoardCorruptWrites = {{0xFF, 0x4001}};
  Make(c);
  Ask(Relay(psBootloader, 0));
  const std::vector<std::uint8_t> data{1, 2, 3, 4};
  for (std::uint8_t space : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
    SCOPED_TRACE(int(space));
    Ask(Relay(psSetAddress, kRelayWrite, {0x00, 0x40, 0x00, space}));
    Ask(Relay(psWriteData, kRelayWrite, {0, 0, 0, 0, 4}, data));
    Ask(Relay(psSetAddress, kRelayVerify, {0x00, 0x40, 0x00, space}));
    // The same data verifies in space 0x00 and fails in 0xFF, so the fault is tied to the space as
    // well as the address.
    EXPECT_EQ(Ask(Relay(psWriteData, kRelayVerify, {0, 0, 0, 0, 4}, data))[2] == 1, space == 0x00);
  }
  // Unlike a corrupted read, the wrong byte is really stored: 2 ^ 0xA5 = 0xA7.
  EXPECT_EQ(module->PeekBoard(0xFF, 0x4001, 1)[0], 2 ^ 0xA5);
}

}  // namespace
}  // namespace digin

namespace digin {
namespace {

// Everything the tool can write, as one module reads it: both controller memories, the
// firmware flash and the board's two spaces.
struct TModuleContents {
  std::vector<std::uint8_t> Controller, Versions, Flash, BoardController, BoardDsp;
  bool Bootloader = false;
  // Compares the mode as well as the memories, so two modules with equal memories but different
  // modes are unequal.
  bool operator==(const TModuleContents&) const = default;
};

// Looks in through Peek and sends no reports, so taking the contents does not disturb the module.
// For the board it covers two windows of 0x400 bytes, the first of which includes the version text
// at 0x1E1C0; changes outside them go unnoticed.
TModuleContents ContentsOf(const TSimModule& m) {
  return {m.Peek(false, 0, kControllerFlashSize),
          m.Peek(false, kVersionAreaBase, kVersionAreaSize),
          m.Peek(true, 0, kFlashRegionSize * kFlashRegionCount),
          m.PeekBoard(kPwmdacSpaceController, 0x1E000, 0x400),
          m.PeekBoard(kPwmdacSpaceDsp, 0x0, 0x400),
          m.BootloaderRunning()};
}

TEST(SimStateTest, AModuleWithAStateFileLivesOnAcrossRuns) {
  // Declared first, so the directory is removed after the modules that use the state file in it
  // are gone.
  test::TTempDir dir;
  test::TDiagnosticCapture diagnostics;
  TSimModuleConfig config = Config(true);
  config.StateFile = dir / "module.state";
  TModuleContents before;
  {
    TSimModule module(config);
    // What an update leaves: a new controller image (first page erased, as before its
    // signing), new version records, a DSP image, a board image.
    module.Load(TSimMemoryKind::smController, 0x1000, std::vector<std::uint8_t>(64, 0xFF));
    module.Load(TSimMemoryKind::smController, 0x2000, {1, 2, 3, 0xFF, 0xFF, 4});
    module.Load(TSimMemoryKind::smController, kVersionAreaBase + 0x40, {'C', '0', '0', '2'});
    // These are the last two bytes of the flash, 0x7FFFE and 0x7FFFF.
    module.Load(TSimMemoryKind::smFirmwareFlash, 0x7FFFE, {0x11, 0x22});
    module.Load(TSimMemoryKind::smBoardDsp, 0x10, {0xAB, 0xCD});
    // The module started in its bootloader, so the erase is carried out. It leaves no valid
    // application, and the snapshot is taken after it.
    ASSERT_TRUE(module.HandleReport(Report(dcEraseApplication)).Answer);
    before = ContentsOf(module);
  }
  // The next run's configuration says otherwise; the state wins.
  TSimModuleConfig next = Config(false);
  next.StateFile = config.StateFile;
  // A version that differs from the saved one: if the configuration won, the comparison of the
  // version areas would fail.
  next.Controller.Version = "C009.00.000";
  TSimModule again(next);
  const TModuleContents after = ContentsOf(again);
  EXPECT_EQ(after.Controller, before.Controller);
  EXPECT_EQ(after.Versions, before.Versions);
  EXPECT_TRUE(after.Flash == before.Flash);
  EXPECT_EQ(after.BoardController, before.BoardController);
  EXPECT_EQ(after.BoardDsp, before.BoardDsp);
  EXPECT_TRUE(again.BootloaderRunning());  // the erased application stays erased
  EXPECT_FALSE(diagnostics.Contains("state")) << ::testing::PrintToString(diagnostics.Lines());
}

TEST(SimStateTest, ADamagedStateFileChangesNothingAndIsNamed) {
  test::TTempDir dir;
  test::TDiagnosticCapture diagnostics;
  TSimModuleConfig config = Config(false);
  config.StateFile = dir / "module.state";
  {
    TSimModule module(config);
    // Makes the saved state differ from a fresh module, so that any part of it taken over from the
    // damaged file would show in the comparison.
    module.Load(TSimMemoryKind::smFirmwareFlash, 0x100, {1, 2, 3});
  }
  // Cutting off a single byte leaves everything before it intact, which is the case where a loader
  // could easily apply half a state.
  std::filesystem::resize_file(config.StateFile, std::filesystem::file_size(config.StateFile) - 1);
  TSimModuleConfig plain = Config(false);
  // The reference has the same configuration but no state file, so it shows what the module must
  // fall back to.
  const TModuleContents fresh = ContentsOf(TSimModule(plain));
  TSimModule again(config);
  EXPECT_TRUE(ContentsOf(again) == fresh);
  EXPECT_TRUE(diagnostics.Contains("ends in the middle of a section"))
      << ::testing::PrintToString(diagnostics.Lines());
}

}  // namespace
}  // namespace digin
