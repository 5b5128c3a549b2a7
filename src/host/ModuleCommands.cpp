// What the window's menus and Install boxes do, as operations of the host that every front
// end calls: the offer with "force local", the run's choices, the export, the mode switches
// and the super-user access word.
#include "database/ToolVersion.h"
#include "host/ModuleHost.h"
#include "update/FirmwareExport.h"

namespace digin {

std::string ExportMessage(TImageTarget Target, bool Exported, const std::string& File) {
  struct TTexts {
    const char* Success;
    const char* Failure;
  };
  const TTexts texts =
      Target == TImageTarget::Controller ? TTexts{"The controller firmware is exported to:",
                                                  "Failed to export controller firmware!"}
      : Target == TImageTarget::Dsp
          ? TTexts{"The DSP firmware is exported to:", "Failed to export DSP firmware!"}
          : TTexts{"The XMOS firmware is exported to:", "Failed to export XMOS firmware!"};
  return Exported ? texts.Success + std::string(1, '\r') + File : texts.Failure;
}

bool TModuleHost::ForceLocalAvailable() const {
  return FUpdateFirwmareVersion->RemoteDatabaseAvailable() ||
         FUpdateFirwmareVersion->RemoteIndexFromCopy();
}

TPlanInputs TModuleHost::PlanInputs(const TFirmwareOffer& Offer) const {
  return TPlanInputs{FEngine,
                     Offer,
                     DeviceModel(),
                     DeviceAttached(),
                     FBootloaderAttached,
                     FApplicationPresent,
                     FSuperUserMode,
                     FEngine.FUpdateActive};
}

TUpdateJob TModuleHost::ChoiceJob(const TFirmwareOffer& Offer,
                                  const TProcessorChoice& Chosen) const {
  const TUpdateFirwmareVersion& db = *FUpdateFirwmareVersion;
  TUpdateJob job;
  job.Model = db.SelvaronDevice();
  job.DatabaseFolder = db.LocalDatabasePath();
  for (const TImageTarget target : kImageTargets) job.Choose(target, Chosen[IndexOf(target)]);

  // A copy of each offered record (none leaves the default, which has no valid version), and
  // whether it is the remote database's own record. The last copy of the server's index
  // offers only images that are here: none is fetched.
  const bool online = db.RemoteDatabaseAvailable();
  const auto take = [online](const TVersionInfo* offered, const TVersionInfo& web,
                             TVersionInfo& record, bool& fromRemote) {
    if (offered) record = *offered;
    fromRemote = online && offered == &web;
  };
  bool bundleFromRemote = false;
  take(Offer.Bundle, db.WebDiginUpdateInfo(), job.FUseDiginUpdateInfo, bundleFromRemote);
  const TVersionInfo* web[] = {&db.WebPicUpdateInfo(), &db.WebDspUpdateInfo(),
                               &db.WebXmosUpdateInfo(), &db.WebPWMDACPicUpdateInfo(),
                               &db.WebPWMDACDspUpdateInfo()};
  for (const TImageTarget target : kImageTargets) {
    TJobProcessor& p = job[target];
    take(Offer.Of(target), *web[IndexOf(target)], p.Record, p.FromRemote);
  }
  return job;
}

bool TModuleHost::ExportFirmware(TImageTarget Target, const std::string& File) {
  const TLongOperation operation(*this, TLongOperationKind::Export);
  TUpdateContext context = EngineContext();
  return ExportFirmwareHexfile(context, Facts(Target).Kind, File);
}

void TModuleHost::SwitchMode(bool ToBootloader) {
  if (FBootloaderAttached == ToBootloader) return;
  const TLongOperation operation(*this, TLongOperationKind::ModeSwitch);
  if (ToBootloader)
    SwitchToBootloader();
  else
    SwitchToApplication();
}

double TModuleHost::NewerToolVersion() const {
  const double web = FUpdateFirwmareVersion->WebProgrammerSoftwareVersion();
  return ToolVersion < web ? web : 0;
}

bool TModuleHost::CheckSuperUserWord(const std::string& Word) {
  if (!FAccessWordMatches || !FAccessWordMatches(Word)) return false;
  FSuperUserMode = !FSuperUserMode;
  return true;
}

}  // namespace digin
