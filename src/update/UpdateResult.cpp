/*
 * Gives the failure codes their words for the operator and joins separate lines into the run's
 * result text.
 */
#include "update/UpdateResult.h"

#include "platform/Text.h"

namespace digin {

// A value outside the enumerators leaves Text as the caller had it; the overload below starts from
// an empty string and then returns that.
void UpdateResultText(TUpdateResult Result, std::string& Text) {
  switch (Result) {
    case ufNoFailure:
      Text = "success";
      break;
    case ufBootloaderSwitch:
      Text = "bootloader failure";
      break;
    case ufDownload:
      Text = "firmware download failure";
      break;
    case ufErase:
      Text = "erase failure";
      break;
    case ufProgram:
      Text = "program failure";
      break;
    case ufVerify:
      Text = "verify failure";
      break;
    case ufSignApp:
      // Signing shares the words of ufProgram, so only the code or UpdateResultName tells the two
      // apart.
      Text = "program failure";
      break;
    case ufWriteVersion:
      Text = "write version failure";
      break;
    case ufEraseVersion:
      Text = "erase version failure";
      break;
    case ufPwmdacPrepare:
      Text = "PWMDAC preparation failure";
      break;
    case ufBackup:
      Text = "backup failure";
      break;
    case ufImageCheck:
      Text = "firmware image check failure";
      break;
    case ufOtherModule:
      Text = "another module came back";
      break;
    case ufSignature:
      Text = "firmware signature refused";
      break;
    case ufVersionNotApplied:
      Text = "version record not applied";
      break;
    case ufVersionUnread:
      Text = "version not read back";
      break;
  }
}

std::string UpdateResultText(TUpdateResult Result) {
  std::string text;
  UpdateResultText(Result, text);
  return text;
}

void AppendResultText(std::string& ResultText, const std::string& Line) {
  ResultText = ResultText.empty() ? Line : ResultText + "\r" + Line;
  // The cut falls at the end, so once the text is full it is the later lines that are lost.
  ResultText = LeftChars(ResultText, kMaxResultTextChars);
}

}  // namespace digin
