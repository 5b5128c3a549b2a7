/*
 * Turns a finished outcome into JSON, text lines and an exit code, with plain functions that share
 * no state. OutcomeJson and OutcomeText both walk kImageTargets, so the processors come in the
 * same order in either form; a skipped one keeps its entry in the JSON but gets no line in the
 * text. FailureJson gives the run's own failure and is also nested in OutcomeJson. LeftText words
 * what a failed run leaves, with a flag that NothingSent can supply.
 */
#include "OutcomeReport.h"

#include "update/FailureDetailJson.h"

namespace digin::cli {

namespace {

// A text from the module or a file, on one line.
std::string OneLine(std::string text) {
  // Each CR or LF becomes one space, so the length stays the same and a CR LF pair leaves two
  // spaces.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// A version to be given, or null for none: a restore puts back an erased processor as it was.
TJson ValidVersion(const std::string& version) {
  TVersionInfo record;
  // The record serves only as the check: a valid version is given in its own spelling.
  record.SetVersion(version);
  return record.ValidVersion() ? TJson(version) : TJson(nullptr);
}

TJson DetailJson(const TFailureDetail& d) {
  return TJson::parse(FailureDetailJsonText(d));
}

// The processor whose failure is the run's, if it is one's.
const char* FailedProcessor(const TUpdateOutcome& o) {
  for (const TImageTarget target : kImageTargets) {
    const TProcessorOutcome& p = o.Processor(target);
    // Code and step must both match the run's. FailureJson calls this only with FailedStep set, so
    // a processor without a step cannot match.
    if (p.State == TProcessorState::Failed && p.Step == o.FailedStep && p.Code == o.Code)
      return ImageTargetName(target);
  }
  return nullptr;
}

}  // namespace

TJson FailureJson(const TUpdateOutcome& o) {
  // FailedStep, not Code, decides whether there is a failure; the step's name below relies on it
  // being set.
  if (!o.FailedStep) return nullptr;
  const char* processor = FailedProcessor(o);
  return {{"code", UpdateResultName(o.Code)},
          {"text", UpdateResultText(o.Code)},
          {"step", UpdateStepName(*o.FailedStep)},
          {"processor", processor ? TJson(processor) : TJson(nullptr)},
          {"detail", DetailJson(o.Detail)}};
}

TJson OutcomeJson(const TUpdateOutcome& o) {
  TJson json;
  json["succeeded"] = o.Succeeded;
  json["stopped"] = o.Stopped;
  json["failure"] = FailureJson(o);
  TJson processors = TJson::array();
  for (const TImageTarget target : kImageTargets) {
    const TProcessorOutcome& p = o.Processor(target);
    // Every key in every entry: null where the processor's state does not give it.
    const bool failed = p.State == TProcessorState::Failed;
    // A failed processor may carry no step, so Step is tested before it is dereferenced.
    TJson entry = {
        {"processor", ImageTargetName(target)},
        {"state", ProcessorStateName(p.State)},
        {"version", p.State != TProcessorState::Skipped ? ValidVersion(p.Version) : nullptr},
        {"code", failed ? TJson(UpdateResultName(p.Code)) : nullptr},
        {"step", failed && p.Step ? TJson(UpdateStepName(*p.Step)) : nullptr},
        {"detail", failed ? DetailJson(p.Detail) : nullptr},
        // What the final load shows in place of the version written ("": nothing).
        {"module_reports", failed && p.Code == ufVersionNotApplied ? TJson(p.Reported) : nullptr}};
    processors.push_back(std::move(entry));
  }
  json["processors"] = std::move(processors);
  json["serial_number"] = o.Serial.empty() ? TJson(nullptr) : TJson(o.Serial);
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
      // Of ProcessorVerdict's text only what follows a leading "failed" is added, since the
      // outcome is already worded here; a verdict that starts otherwise adds nothing.
      case TProcessorState::Failed:
        // The final load's findings say what the module shows, in its own words.
        if (p.Code == ufVersionUnread)
          text += p.Detail.Reason;
        else if (p.Code == ufVersionNotApplied)
          text += "FAILED (" + p.Detail.Reason + ")";
        else
          text += "FAILED (" + UpdateResultText(p.Code) + ")";
        // What the failure left in the module, as the window's verdict says it.
        if (const std::string left = ProcessorVerdict(p); left.starts_with("failed"))
          text += left.substr(std::string("failed").size());
        break;
      default:
        text += "not reached, left as it was";
        break;
    }
    text += "\n";
  }
  // The run's failure gets its own line after the processors, also when none of them is marked
  // failed.
  if (o.FailedStep) {
    const std::string detail = OneLine(FailureDetailText(o.Detail));
    text += std::string("  failed in the step ") + UpdateStepName(*o.FailedStep) +
            (detail.empty() ? std::string() : ": " + detail) + "\n";
  }
  return text;
}

bool NothingSent(const TUpdateOutcome& o) {
  // Without a failed step there is no telling how far the run came, so the answer is false.
  if (o.Succeeded || !o.FailedStep) return false;
  const TUpdateStep step = *o.FailedStep;
  return step == TUpdateStep::Gathering || step == TUpdateStep::ImageCheck ||
         step == TUpdateStep::Backup;
}

std::string LeftText(const TJson& module, bool gone, bool nothingSent, const std::string& next) {
  if (gone)
    return "The module is gone (a pulled cable, or no power?): plug it in again, then run " + next +
           "\n";
  std::string text =
      nothingSent ? "Nothing was sent to the module; it reports:" : "The module now reports:";
  // Reading a const object adds no keys, so a module given as an object must already hold
  // "versions" and "model". Anything but an object leaves the heading without versions.
  if (module.is_object() && module["versions"].is_object()) {
    bool first = true;
    for (const auto& [name, version] : module["versions"].items()) {
      // A PWM DAC processor without a version is passed over, except on a Rundamer, where it is
      // listed as "none".
      if (version.is_null() && (name == "pwmdac-controller" || name == "pwmdac-dsp") &&
          module["model"] != "Rundamer")
        continue;
      text += std::string(first ? " " : ", ") + name + " " +
              (version.is_string() ? version.get<std::string>() : std::string("none"));
      // Cleared only after an entry is written, so passed-over entries before it do not cost the
      // first one its plain space.
      first = false;
    }
  }
  return text + "\nNext: " + next + "\n";
}

TExitCode ExitCodeOf(const TUpdateOutcome& o) {
  if (o.Succeeded) return TExitCode::Success;
  // Tested before the code: a stopped run that ended with ufDownload exits as Stopped, not
  // DownloadFailed.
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
