#include "update/FirmwareVerify.h"

#include "driver/CommandFraming.h"
#include "update/HexPass.h"
#include "update/ModuleSequences.h"
#include "update/PwmdacSequence.h"

namespace digin {
namespace {

constexpr bool kControllerMemory = false;
constexpr bool kFirmwareFlash = true;

// Hides the bar on every way out.
struct TProgressShown {
  TUpdateOperator& Operator;
  TProgressShown(TUpdateOperator& op, TProgressRow row) : Operator(op) {
    Operator.PlaceProgress(row);
    Operator.ShowProgress(true);
  }
  ~TProgressShown() { Operator.ShowProgress(false); }
  TProgressShown(const TProgressShown&) = delete;
  TProgressShown& operator=(const TProgressShown&) = delete;
};

TVerifyResult VerifyModuleMemory(TUpdateContext& Context, bool selector,
                                 const TFirmwareImage& image) {
  TVerifyResult result;
  if (VerifyInstalledHexFile(Context, selector, image, result.Address)) {
    result.Outcome = TVerifyOutcome::Match;
  } else {
    result.Outcome = result.Address ? TVerifyOutcome::Differs : TVerifyOutcome::Failed;
    return result;
  }
  if (selector == kControllerMemory && !CheckSignedPage(Context, &result.Address)) {
    result.Outcome = result.Address ? TVerifyOutcome::Differs : TVerifyOutcome::Failed;
  }
  return result;
}

// The board compares each data command with its memory and answers whether it matched; the
// pass has no line counter of its own to start, so the bar starts here.
TVerifyResult VerifyBoardMemory(TUpdateContext& Context, TPwmdacPart part,
                                const TFirmwareImage& image) {
  TEngineState& s = Context.State;
  s.FLinesInHEXFile = image.LineCount();
  s.FLineCounter = 0;
  Context.Operator.SetProgressValue(0);
  Context.Operator.SetProgressRange(0, std::int64_t{s.FLinesInHEXFile});
  if (ProgramPwmdacHexFile(Context, part, image, false)) return {TVerifyOutcome::Match, {}};
  // A refused data command is a difference; a silent board or the operator's stop is not.
  const bool answered = LastResultStr() != kTextTimeout && !Context.StopRequested();
  return {answered ? TVerifyOutcome::Differs : TVerifyOutcome::Failed, {}};
}

}  // namespace

TVerifyResult VerifyFirmwareImage(TUpdateContext& Context, TImageTarget Target,
                                  const TFirmwareImage& Image) {
  const TProgressShown shown(Context.Operator, Facts(Target).Row);
  Context.Steps.Begin(Target, TProgressPhase::Verify, TProgressUnit::Lines, Image.LineCount());
  switch (Target) {
    case TImageTarget::Controller:
      return VerifyModuleMemory(Context, kControllerMemory, Image);
    case TImageTarget::Dsp:
    case TImageTarget::Xmos:
      return VerifyModuleMemory(Context, kFirmwareFlash, Image);
    case TImageTarget::PwmdacController:
      return VerifyBoardMemory(Context, TPwmdacPart::Controller, Image);
    case TImageTarget::PwmdacDsp:
      break;
  }
  return VerifyBoardMemory(Context, TPwmdacPart::Dsp, Image);
}

}  // namespace digin
