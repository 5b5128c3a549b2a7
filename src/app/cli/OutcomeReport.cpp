#include "OutcomeReport.h"

namespace digin::cli {

namespace {

// A text from the module or a file, on one line.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

TJson DetailJson(const TFailureDetail& d) {
  TJson json = TJson::object();
  if (d.Command) {
    const TFailedCommand& c = *d.Command;
    TJson command = {{"name", CommandName(c.Code)}, {"code", unsigned(c.Code)}};
    if (c.SubCommand) command["sub_command"] = unsigned(*c.SubCommand);
    if (c.Address) command["address"] = HexText(*c.Address, 6);
    command["result"] = OneLine(c.ResultStr);
    json["command"] = std::move(command);
  }
  if (d.MismatchAddress) {
    json["mismatch"] = {{"address", HexText(*d.MismatchAddress, 6)},
                        {"module", HexText(d.ModuleByte, 2)},
                        {"image", HexText(d.ImageByte, 2)}};
  }
  if (!d.File.empty()) json["file"] = d.File;
  if (d.Line != 0) json["line"] = d.Line;
  if (!d.Reason.empty()) json["reason"] = d.Reason;
  return json;
}

// The processor whose failure is the run's, if it is one's.
const char* FailedProcessor(const TUpdateOutcome& o) {
  for (const TImageTarget target : kImageTargets) {
    const TProcessorOutcome& p = o.Processor(target);
    if (p.State == TProcessorState::Failed && p.Step == o.FailedStep && p.Code == o.Code)
      return ImageTargetName(target);
  }
  return nullptr;
}

}  // namespace

TJson OutcomeJson(const TUpdateOutcome& o) {
  TJson json;
  json["succeeded"] = o.Succeeded;
  json["stopped"] = o.Stopped;
  if (o.FailedStep) {
    const char* processor = FailedProcessor(o);
    json["failure"] = {{"code", UpdateResultName(o.Code)},
                       {"text", UpdateResultText(o.Code)},
                       {"step", UpdateStepName(*o.FailedStep)},
                       {"processor", processor ? TJson(processor) : TJson(nullptr)},
                       {"detail", DetailJson(o.Detail)}};
  } else {
    json["failure"] = nullptr;
  }
  TJson processors = TJson::array();
  for (const TImageTarget target : kImageTargets) {
    const TProcessorOutcome& p = o.Processor(target);
    TJson entry = {{"processor", ImageTargetName(target)}, {"state", ProcessorStateName(p.State)}};
    if (p.State != TProcessorState::Skipped) entry["version"] = p.Version;
    if (p.State == TProcessorState::Failed) {
      entry["code"] = UpdateResultName(p.Code);
      entry["step"] = p.Step ? TJson(UpdateStepName(*p.Step)) : TJson(nullptr);
      entry["detail"] = DetailJson(p.Detail);
      // What the final load shows in place of the version written ("": nothing).
      if (p.Code == ufVersionNotApplied) entry["module_reports"] = p.Reported;
    }
    processors.push_back(std::move(entry));
  }
  json["processors"] = std::move(processors);
  json["serial"] = o.Serial;
  json["other_serial"] = o.OtherSerial.empty() ? TJson(nullptr) : TJson(o.OtherSerial);
  json["backup"] = o.BackupFolder.empty() ? TJson(nullptr) : TJson(o.BackupFolder);
  return json;
}

std::string OutcomeText(const TUpdateOutcome& o) {
  std::string text;
  for (const TImageTarget target : kImageTargets) {
    const TProcessorOutcome& p = o.Processor(target);
    if (p.State == TProcessorState::Skipped) continue;
    text += std::string("  ") + ImageTargetName(target) + ": ";
    switch (p.State) {
      case TProcessorState::Updated:
        text += "updated to " + p.Version;
        break;
      case TProcessorState::Failed:
        // The final load's findings say what the module shows, in its own words.
        if (p.Code == ufVersionUnread)
          text += p.Detail.Reason;
        else if (p.Code == ufVersionNotApplied)
          text += "FAILED (" + p.Detail.Reason + ")";
        else
          text += "FAILED (" + UpdateResultText(p.Code) + ")";
        break;
      default:
        text += "not reached, left as it was";
        break;
    }
    text += "\n";
  }
  if (o.FailedStep) {
    const std::string detail = OneLine(FailureDetailText(o.Detail));
    text += std::string("  failed in the step ") + UpdateStepName(*o.FailedStep) +
            (detail.empty() ? std::string() : ": " + detail) + "\n";
  }
  return text;
}

TExitCode ExitCodeOf(const TUpdateOutcome& o) {
  if (o.Succeeded) return TExitCode::Success;
  if (o.Stopped) return TExitCode::Stopped;
  switch (o.Code) {
    case ufDownload:
      return TExitCode::DownloadFailed;
    case ufImageCheck:
      return TExitCode::ImageRefused;
    case ufBackup:
      return TExitCode::BackupFailed;
    case ufOtherModule:
      return TExitCode::ModuleChanged;
    case ufSignature:
      return TExitCode::SignatureRefused;
    default:
      return TExitCode::Failed;
  }
}

}  // namespace digin::cli
