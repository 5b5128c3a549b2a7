/*
 * Turns the outcome of a run into the words and kind of its dialog. MakeVerdictView starts from
 * the view of a success and hands it back as it is when the run succeeded; for a failure it
 * changes caption and kind, then appends to the same text. FailureCause supplies the cause line
 * there and takes its name for the failed step from StepWords.
 */
#include "ui/model/VerdictView.h"

#include "driver/CommandFraming.h"
#include "platform/Text.h"
#include "update/Processors.h"
#include "update/UpdateResult.h"

namespace digin {

namespace {

constexpr char kCr = '\r';

// Each step of a run as the operator would name it.
const char* StepWords(TUpdateStep Step) {
  // No default case, so a compiler that warns about unhandled enumerators can point out a new
  // step. Each phrase has to read well after "during", "after" and "in".
  switch (Step) {
    case TUpdateStep::Gathering:
      return "gathering the firmware images";
    case TUpdateStep::ImageCheck:
      return "checking the firmware images";
    case TUpdateStep::Backup:
      return "the backup before the update";
    case TUpdateStep::Bootloader:
      return "the switch to the bootloader";
    case TUpdateStep::Controller:
      return "the controller's programming";
    case TUpdateStep::Restart:
      return "the module's restart";
    case TUpdateStep::Dsp:
      return "the DSP's programming";
    case TUpdateStep::Xmos:
      return "the XMOS's programming";
    case TUpdateStep::BundleVersion:
      return "writing the bundle version";
    case TUpdateStep::PwmdacPrepare:
      return "the PWM DAC board's preparation";
    case TUpdateStep::PwmdacController:
      return "the PWM DAC controller's programming";
    case TUpdateStep::PwmdacDsp:
      return "the PWM DAC DSP's programming";
    case TUpdateStep::VersionArea:
      return "writing the version area back";
    case TUpdateStep::FinalLoad:
      return "reading the versions back";
  }
  return "the update";
}

}  // namespace

std::string FailureCause(const TUpdateOutcome& Outcome, bool ModuleLost) {
  const std::string step = Outcome.FailedStep ? StepWords(*Outcome.FailedStep) : "the update";
  const std::string detail = FailureDetailText(Outcome.Detail);
  const std::string after = detail.empty() ? std::string() : " (" + detail + ")";
  // The first match wins: a stop hides every other cause, and neither it nor a changed module
  // shows the detail.
  if (Outcome.Stopped) return "stopped on the operator's request during " + step;
  if (Outcome.Code == ufOtherModule)
    return "another module (" + Outcome.OtherSerial + ") came back in its place after " + step;
  // Matched by the command's result text; it catches a loss during the run even when ModuleLost is
  // false.
  const bool noDevice =
      Outcome.Detail.Command && Outcome.Detail.Command->ResultStr == kTextNoDevice;
  if (ModuleLost || noDevice) return "the module was lost during " + step + after;
  return UpdateResultText(Outcome.Code) + " in " + step + after;
}

TVerdictView MakeVerdictView(const TUpdateOutcome& Outcome, bool ModuleLost,
                             const std::string& LogPath) {
  TVerdictView view{"Information", "Firmware update", VerdictText(Outcome),
                    TMessageKind::Information};
  if (Outcome.Succeeded) return view;
  view.Caption = "Error";
  view.Kind = TMessageKind::Error;
  std::string& text = view.Info;
  // Every later line brings its own return, so this one sets them apart with a blank line.
  text += kCr;
  for (const TImageTarget target : kImageTargets) {
    const std::string state = ProcessorVerdict(Outcome.Processor(target));
    if (!state.empty()) text += kCr + UpperFirstAscii(Facts(target).Name) + ": " + state;
  }
  // The std::string matters: kCr plus a bare literal would move the pointer by 13 instead of
  // joining text.
  text += kCr + std::string("Cause: ") + FailureCause(Outcome, ModuleLost);
  text += kCr + std::string(kVerdictNextStep);
  if (!LogPath.empty()) text += kCr + std::string(kVerdictLogLine) + LogPath;
  return view;
}

}  // namespace digin
