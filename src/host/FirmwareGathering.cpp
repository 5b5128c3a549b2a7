// The gathering of a run's images: each chosen image into the local database folder,
// downloaded when its record is the remote database's own, then read once into the run's job
// and checked before anything on the module is touched.
#include <functional>

#include "database/Signature.h"
#include "host/ModuleHost.h"
#include "platform/Text.h"
#include "update/PreflightCheck.h"

namespace digin {

namespace {

// One target of the run with its log texts, as the processor table spells it in the log.
struct TGatherTarget {
  TImageTarget Image;
  std::string Name;            // "PWMDAC DSP"
  std::string Local;           // "Using local Xmos firmware "
  std::string Downloaded;      // "Xmos firmware "
  std::string DownloadFailed;  // "Failed download Xmos firmware "
};

TGatherTarget GatherTarget(TImageTarget image) {
  const TProcessorFacts& facts = Facts(image);
  const std::string firmware = std::string(facts.LogFirmwareName) + " firmware ";
  return {image, facts.LogName, "Using local " + firmware, UpperFirstAscii(firmware),
          "Failed download " + firmware};
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The first processor that failed with `code` gives the run its failure.
void TakeAsRunFailure(TUpdateOutcome& Outcome, TUpdateResult code) {
  for (const TProcessorOutcome& p : Outcome.Processors) {
    if (p.State == TProcessorState::Failed && p.Code == code) {
      Outcome.Code = code;
      Outcome.FailedStep = p.Step;
      Outcome.Detail = p.Detail;
      return;
    }
  }
}

}  // namespace

void TModuleHost::FailImage(TUpdateOutcome& Outcome, TImageTarget Target,
                            const std::string& LogLine, TUpdateResult Code, TUpdateStep Step,
                            const TFailureDetail& Detail) {
  AddLogLine(LogLine);
  FailProcessor(Outcome, Target, Code, Step, Detail);
}

bool TModuleHost::GatherUpdateFirmware(TUpdateOutcome& Outcome) {
  const TUpdateJob& job = FUpdateJob;
  bool result = true;
  bool refused = false;
  for (const TImageTarget each : kImageTargets) {
    const TGatherTarget target = GatherTarget(each);
    if (!job.Chosen(target.Image)) continue;
    const TVersionInfo& record = job.Record(target.Image);
    TFailureDetail detail;
    if (!record.ValidVersion()) {
      detail.Reason = std::string("no ") + target.Name + " firmware available";
      FailImage(Outcome, target.Image,
                std::string("No ") + target.Name + " firmware available to install", ufDownload,
                TUpdateStep::Gathering, detail);
      result = false;
      continue;
    }
    const std::string file = Quoted(record.FullFilename());
    if (!job[target.Image].FromRemote) {
      AddLogLine(target.Local + file);
    } else if (FUpdateFirwmareVersion->GetUpdate(record)) {
      AddLogLine(target.Downloaded + file + " downloaded");
    } else {
      const std::string failedLine = target.DownloadFailed + file;
      // The operator's stop cut it short (or left it unstarted): no fault of the image or
      // the server, and nothing else is fetched.
      if (StopRequested()) {
        AddLogLine(failedLine);
        AddLogLine("Stopped by the operator");
        TFailureDetail stopped;
        stopped.Reason = "stopped by the operator";
        FailRun(Outcome, ufDownload, TUpdateStep::Gathering, stopped);
        Outcome.Stopped = true;
        return false;
      }
      // An image that came whole but without a good signature is refused, not missing.
      const TUpdateFirwmareVersion::TFetchFailure& why = FUpdateFirwmareVersion->LastFetchFailure();
      detail.File = record.FullFilename();
      detail.Reason = why.Reason.empty() ? "the download failed" : why.Reason;
      if (why.SignatureRefused) {
        FailImage(Outcome, target.Image, failedLine, ufSignature, TUpdateStep::ImageCheck, detail);
        refused = true;
      } else {
        FailImage(Outcome, target.Image, failedLine, ufDownload, TUpdateStep::Gathering, detail);
      }
      result = false;
    }
  }
  // As when the images are read: a refused signature says more than a failed download.
  if (refused) TakeAsRunFailure(Outcome, ufSignature);
  return result;
}

bool TModuleHost::ReadUpdateImages(TUpdateOutcome& Outcome) {
  TUpdateJob& job = FUpdateJob;
  job.ReleaseImages();
  const TDatabaseSettings& settings = FUpdateFirwmareVersion->Settings();
  const bool signaturesRequired = settings.SignaturesRequired();
  bool unsigned_ = false;
  bool refused = false;
  bool missing = false;
  for (const TImageTarget each : kImageTargets) {
    const TGatherTarget target = GatherTarget(each);
    if (!job.Chosen(target.Image)) continue;
    auto image = std::make_shared<TFirmwareImage>();
    const std::string file = job.Record(target.Image).FullFilename();
    // The signature is checked on the bytes the image was read from, not on the file again:
    // what is programmed is what was signed.
    std::string bytes;
    std::function<void(std::string_view)> keep;
    if (signaturesRequired) keep = [&bytes](std::string_view block) { bytes.append(block); };
    const TPreflightResult check =
        ReadCheckedImage(job.DatabaseFolder, file, target.Image, *image, keep);
    if (check.Ok && signaturesRequired) {
      const TSignatureCheck signature = CheckSignature(
          bytes, ReadSignatureBeside(job.DatabaseFolder + file), settings.TrustedKeys, file);
      if (!signature.Good()) {
        TFailureDetail detail;
        detail.File = file;
        detail.Reason = "signature refused: " + signature.Reason;
        FailImage(Outcome, target.Image,
                  std::string("The ") + target.Name + " firmware cannot be used: " + detail.Reason,
                  ufSignature, TUpdateStep::ImageCheck, detail);
        unsigned_ = true;
        continue;
      }
      job[target.Image].KeyId = signature.KeyId;
      AddLogLine(std::string("The ") + target.Name + " firmware is signed by key " +
                 signature.KeyId);
    }
    if (check.Ok) {
      job[target.Image].Image = std::move(image);
      continue;
    }
    TFailureDetail detail;
    detail.File = file;
    detail.Line = check.Line;
    // The detail names the file and the line itself.
    detail.Reason = check.What.empty() ? check.Reason : check.What;
    // An image that is there but cannot be programmed is refused; a missing one is a gap in
    // the database, as a failed download is.
    FailImage(Outcome, target.Image,
              std::string("The ") + target.Name + " firmware cannot be used: " + check.Reason,
              check.Missing ? ufDownload : ufImageCheck,
              check.Missing ? TUpdateStep::Gathering : TUpdateStep::ImageCheck, detail);
    (check.Missing ? missing : refused) = true;
  }
  if (!unsigned_ && !refused && !missing) return true;
  // A refused signature says more than a refused image, and that more than a missing one.
  TakeAsRunFailure(Outcome, unsigned_ ? ufSignature : refused ? ufImageCheck : ufDownload);
  job.ReleaseImages();
  return false;
}

}  // namespace digin
