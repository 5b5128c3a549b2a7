/*
 * Records failures into a TUpdateOutcome and turns its codes, steps, states and details into text.
 * Failures enter through FailProcessor or FailRun, which keep a processor's own cause apart from
 * the run's, and the text functions later read those fields without changing them.
 * FailureDetailText puts the known parts of a cause in one line, ProcessorVerdict words how one
 * processor ended, and VerdictText sets the overall sentence before the run's result lines.
 */
#include "update/UpdateOutcome.h"

#include <cstdio>

namespace digin {

// Digits is a minimum width: 0x35 with 6 gives "0x000035", while a longer value keeps its own
// digits. With up to 8 digits the text takes at most 11 of the 16 bytes, the prefix and the
// terminating zero included.
std::string HexText(std::uint32_t Value, int Digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", Digits, unsigned(Value));
  return text;
}

// The processor takes this failure even when the run already holds an earlier one, so its verdict
// rests on its own cause.
void FailProcessor(TUpdateOutcome& Outcome, TImageTarget Target, TUpdateResult Code,
                   TUpdateStep Step, const TFailureDetail& Detail) {
  TProcessorOutcome& p = Outcome.Processor(Target);
  p.State = TProcessorState::Failed;
  p.Code = Code;
  p.Step = Step;
  p.Detail = Detail;
  FailRun(Outcome, Code, Step, Detail);
}

void FailRun(TUpdateOutcome& Outcome, TUpdateResult Code, TUpdateStep Step,
             const TFailureDetail& Detail) {
  Outcome.Succeeded = false;
  // FailedStep, not Code, marks that a failure is held. Succeeded is cleared before this test, so
  // a later failure still counts against the run.
  if (Outcome.FailedStep) return;  // the first failure is the run's
  Outcome.Code = Code;
  Outcome.FailedStep = Step;
  Outcome.Detail = Detail;
}

const char* UpdateResultName(TUpdateResult Result) {
  switch (Result) {
    case ufNoFailure:
      return "none";
    case ufBootloaderSwitch:
      return "bootloader";
    case ufDownload:
      return "download";
    case ufErase:
      return "erase";
    case ufProgram:
      return "program";
    case ufVerify:
      return "verify";
    case ufSignApp:
      return "sign";
    case ufWriteVersion:
      return "write-version";
    case ufEraseVersion:
      return "erase-version";
    case ufPwmdacPrepare:
      return "pwmdac-prepare";
    case ufBackup:
      return "backup";
    case ufImageCheck:
      return "image-check";
    case ufOtherModule:
      return "other-module";
    case ufSignature:
      return "signature";
    case ufVersionNotApplied:
      return "version-not-applied";
    case ufVersionUnread:
      return "version-unread";
  }
  return "unknown";
}

const char* UpdateStepName(TUpdateStep Step) {
  switch (Step) {
    case TUpdateStep::Gathering:
      return "gathering";
    case TUpdateStep::ImageCheck:
      return "image-check";
    case TUpdateStep::Backup:
      return "backup";
    case TUpdateStep::Bootloader:
      return "bootloader";
    case TUpdateStep::Controller:
      return "controller";
    case TUpdateStep::Restart:
      return "restart";
    case TUpdateStep::Dsp:
      return "dsp";
    case TUpdateStep::Xmos:
      return "xmos";
    case TUpdateStep::BundleVersion:
      return "bundle-version";
    case TUpdateStep::PwmdacPrepare:
      return "pwmdac-prepare";
    case TUpdateStep::PwmdacController:
      return "pwmdac-controller";
    case TUpdateStep::PwmdacDsp:
      return "pwmdac-dsp";
    case TUpdateStep::VersionArea:
      return "version-area";
    case TUpdateStep::FinalLoad:
      return "final-load";
  }
  return "unknown";
}

const char* ProcessorStateName(TProcessorState State) {
  switch (State) {
    case TProcessorState::Skipped:
      return "skipped";
    case TProcessorState::Chosen:
      return "chosen";
    case TProcessorState::Updated:
      return "updated";
    case TProcessorState::Failed:
      return "failed";
  }
  return "unknown";
}

const char* ImageTargetName(TImageTarget Target) {
  return Facts(Target).CliName;
}

std::string FailureDetailText(const TFailureDetail& Detail) {
  std::string text;
  // The separator goes only between parts, so a missing part leaves none behind.
  const auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (Detail.Command) {
    const TFailedCommand& c = *Detail.Command;
    std::string command =
        std::string(CommandName(c.Code)) + " (code " + std::to_string(unsigned(c.Code));
    if (c.SubCommand) command += ", sub-command " + std::to_string(unsigned(*c.SubCommand));
    // The parenthesis opened with the code is closed only here, since the sub-command belongs
    // inside it: "(code 5, sub-command 2) at 0x002000".
    command += ")";
    if (c.Address) command += " at " + HexText(*c.Address, 6);
    if (!c.ResultStr.empty()) command += ": " + c.ResultStr;
    add(command);
  }
  // The two bytes mean something only with the address: 0x2000 with 0xFF in the module and 0x12 in
  // the image gives "0x002000 reads 0xFF, the image has 0x12".
  if (Detail.MismatchAddress) {
    add(HexText(*Detail.MismatchAddress, 6) + " reads " + HexText(Detail.ModuleByte, 2) +
        ", the image has " + HexText(Detail.ImageByte, 2));
  }
  if (!Detail.File.empty() || Detail.Line != 0) {
    add(Detail.File + (Detail.Line != 0 ? " line " + std::to_string(Detail.Line) : ""));
  }
  if (!Detail.Reason.empty()) add(Detail.Reason);
  return text;
}

std::string ProcessorVerdict(const TProcessorOutcome& Processor) {
  switch (Processor.State) {
    case TProcessorState::Skipped:
      return {};
    case TProcessorState::Chosen:
      return "not reached, unchanged";
    case TProcessorState::Updated:
      return "updated to " + Processor.Version;
    // Only a failed processor goes on to the second switch, where the code tells what the failure
    // left behind.
    case TProcessorState::Failed:
      break;
  }
  switch (Processor.Code) {
    case ufErase:
    case ufProgram:
    case ufVerify:
    case ufSignApp:
      return "failed and left erased";
    case ufWriteVersion:
    case ufEraseVersion:
      return "failed, its version record left erased";
    case ufVersionNotApplied:
    case ufVersionUnread:
      return "programmed, but its version does not read back";
    // ufBootloaderSwitch lands here, as it is raised before UpdateController runs. A new code
    // raised once a processor has been erased needs a case of its own above.
    default:
      return "failed, unchanged";
  }
}

std::string VerdictText(const TUpdateOutcome& Outcome) {
  return (Outcome.Succeeded ? "The update completed successfully"
                            : "The update FAILED. Check log!") +
         std::string(1, '\r') + Outcome.ResultText;
}

}  // namespace digin
