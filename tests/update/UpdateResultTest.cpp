// The words of the failure codes and the run's result text.
#include <gtest/gtest.h>

#include "support/RecordingOperator.h"
#include "update/UpdateContext.h"
#include "update/UpdateResult.h"

namespace digin::test {
namespace {

// These tests pin down the text a run shows at its end. A failure code is turned into its word,
// lines are joined into one text with a limit on its length, and the update context applies that
// joining to the engine state's text and passes the outcome on to the operator. The first two
// parts are plain functions on strings, so just the last test needs a state and an operator.
TEST(UpdateResultTest, EveryCodeHasItsWord) {
  const std::pair<TUpdateResult, const char*> words[] = {
      {ufNoFailure, "success"},
      {ufBootloaderSwitch, "bootloader failure"},
      {ufDownload, "firmware download failure"},
      {ufErase, "erase failure"},
      {ufProgram, "program failure"},
      {ufVerify, "verify failure"},
      {ufSignApp, "program failure"},  // the signing's word is the program pass's
      {ufWriteVersion, "write version failure"},
      {ufEraseVersion, "erase version failure"},
      {ufPwmdacPrepare, "PWMDAC preparation failure"},  // so a failed preparation says why
      {ufBackup, "backup failure"},
  };
  for (const auto& [code, word] : words) {
    // The code goes into the trace because the word alone is ambiguous: "program failure" belongs
    // to two codes.
    SCOPED_TRACE(int(code));
    EXPECT_EQ(UpdateResultText(code), word);
  }
  // The two-argument form overwrites its target, so nothing of the earlier content may remain.
  std::string text = "replaced";
  UpdateResultText(ufVerify, text);
  EXPECT_EQ(text, "verify failure");
}

TEST(UpdateResultTest, AppendedLinesAreJoinedByCrAndCutAt255Characters) {
  struct Case {
    const char* name;
    std::string text, line, expected;
  };
  const std::string e = "\xC3\xA9";  // one character, two bytes
  std::string e254;
  // 254 of these take 508 bytes, so a limit counted in bytes would already be exceeded, while one
  // counted in characters still has room for the CR.
  for (int i = 0; i < 254; ++i) e254 += e;
  // The CR counts towards the limit and is written between lines, not before the first. 250
  // characters, the CR and 4 of the 20 new ones make 255. After 254 characters the CR fits but
  // nothing of "xy", and a text of 255 doesn't even get the CR.
  const Case cases[] = {
      {"the first line", "", "Controller: success", "Controller: success"},
      {"a second line", "Controller: success", "DSP: verify failure",
       "Controller: success\rDSP: verify failure"},
      {"250 characters and 20 more", std::string(250, 'a'), std::string(20, 'b'),
       std::string(250, 'a') + "\r" + "bbbb"},
      {"characters, not bytes", e254, "xy", e254 + "\r"},
      {"a full text takes nothing more", std::string(255, 'a'), "b", std::string(255, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    AppendResultText(text, c.line);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(UpdateResultTest, ContextTellsTheOperatorOfEveryAppendedLine) {
  TEngineState state;
  TRecordingOperator op;
  TUpdateContext context(state, op, TTimingProfile::Quick(), {});
  context.AppendResultText("Controller: success");
  context.AppendResultText("XMOS: erase failure");
  EXPECT_EQ(state.ResultText, "Controller: success\rXMOS: erase failure");
  // The operator is handed the whole text so far, not just the new line, so it can replace what it
  // shows.
  EXPECT_EQ(op.ResultText, state.ResultText);
}

}  // namespace
}  // namespace digin::test
