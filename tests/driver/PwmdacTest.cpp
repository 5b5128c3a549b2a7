// The relay commands to the PWM DAC board: answers, texts and the front transmission's
// multi-report exchanges.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "DriverFixture.h"

namespace digin::test {
namespace {

// Answers every relay report with status byte `status` and, for "?", `active`.
TFakeHid::TResponder RelayAnswers(std::uint8_t status, std::function<bool()> active = {}) {
  // `active` is called afresh at each query, so a test can change the reported state between two
  // reports. Left empty, it makes queries answer 0.
  return [status, active](const TUSBBufferOut& w) -> std::optional<TUSBBufferOut> {
    if (w[kRelayCharacter] == kRelayQuery)
      return AnswerTo(w, std::uint8_t(active && active() ? 1 : 0));
    return AnswerTo(w, status);
  };
}

TEST_F(DriverTest, RelayAnswersAreJudgedWithTheirTexts) {
  Attach();
  std::string text;
  Hid.Responder = RelayAnswers(0);
  EXPECT_FALSE(UsbPwmdacBootloader(text));
  EXPECT_EQ(text, "PWMDAC not in bootloader mode");
  EXPECT_FALSE(UsbPwmdacSetAddress(false, true, 0, text));
  EXPECT_EQ(text, "Fail");
  EXPECT_TRUE(UsbPwmdacReboot(true, text));  // the byte is reported, not judged
  EXPECT_EQ(text, "0");
  EXPECT_FALSE(UsbPwmdacWriteData(false, {1, 2}, 2, text));
  // The measured time in the middle varies, so only the two ends are compared. The tail is 13
  // characters of " milliseconds", the return character and "Fail": 18, or 20 with the longer word
  // further down.
  EXPECT_EQ(text.rfind("Executiontime= ", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 18), " milliseconds\rFail");

  Hid.Responder = RelayAnswers(1);
  EXPECT_TRUE(UsbPwmdacBootloader(text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(UsbPwmdacSetAddress(true, false, 0x100, text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(UsbPwmdacWriteData(true, {1, 2}, 2, text));
  EXPECT_EQ(text.substr(text.size() - 20), " milliseconds\rSucces");
  // 200 is neither 0 nor 1, yet the reboot succeeds and its text is the byte as an unsigned
  // decimal number.
  Hid.Responder = RelayAnswers(200);
  EXPECT_TRUE(UsbPwmdacReboot(false, text));
  EXPECT_EQ(text, "200");

  Hid.Responder = nullptr;
  EXPECT_FALSE(UsbPwmdacSetAddress(true, true, 0, text));
  EXPECT_EQ(text, "!Command timeout");
}

TEST_F(DriverTest, VersionAndModeAreReadFromTheAnswer) {
  Attach();
  std::string text;
  TUSBBufferOut answer = Report({0, 16, 1, psQuery, 0, '1', '.', '2', '3'});
  // Captured by reference: each later change to `answer` is what the next command receives.
  Hid.Responder = [&](const TUSBBufferOut&) { return answer; };
  EXPECT_TRUE(UsbPwmdacVersion(1, text));
  EXPECT_EQ(text, "1.23");
  // Bytes 5 to 20 are the 16 text places, filled with 'A' to 'P'. The blank then replaces 'A' and
  // the tab replaces 'P'; both are trimmed, which leaves the 14 letters 'B' to 'O'.
  for (int i = 0; i < 16; ++i) answer[5 + i] = std::uint8_t('A' + i);
  answer[5] = ' ', answer[20] = '\t', answer[21] = 'Z';  // byte 21 is beyond the text
  EXPECT_TRUE(UsbPwmdacVersion(2, text));
  EXPECT_EQ(text, "BCDEFGHIJKLMNO");

  const std::vector<std::pair<std::uint8_t, TPWMDACActive>> modes = {
      {1, TPWMDACActive::pwmBootloader},
      {2, TPWMDACActive::pwmApplication},
      {7, TPWMDACActive::pwmNone}};
  // A byte that names no known mode, here 7, is still a successful answer: the mode becomes
  // pwmNone and the text shows the number.
  for (const auto& [byte, expected] : modes) {
    answer = Report({0, 16, 1, psQuery, 0, byte});
    TPWMDACActive mode = TPWMDACActive::pwmApplication;
    EXPECT_TRUE(UsbPwmdacMode(mode, text));
    EXPECT_EQ(mode, expected);
    EXPECT_EQ(text, std::to_string(byte));
  }
  Hid.Responder = nullptr;
  // Starts at another value, to prove that an unanswered query overwrites the caller's mode
  // instead of leaving it.
  TPWMDACActive mode = TPWMDACActive::pwmApplication;
  EXPECT_FALSE(UsbPwmdacMode(mode, text));
  EXPECT_EQ(mode, TPWMDACActive::pwmNone);
}

TEST_F(DriverTest, WriteVersionInfoWritesSixteenBitCharactersAndStopsAtAFailure) {
  Attach();
  std::string text;
  Hid.Responder = RelayAnswers(1);
  ASSERT_TRUE(UsbPwmdacWriteVersionInfo(2, "1.2", text));
  // One report sets the address, two carry 16 bytes each, and the last sets the address to 0. The
  // assertion must stop the test here, because the lines below index all four.
  ASSERT_EQ(Hid.Written.size(), 4u);
  // The address travels low byte first: C0 E1 01 00 is 0x01E1C0.
  EXPECT_EQ(Hid.Written[0], Report({0, 16, 0xC0, 0xE1, 0x01, 0x00, 0, 1, 'W'}));
  TOperandArray written;
  for (int i : {1, 2}) {
    EXPECT_EQ(Hid.Written[i][6], 16);
    written.insert(written.end(), Hid.Written[i].begin() + 9, Hid.Written[i].begin() + 25);
  }
  // 32 bytes hold 16 characters of two bytes, low byte first. "1.2" gives 31 00 2E 00 32 00, and
  // zeros fill the rest.
  TOperandArray expected(32, 0);
  expected[0] = 0x31, expected[2] = 0x2E, expected[4] = 0x32;
  EXPECT_EQ(written, expected);
  EXPECT_EQ(Hid.Written[3], Report({0, 16, 0, 0, 0, 0x00, 0, 1, 'W'}));

  Hid.Written.clear();
  ASSERT_TRUE(UsbPwmdacWriteVersionInfo(1, "", text));  // erases: zeros at the other address
  EXPECT_EQ(Hid.Written[0][2], 0xA0);
  EXPECT_EQ(Hid.Written[1][9], 0);

  // The first data write fails: its text is returned and nothing more is sent.
  Hid.Written.clear();
  // Only data writes are refused. The address report succeeds, so exactly two reports go out: the
  // second data block and the final address report are never sent.
  Hid.Responder = [](const TUSBBufferOut& w) {
    return AnswerTo(w, std::uint8_t(w[kRelaySubCommand] == psWriteData ? 0 : 1));
  };
  EXPECT_FALSE(UsbPwmdacWriteVersionInfo(1, "2.0", text));
  EXPECT_EQ(Hid.Written.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 4), "Fail");
}

TEST_F(DriverTest, FrontTransmissionDisableSendsDQueryDQuery) {
  Attach();
  TUsbTimeouts timeouts = UsbTimeouts();
  timeouts.FrontPollPauseMsec = 20;
  SetUsbTimeouts(timeouts);
  // With the clock restarted at each write, the time recorded for a report is its distance from
  // the report before it.
  Hid.OnWrite = [this](const TUSBBufferOut&) { Hid.Clock.Restart(); };  // times from each write
  std::string text = "left over";
  Hid.Responder = RelayAnswers(1, [] { return false; });
  EXPECT_TRUE(UsbFrontTransmission(false, text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(Hid.RelayCharacters(), "D?D?");
  for (std::size_t i = 0; i < Hid.Written.size(); ++i) {
    EXPECT_EQ(Hid.Written[i][kRelaySubCommand], psFrontTransmission);
    if (Hid.Written[i][kRelayCharacter] == kRelayQuery) {
      EXPECT_GE(Hid.WrittenAtMsec[i], timeouts.FrontPollPauseMsec)
          << "the pause before query " << i;
    }
  }
}

TEST_F(DriverTest, FrontTransmissionStillActiveAfterRepeatedDisable) {
  Attach();
  std::string text;
  Hid.Responder = RelayAnswers(1, [] { return true; });
  EXPECT_FALSE(UsbFrontTransmission(false, text));
  EXPECT_EQ(text, "Front transmission still active");
  // Each wait that finds the front active sends one more D and queries again, so one wait accounts
  // for "?D?" after the D that began it.
  EXPECT_EQ(Hid.RelayCharacters(),
            "D?D?"
            "D?D?");  // disable, wait, disable again, wait
  EXPECT_FALSE(Driver->CommandActive());
}

TEST_F(DriverTest, FrontTransmissionEnable) {
  Attach();
  std::string text;
  bool active = true;
  Hid.Responder = RelayAnswers(1, [&] { return active; });
  EXPECT_TRUE(UsbFrontTransmission(true, text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(Hid.RelayCharacters(), "E?");

  active = false;
  EXPECT_FALSE(UsbFrontTransmission(true, text));
  EXPECT_EQ(text, "Front did not start transmission");

  // Answered, but every query stays unanswered: three attempts, then the time-out text.
  Hid.Written.clear();
  Hid.Responder = [](const TUSBBufferOut& w) -> std::optional<TUSBBufferOut> {
    if (w[kRelayCharacter] == kRelayQuery) return std::nullopt;
    return AnswerTo(w, 1);
  };
  EXPECT_FALSE(UsbFrontTransmission(true, text));
  EXPECT_EQ(text, "!Command timeout");
  EXPECT_EQ(Hid.RelayCharacters(), "E???");
}

// The module answers the reports of one front-transmission operation from a script, one
// token per written report: 'a' answers with byte 2 = 1 (for "?": active), 's' with 0 (for
// "?": stopped), '-' does not answer.
TFakeHid::TResponder ScriptedAnswers(std::string script) {
  // The position is shared because the responder may be copied: all copies then advance through
  // the same script. Beyond its end, reports go unanswered.
  auto next = std::make_shared<std::size_t>(0);
  return [script, next](const TUSBBufferOut& w) -> std::optional<TUSBBufferOut> {
    const char token = *next < script.size() ? script[(*next)++] : '-';
    if (token == '-') return std::nullopt;
    return AnswerTo(w, std::uint8_t(token == 'a' ? 1 : 0));
  };
}

TEST_F(DriverTest, FrontTransmissionExchangesFollowTheAnswers) {
  Attach();
  struct TCase {
    const char* Name;
    bool Enable;
    const char* Script;
    const char* Sent;  // relay characters, in order
    bool Result;
    const char* Text;
  };
  // Traced for "aaasas": D is answered, the query says active, the wait sends its own D, and the
  // next query says stopped. The repeated D and its query use the last two tokens, giving
  // "D?D?D?". In "aaaa-" the last D gets no answer, yet the text remains the one from the wait
  // before it, not the time-out's.
  const std::vector<TCase> cases = {
      {"disable: the first wait stops it with its own D, the repeat finds it stopped", false,
       "aaasas", "D?D?D?", true, ""},
      {"disable: the first wait's failed polls are disregarded", false, "a---as", "D???D?", true,
       ""},
      {"disable: still active, then the repeated D is not answered", false, "aaaa-", "D?D?D", false,
       "Front transmission still active"},
      {"disable: the first D is not answered", false, "-", "D", false, "!Command timeout"},
      {"enable: not answered", true, "-", "E", false, "!Command timeout"},
      {"enable: the second query answers", true, "a-a", "E??", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Hid.Written.clear();
    // A new responder per case starts its script at the first token.
    Hid.Responder = ScriptedAnswers(c.Script);
    std::string text = "left over";
    EXPECT_EQ(UsbFrontTransmission(c.Enable, text), c.Result);
    EXPECT_EQ(text, c.Text);
    EXPECT_EQ(LastResultStr(), c.Text);
    EXPECT_EQ(Hid.RelayCharacters(), c.Sent);
    EXPECT_FALSE(Driver->CommandActive());
  }
}

}  // namespace
}  // namespace digin::test
