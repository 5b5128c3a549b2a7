// The PWM DAC part of an update run against the simulated board: what it writes, what it
// logs and reports, where each fault stops it, and what the board's version records say then.
#include <gtest/gtest.h>

#include <algorithm>

#include "PwmdacFixture.h"
#include "support/ExpectedLogs.h"
#include "update/VersionAreaAccess.h"

namespace digin::test {
namespace {

// Plays the PWM DAC update against the simulated module at two levels. The run tests put the
// chosen parts through UpdatePwmdac and compare the operator's log, the result text, the failure
// code and the version records in the board's memory. The pass tests first bring the board into
// its bootloader, then send single files through ProgramPwmdacHexFile or UpdatePwmdacController
// and compare the exact board commands. Both lean on the fixture's State, Operator, Job and Board,
// so a table has to clear what the row before left there.
constexpr std::uint8_t kC = kPwmdacSpaceController;
constexpr std::uint8_t kD = kPwmdacSpaceDsp;
// Stands in the result text before the PWM DAC part begins, so the tests can see that new lines
// are appended after a '\r' and nothing earlier is lost.
const std::string kEarlierLine = "Controller firmware updated to: C002.01.000";
const std::string kOldController = "P001.00.000";
const std::string kOldDsp = "W001.00.000";
const std::string kNewController = "P002.01.000";
const std::string kNewDsp = "W002.01.000";

// Both parts chosen, each a single run of three 16-byte lines (the controller's last one
// short), so that the table below can name each step's commands by their number.
class PwmdacRunTest : public PwmdacFixture {
 protected:
  const std::vector<std::uint8_t> kControllerImage = Pattern(40, 0x11);
  const std::vector<std::uint8_t> kDspImage = Pattern(48, 0x22);
  // Above 64 KiB, so the file needs an extended linear address record of 0x0001 before data at
  // offset 0x8000. That adds a line to the file and a set address command to the program pass.
  static constexpr std::uint32_t kDspAddress = 0x18000;

  // Sets the active flag and the earlier result line in State, so it has to come after any
  // clearing of State and before Run.
  void ChooseBoth() {
    Job[TImageTarget::PwmdacController].Record =
        Firmware(kNewController, "PWMDAC PIC", HexText({{0, kControllerImage}}));
    Job[TImageTarget::PwmdacDsp].Record =
        Firmware(kNewDsp, "PWMDAC DSP", HexText({{kDspAddress, kDspImage}}));
    Job[TImageTarget::PwmdacController].Checked = Job[TImageTarget::PwmdacDsp].Checked = true;
    State.FUpdateActive = true;
    State.ResultText = kEarlierLine;
  }
  // The context is built anew for each run, since Context() reads the images of the records chosen
  // in Job at that moment.
  void Run() {
    TUpdateContext context = Context();
    UpdatePwmdac(context);
  }
  // Without a '\r', rfind gives npos, and npos + 1 wraps to 0, so the whole text comes back.
  std::string LastResultLine() const {
    return State.ResultText.substr(State.ResultText.rfind('\r') + 1);
  }
};

TEST_F(PwmdacRunTest, BothPartsProgrammedVerifiedAndSigned) {
  Plug();
  ChooseBoth();
  Run();

  EXPECT_TRUE(State.FUpdateActive);
  EXPECT_EQ(State.FLastUpdateResult, ufNoFailure);
  const std::vector<std::string> log = test::PwmdacUpdateLog();
  EXPECT_EQ(Operator.Lines, log);
  EXPECT_EQ(State.ResultText, kEarlierLine +
                                  "\rPWMDAC controller firmware updated to: P002.01.000"
                                  "\rPWMDAC DSP firmware updated to: W002.01.000");

  EXPECT_EQ(Module().PeekBoard(kC, 0, kControllerImage.size()), kControllerImage);
  EXPECT_EQ(Module().PeekBoard(kD, kDspAddress, kDspImage.size()), kDspImage);
  EXPECT_EQ(Module().Board().Mode, TSimPwmdacBoard::bmApplication);
  // The progress bar stood beside each part in turn and went through both passes.
  EXPECT_EQ(Operator.Rows, (std::vector{TProgressRow::PwmdacController, TProgressRow::PwmdacDsp}));
  EXPECT_FALSE(Operator.Visible);
  EXPECT_EQ(Operator.RangeMax, 2 * 5);  // the DSP file: address, three data, end lines
  EXPECT_EQ(Operator.LastValue, Operator.RangeMax);

  // The versions as the tool reads them from the board.
  TUpdateContext context = Context();
  // This goes through the tool's own reading path, unlike PeekBoard, so a record written in a form
  // the tool cannot read back would show here.
  ReadPWMDACVersions(context);
  EXPECT_EQ(State.FDevicePWMDACPicUpdateInfo.VersionStr(), kNewController);
  EXPECT_EQ(State.FDevicePWMDACDSPUpdateInfo.VersionStr(), kNewDsp);
}

// The board's commands in this fixture's run, by their number among their kind:
// set address 'W': 1-2 controller erase, 3 controller program, 4-5 controller version,
// 6-7 DSP erase, 8-9 DSP program (its file starts with an address record), 10-11 DSP
// version; write data 'W': 1-2 erase, 3-5 program, 6-7 version (controller), 8-14 the same
// for the DSP; write data 'V': 1-3 controller, 4-6 DSP.
TEST_F(PwmdacRunTest, FaultAtEachStepStopsThePartThereAndLeavesTheRecordsToTell) {
  // NoAnswer and Unplug strike at one command. CorruptWrite lets the commands go through but
  // spoils a stored byte, which shows up only in the verify pass.
  enum TFault { NoAnswer, Unplug, CorruptWrite };
  enum TRecord { Old, Erased, New };
  struct TCase {
    const char* step;
    TFault fault;
    TSimCommandRule rule;      // NoAnswer, Unplug
    TSimBoardCorrupt corrupt;  // CorruptWrite
    std::vector<std::string> logTail;
    TUpdateResult code;
    // True only in the reboot row, because both parts are complete by then.
    bool active;
    std::string resultLine;  // the result text's last line
    TRecord controller, dsp;
  };
  const std::string preparation = "PWMDAC firmware update FAILED: PWMDAC preparation failure";
  const std::string controllerDone = "PWMDAC controller firmware updated to: P002.01.000";
  const std::vector<std::string> tryAgain = {"Please try to program the PWMDAC again..."};
  // The last value ties the rule to the command that switches the front transmission off.
  const TSimCommandRule front{dcPwmdacRelay, 1, psFrontTransmission, kRelayDisable};
  const TSimCommandRule bootloader{dcPwmdacRelay, 1, psBootloader};
  // nth counts only set address commands with this mode character: address('W', 3) passes over the
  // two of the controller's erase and hits the one that opens its program pass.
  auto address = [](char mode, unsigned nth) {
    return TSimCommandRule{dcPwmdacRelay, nth, psSetAddress, mode};
  };
  // Counted over both parts: data('W', 10) is the first DSP line, after seven writes for the
  // controller and two for the DSP's erase. data('V', 5) is the second DSP line compared, after
  // the controller's three.
  auto data = [](char mode, unsigned nth) {
    return TSimCommandRule{dcPwmdacRelay, nth, psWriteData, mode};
  };
  const TSimCommandRule reboot{dcPwmdacRelay, 1, psRebootApplication};

  std::vector<TCase> cases;
  // Each row runs once with a module that stays silent and once with one that disappears; the
  // sequence has to end the same way in both.
  for (TFault fault : {NoAnswer, Unplug}) {
    // A part's record is erased before its image is programmed and written after the verify pass,
    // so a stop in between leaves it empty. The erase rows fail on the first command, before
    // anything is written, so they still expect Old, and their log ends with the line of the step
    // before. In the reboot row both images and records are complete, so the failed restart is
    // only logged: the code stays ufNoFailure and the run stays active.
    const std::vector<TCase> rows = {
        {"front transmission",
         fault,
         front,
         {},
         {"Failed to contact PWMDAC ...", tryAgain[0]},
         ufPwmdacPrepare,
         false,
         preparation,
         Old,
         Old},
        {"bootloader",
         fault,
         bootloader,
         {},
         {"Failed to start PWMDAC bootloader...", tryAgain[0]},
         ufPwmdacPrepare,
         false,
         preparation,
         Old,
         Old},
        {"controller erase",
         fault,
         address('W', 1),
         {},
         {"PWMDAC bootloader active (%d msec)"},
         ufWriteVersion,  // the record may be half erased
         false,
         "!Command timeout",
         Old,
         Old},
        {"controller program",
         fault,
         address('W', 3),
         {},
         {"Programming aborted (%d msec)"},
         ufProgram,
         false,
         "PWMDAC controller firmware update FAILED: program failure",
         Erased,
         Old},
        {"controller program, second line",
         fault,
         data('W', 4),
         {},
         {"Programming aborted (%d msec)"},
         ufProgram,
         false,
         "PWMDAC controller firmware update FAILED: program failure",
         Erased,
         Old},
        {"controller verify",
         fault,
         address('V', 1),
         {},
         {"Verify ...", "Verify failed"},
         ufVerify,
         false,
         "PWMDAC controller firmware update FAILED: verify failure",
         Erased,
         Old},
        {"controller version",
         fault,
         address('W', 4),
         {},
         {"Writing new controller versioninfo to PWMDAC...",
          "Failed to update PWMDAC controller versioninfo"},
         ufWriteVersion,
         false,
         "PWMDAC controller firmware update FAILED: write version failure",
         Erased,
         Old},
        {"DSP erase",
         fault,
         address('W', 6),
         {},
         {"PWMDAC controller versioninfo updated with P002.01.000"},
         ufWriteVersion,  // the record may be half erased
         false,
         "!Command timeout",
         New,
         Old},
        {"DSP program",
         fault,
         data('W', 10),
         {},
         {"Programming aborted (%d msec)"},
         ufProgram,
         false,
         "PWMDAC DSP firmware update FAILED: program failure",
         New,
         Erased},
        {"DSP verify",
         fault,
         data('V', 5),
         {},
         {"Verify ...", "Verify failed"},
         ufVerify,
         false,
         "PWMDAC DSP firmware update FAILED: verify failure",
         New,
         Erased},
        {"DSP version",
         fault,
         data('W', 13),
         {},
         {"Writing new DSP versioninfo to PWMDAC...", "Failed to update PWMDAC DSP versioninfo"},
         ufWriteVersion,
         false,
         "PWMDAC DSP firmware update FAILED: write version failure",
         New,
         Erased},
        {"reboot",
         fault,
         reboot,
         {},
         {"Rebooting PWMDAC...", "PWMDAC failed to start application"},
         ufNoFailure,
         true,
         "PWMDAC DSP firmware updated to: W002.01.000",
         New,
         New},
    };
    cases.insert(cases.end(), rows.begin(), rows.end());
  }
  // Address 0x0013 lies in the second line, which covers 0x0010 to 0x001F. The program pass sees
  // no fault, so the run fails in the verify pass, with the record still erased.
  cases.push_back({"controller image",
                   CorruptWrite,
                   {},
                   {kC, 0x0013},
                   {"Verify ...", "Verify failed"},
                   ufVerify,
                   false,
                   "PWMDAC controller firmware update FAILED: verify failure",
                   Erased,
                   Old});
  // 0x2F is the last byte of the 48-byte image, so the verify pass has to compare to the very end.
  // The controller is finished by then and keeps its new version.
  cases.push_back({"DSP image",
                   CorruptWrite,
                   {},
                   {kD, kDspAddress + 0x2F},
                   {"Verify ...", "Verify failed"},
                   ufVerify,
                   false,
                   "PWMDAC DSP firmware update FAILED: verify failure",
                   New,
                   Erased});

  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.fault == NoAnswer ? ", no answer"
                                        : c.fault == Unplug ? ", unplug"
                                                            : ""));
    TSimModuleConfig config = RundamerConfig();
    if (c.fault == NoAnswer) config.Faults.NoAnswer = {c.rule};
    if (c.fault == Unplug) config.Faults.UnplugAt = {c.rule};
    if (c.fault == CorruptWrite) config.Faults.BoardCorruptWrites = {c.corrupt};
    // Each row needs a clean start: results, log lines and commands of the row before would mix
    // with its own, and the old module may be unplugged or hold a half-updated board.
    State = {};
    Operator = {};
    Board.clear();
    Plug(config);
    ShortTimeouts();
    ChooseBoth();
    Run();

    const std::vector<std::string> lines = Operator.Lines;
    // Has to end the test here: with fewer lines, lines.end() minus the tail's size would point
    // before the beginning.
    ASSERT_GE(lines.size(), c.logTail.size());
    EXPECT_EQ(std::vector(lines.end() - c.logTail.size(), lines.end()), c.logTail);
    EXPECT_EQ(State.FLastUpdateResult, c.code);
    EXPECT_EQ(State.FUpdateActive, c.active);
    EXPECT_EQ(State.ResultText.substr(0, kEarlierLine.size()), kEarlierLine);
    EXPECT_EQ(LastResultLine(), c.resultLine);
    // The search below is for the failed part's version only, since in the DSP rows the
    // controller's success line rightly stands in the text.
    if (c.code == ufWriteVersion) {
      // The part whose record failed is not reported as updated.
      const bool dspStep = std::string_view(c.step).starts_with("DSP");
      EXPECT_EQ(
          State.ResultText.find("firmware updated to: " + (dspStep ? kNewDsp : kNewController)),
          std::string::npos);
    }
    // Indexed by TRecord, so the order has to stay Old, Erased, New. An erased record reads as an
    // empty text, because BoardVersion stops at the first 0 byte.
    const std::string versions[] = {kOldController, "", kNewController};
    const std::string dspVersions[] = {kOldDsp, "", kNewDsp};
    EXPECT_EQ(BoardVersion(kPwmdacControllerVersionAddress), versions[c.controller]);
    EXPECT_EQ(BoardVersion(kPwmdacDspVersionAddress), dspVersions[c.dsp]);
    // Nothing went to the board after the command that failed.
    if (c.fault == CorruptWrite) {
      ASSERT_FALSE(Board.empty());
      EXPECT_EQ(Board.back().Sub, psWriteData);
      EXPECT_EQ(Board.back().Character, 'V');
    } else if (c.rule.SubCommand == psFrontTransmission) {
      EXPECT_TRUE(Board.empty());
    } else {
      // The failed command itself is kept in Board, answered or not, so it has to be the last
      // entry.
      ASSERT_FALSE(Board.empty());
      EXPECT_EQ(Board.back().Sub, c.rule.SubCommand);
      // A rule without a character holds a negative value, while the command carries 0 there, as
      // for the bootloader and reboot commands.
      EXPECT_EQ(Board.back().Character, c.rule.Character < 0 ? 0 : c.rule.Character);
    }
    EXPECT_EQ(Module().Unplugged(), c.fault == Unplug);
  }
}

// The operator's stop is looked at between commands and fails the step it falls in.
TEST_F(PwmdacRunTest, StopFailsTheStepItFallsIn) {
  struct TCase {
    const char* after;  // the log line after which the operator asks to stop
    std::vector<std::string> logTail;
    TUpdateResult code;
    bool active;
    std::string resultLine;
    std::string controller, dsp;
  };
  const std::string stopped = "Stopped by the operator";
  // A stop inside a step is reported as that step's own failure. Once the controller's version is
  // written no step is open, so the code stays ufNoFailure, but the run ends and the stop becomes
  // the last result line, with the DSP untouched. During the reboot both parts are already done,
  // so the stop costs only the restart and the run stays active.
  const TCase cases[] = {
      {"Preparing PWMDAC for programming...",
       {stopped, "Failed to contact PWMDAC ...", "Please try to program the PWMDAC again..."},
       ufPwmdacPrepare,
       false,
       "PWMDAC firmware update FAILED: PWMDAC preparation failure",
       kOldController,
       kOldDsp},
      {"Programming PWMDAC controller...",
       {stopped, "Programming aborted (%d msec)"},
       ufProgram,
       false,
       "PWMDAC controller firmware update FAILED: program failure",
       "",
       kOldDsp},
      {"Verify ...",
       {stopped, "Verify failed"},
       ufVerify,
       false,
       "PWMDAC controller firmware update FAILED: verify failure",
       "",
       kOldDsp},
      {"Writing new controller versioninfo to PWMDAC...",
       {stopped, "Failed to update PWMDAC controller versioninfo"},
       ufWriteVersion,
       false,
       "PWMDAC controller firmware update FAILED: write version failure",
       "",
       kOldDsp},
      {"PWMDAC controller versioninfo updated with P002.01.000",
       {"PWMDAC controller versioninfo updated with P002.01.000", stopped},
       ufNoFailure,
       false,
       stopped,
       kNewController,
       kOldDsp},
      {"Rebooting PWMDAC...",
       {stopped, "PWMDAC failed to start application"},
       ufNoFailure,
       true,
       "PWMDAC DSP firmware updated to: W002.01.000",
       kNewController,
       kNewDsp},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.after);
    State = {};
    Operator = {};
    Board.clear();
    Plug();
    const std::string after = c.after;
    // Stays true from the chosen line on. The text is captured by value, because the function
    // stays in Operator after this pass of the loop has ended.
    Operator.StopWhen = [this, after] {
      return std::find(Operator.Lines.begin(), Operator.Lines.end(), after) != Operator.Lines.end();
    };
    ChooseBoth();
    const std::size_t boardBefore = Board.size();
    Run();
    const std::vector<std::string> lines = Operator.Lines;
    ASSERT_GE(lines.size(), c.logTail.size());
    EXPECT_EQ(std::vector(lines.end() - c.logTail.size(), lines.end()), c.logTail);
    // The stop condition keeps holding, yet the log must show it just once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), stopped), 1);
    EXPECT_EQ(State.FLastUpdateResult, c.code);
    EXPECT_EQ(State.FUpdateActive, c.active);
    EXPECT_EQ(LastResultLine(), c.resultLine);
    EXPECT_EQ(BoardVersion(kPwmdacControllerVersionAddress), c.controller);
    EXPECT_EQ(BoardVersion(kPwmdacDspVersionAddress), c.dsp);
    if (c.code == ufPwmdacPrepare) {
      // Front transmission commands are not kept in Board, so the module itself is asked below
      // whether that was switched off.
      EXPECT_EQ(Board.size(), boardBefore);
      EXPECT_TRUE(Module().FrontTransmissionActive());  // not even the front was touched
    }
  }
}

// The board answers but does not change mode, so the sequence must judge what the answer says and
// not just that it came. It stops before the first erase, and both old versions survive.
TEST_F(PwmdacRunTest, FailedPreparationProgramsNothing) {
  TSimModuleConfig config = RundamerConfig();
  config.Faults.BoardNoBootloader = true;  // answers that it stays in its application
  Plug(config);
  ChooseBoth();
  Run();
  EXPECT_FALSE(State.FUpdateActive);
  EXPECT_EQ(State.FLastUpdateResult, ufPwmdacPrepare);
  EXPECT_EQ(State.ResultText,
            kEarlierLine + "\rPWMDAC firmware update FAILED: PWMDAC preparation failure");
  EXPECT_EQ(Operator.Lines,
            (std::vector<std::string>{"Preparing PWMDAC for programming...",
                                      "Failed to start PWMDAC bootloader...",
                                      "Please try to program the PWMDAC again..."}));
  EXPECT_EQ(Board, (std::vector<TBoardCommand>{{psBootloader}}));
  EXPECT_EQ(BoardVersion(kPwmdacControllerVersionAddress), kOldController);
  EXPECT_EQ(BoardVersion(kPwmdacDspVersionAddress), kOldDsp);
  EXPECT_TRUE(Diagnostics.Contains("PWMDAC not in bootloader mode"));
}

// Tries the two conditions one at a time: first both parts chosen on an inactive run, then an
// active run with no part chosen.
TEST_F(PwmdacRunTest, NothingIsSentOnAFailedRunOrWithNoPartChosen) {
  Plug();
  ChooseBoth();
  const unsigned before = Module().CommandCount();
  State.FUpdateActive = false;
  Run();
  Job[TImageTarget::PwmdacController].Checked = Job[TImageTarget::PwmdacDsp].Checked = false;
  State.FUpdateActive = true;
  Run();
  EXPECT_EQ(Module().CommandCount(), before);
  EXPECT_TRUE(Operator.Lines.empty());
  EXPECT_EQ(State.ResultText, kEarlierLine);
}

// One pass over a file: the board commands it sends, by line.
class PwmdacPassTest : public PwmdacFixture {
 protected:
  // The passes send only address and data commands, so the board has to be in its bootloader
  // beforehand. What the preparation sent and logged is then cleared, so that Board holds the
  // pass's commands alone. A failed ASSERT here skips the test body.
  void SetUp() override {
    Plug();
    TUpdateContext context = Context();
    ASSERT_TRUE(PreparePwmdac(context));
    Board.clear();
    Operator = {};
  }
  // With program true the commands carry 'W' and write, otherwise 'V' and compare. An image that
  // cannot be read gives false too, so a test that expects false also has to check the commands or
  // the diagnostic.
  bool Pass(TPwmdacPart part, const std::string& file, bool program) {
    TUpdateContext context = Context();
    const auto image = ReadImage(file);
    return image && ProgramPwmdacHexFile(context, part, *image, program);
  }
};

std::string Line(std::uint8_t type, std::uint16_t offset, const std::vector<std::uint8_t>& data) {
  std::string text;
  WriteHexRecord(text, type, offset, data);
  return text;
}

// A line continues the one before when it starts where that one ended: 0x100 plus 16 bytes ends at
// 0x110, where the next line begins, so no address is sent for it.
TEST_F(PwmdacPassTest, AddressCommandsOnlyWhereALineDoesNotContinueTheOneBefore) {
  const auto d16 = Pattern(16, 1);
  const std::string eof = ":00000001FF\r\n";
  struct TCase {
    const char* name;
    TPwmdacPart part;
    std::string hex;
    std::vector<TBoardCommand> program;  // the program pass; the verify pass repeats it in 'V'
  };
  // The first line sets an address even if it is an address record without data, hence 0 and then
  // 0x10000 in the first row. After the short line the board stands at 0x10 + 8 = 0x18, so the
  // line at 0x40 needs a new address. The end-of-file record in the middle does not break the run:
  // the next line starts at 0x10, where the board already stands.
  const TCase cases[] = {
      {"first line an extended linear address",
       TPwmdacPart::Controller,
       Line(kHexExtendedLinearAddress, 0, {0x00, 0x01}) + Line(kHexData, 0, d16) +
           Line(kHexData, 0x10, d16) + eof,
       {SetAddress('W', 0, kC), SetAddress('W', 0x10000, kC), WriteData('W', 16),
        WriteData('W', 16)}},
      {"consecutive 16-byte lines",
       TPwmdacPart::Dsp,
       Line(kHexData, 0x100, d16) + Line(kHexData, 0x110, d16) + Line(kHexData, 0x120, d16) +
           Line(kHexData, 0x130, d16) + eof,
       {SetAddress('W', 0x100, kD), WriteData('W', 16), WriteData('W', 16), WriteData('W', 16),
        WriteData('W', 16)}},
      {"a short line, then a jump",
       TPwmdacPart::Controller,
       Line(kHexData, 0, d16) + Line(kHexData, 0x10, Pattern(8, 2)) + Line(kHexData, 0x40, d16) +
           eof,
       {SetAddress('W', 0, kC), WriteData('W', 16), WriteData('W', 8), SetAddress('W', 0x40, kC),
        WriteData('W', 16)}},
      // A line without data sends nothing, not the data of the line before it again.
      {"an end-of-file record in the middle",
       TPwmdacPart::Controller,
       Line(kHexData, 0, d16) + eof + "\r\n" + Line(kHexData, 0x10, d16) + eof,
       {SetAddress('W', 0, kC), WriteData('W', 16), WriteData('W', 16)}},
      {"a record of the relay's 33 bytes",
       TPwmdacPart::Dsp,
       Line(kHexData, 0x20, Pattern(33, 3)) + eof,
       {SetAddress('W', 0x20, kD), WriteData('W', 33)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Folder.Write("image.hex", c.hex);
    Board.clear();
    ASSERT_TRUE(Pass(c.part, "image.hex", true));
    // Board is not cleared between the passes, so it ends up with the 'W' commands followed by the
    // same list in 'V'.
    ASSERT_TRUE(Pass(c.part, "image.hex", false));
    std::vector<TBoardCommand> expected = c.program;
    for (TBoardCommand command : c.program) {
      command.Character = 'V';
      expected.push_back(command);
    }
    EXPECT_EQ(Board, expected);
  }
}

TEST_F(PwmdacPassTest, RecordsTheBoardRefusesFailThePassWhereTheyStand) {
  const auto d16 = Pattern(16, 1);
  struct TCase {
    const char* name;
    std::string file;
    std::vector<TBoardCommand> program;
    // Counts up to and including the refused line: 2 in the first row, whose third line is not
    // read.
    std::uint32_t linesRead;
    const char* diagnostic;
  };
  // Nothing is sent for a refused line, not even its address, while the data line before it stays
  // written. In the second row 0xFF0000 + 0xFFF8 is 0xFFFFF8, so the ninth of the 16 bytes would
  // fall on 0x1000000.
  const TCase cases[] = {
      // The relay carries 33 bytes: a longer record fails rather than being cut.
      {"a record longer than the relay carries",
       Line(kHexData, 0, d16) + Line(kHexData, 0x10, Pattern(34, 2)) + Line(kHexData, 0x32, d16),
       {SetAddress('W', 0, kC), WriteData('W', 16)},
       2,
       "line 2: a record of 34 data bytes; the PWM DAC board takes at most 33 a record"},
      // The board counts on from its address: bytes past 0xFFFFFF would land at the bottom.
      {"a record that runs past the board's 24-bit addresses",
       Line(kHexData, 0, d16) + Line(kHexExtendedLinearAddress, 0, {0x00, 0xFF}) +
           Line(kHexData, 0xFFF8, d16),
       {SetAddress('W', 0, kC), WriteData('W', 16)},
       3,
       "line 3: data at 0x1000000 lies beyond the 24-bit addresses a command carries"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Folder.Write("image.hex", c.file);
    State = {};
    Board.clear();
    Diagnostics.Clear();
    EXPECT_FALSE(Pass(TPwmdacPart::Controller, "image.hex", true));
    EXPECT_EQ(Board, c.program);
    EXPECT_EQ(State.FLineCounter, c.linesRead);
    EXPECT_TRUE(Diagnostics.Contains(c.diagnostic)) << c.diagnostic;
  }
}

// Calls the controller's step directly, on the board that SetUp prepared. The refused record
// counts as a program failure, and no verify pass follows: the log and the commands both end with
// the program pass, after the first line was written.
TEST_F(PwmdacPassTest, ARefusedRecordAbortsTheProgramming) {
  const auto d16 = Pattern(16, 1);
  TVersionInfo record;
  record.SetVersion(kNewController);
  record.SetFilenamePrefix("PWMDAC PIC");
  Folder.Write(record.FullFilename(),
               Line(kHexData, 0, d16) + Line(kHexData, 0x10, Pattern(34, 2)));
  Job[TImageTarget::PwmdacController].Record = record;
  TUpdateContext context = Context();
  EXPECT_FALSE(UpdatePwmdacController(context));
  EXPECT_EQ(State.FLastUpdateResult, ufProgram);
  EXPECT_EQ(Operator.Lines, (std::vector<std::string>{"Programming PWMDAC controller...",
                                                      "Programming aborted (%d msec)"}));
  EXPECT_EQ(Board, (std::vector{SetAddress('W', 0, kC), WriteData('W', 16)}));
}

}  // namespace
}  // namespace digin::test
