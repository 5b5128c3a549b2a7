#include "InstallPlan.h"

#include <filesystem>

#include "database/Signature.h"
#include "ui/model/MainForm.h"
#include "ui/model/VersionComparison.h"

namespace digin::cli {

namespace {

bool Older(const TVersionInfo& device, const TVersionInfo* offered) {
  return OutOfDate(device, offered);
}

// The bundle as the reason names it: its text, and its short version where the text is the
// offered one's (a record torn between its two writes).
std::string BundleText(const TVersionInfo& bundle, const TVersionInfo* offered) {
  if (!bundle.ValidVersion()) return "none";
  if (!offered || bundle.VersionStr() != offered->VersionStr()) return bundle.VersionStr();
  return bundle.VersionStr() + " with the short version " + std::to_string(bundle.ShortVersion());
}

const char* SignatureStateName(TSignatureFault fault) {
  switch (fault) {
    case TSignatureFault::None:
      return "good";
    case TSignatureFault::NoSignature:
      return "no-signature";
    case TSignatureFault::Malformed:
    case TSignatureFault::BadSignature:
      return "bad-signature";
    case TSignatureFault::UntrustedKey:
      return "untrusted-key";
    case TSignatureFault::OtherFile:
      return "other-file";
  }
  return "unknown";
}

// The offered image's signature as the local database folder holds it. An image still on the
// server is checked once it is downloaded, on the update's bytes.
TJson SignatureJson(const TUpdateFirwmareVersion& db, const TVersionInfo* offered) {
  if (!offered || !offered->ValidVersion()) return nullptr;
  const std::string file = offered->FullFilename();
  std::error_code ec;
  if (!std::filesystem::exists(db.LocalDatabasePath() + file, ec))
    return {{"state", "not-downloaded"}, {"key_id", nullptr}, {"reason", nullptr}};
  if (!db.SignaturesRequired())
    return {{"state", "unsigned"}, {"key_id", nullptr}, {"reason", nullptr}};
  const TSignatureCheck check = db.LocalSignature(file);
  return {{"state", SignatureStateName(check.Fault)},
          {"key_id", check.KeyId.empty() ? TJson(nullptr) : TJson(check.KeyId)},
          {"reason", check.Good() ? TJson(nullptr) : TJson(check.Reason)}};
}

}  // namespace

TInstallPlan ReadInstallPlan(TfrmMain& form, const TUpdateJob* choice) {
  TInstallPlan plan;
  const TEngineState& s = form.Engine();
  plan.WouldRun = form.bUpdate.IsEnabled();
  for (const TVersionInfo* offered :
       {form.FUsePicUpdateInfo, form.FUseDspUpdateInfo, form.FUseXmosUpdateInfo,
        form.FUsePWMDACPicUpdateInfo, form.FUsePWMDACDSPUpdateInfo})
    plan.DatabaseAvailable |= offered && offered->ValidVersion();
  if (!plan.DatabaseAvailable) {
    plan.DatabaseReason = form.NoFirmwareReason();
    if (plan.DatabaseReason.empty()) plan.DatabaseReason = "no firmware database offers a version";
  }
  plan.DatabaseSource = form.LblOriginFirmwareUpdate.Text();
  const TUpdateFirwmareVersion& db = form.Database();
  if (!db.RemoteDatabaseAvailable() && db.RemoteIndexFromCopy() &&
      form.FUsePicUpdateInfo == &db.WebPicUpdateInfo())
    plan.CacheFetched = db.RemoteIndexFetchedText();
  plan.SignaturesRequired = form.Database().SignaturesRequired();
  plan.SignatureRefusal = form.Database().SignatureRefusal();
  plan.ModuleBundle = VersionJson(s.FDeviceDiginUpdateInfo);
  plan.DatabaseBundle =
      form.FUseDiginUpdateInfo ? VersionJson(*form.FUseDiginUpdateInfo) : TJson(nullptr);
  plan.NewerBundle = form.FUseDiginUpdateInfo && form.FUseDiginUpdateInfo->ValidVersion() &&
                     s.FDeviceDiginUpdateInfo.ValidVersion() &&
                     BundleOutOfDate(s.FDeviceDiginUpdateInfo, form.FUseDiginUpdateInfo);
  const bool bundleCurrent = s.FDeviceDiginUpdateInfo.ValidVersion() &&
                             !BundleOutOfDate(s.FDeviceDiginUpdateInfo, form.FUseDiginUpdateInfo);

  const TCheckBox* boxes[] = {&form.cbPicInstall, &form.cbDspInstall, &form.cbXmosInstall,
                              &form.cbPWMDACPicInstall, &form.cbPWMDACDspInstall};
  const TVersionInfo* device[] = {&s.FDevicePicUpdateInfo, &s.FDeviceDspUpdateInfo,
                                  &s.FDeviceXmosUpdateInfo, &s.FDevicePWMDACPicUpdateInfo,
                                  &s.FDevicePWMDACDSPUpdateInfo};
  const TVersionInfo* offered[] = {form.FUsePicUpdateInfo, form.FUseDspUpdateInfo,
                                   form.FUseXmosUpdateInfo, form.FUsePWMDACPicUpdateInfo,
                                   form.FUsePWMDACDSPUpdateInfo};
  for (int row = 0; row < kProcessorCount; ++row) {
    if (!boxes[row]->Visible()) continue;
    TPlannedProcessor p;
    p.Row = row;
    p.Install = choice ? choice->Chosen(static_cast<TImageTarget>(row)) : boxes[row]->IsChecked();
    p.Module = VersionJson(*device[row]);
    p.Database = offered[row] ? VersionJson(*offered[row]) : TJson(nullptr);
    p.Signature = SignatureJson(form.Database(), offered[row]);
    const std::string has = device[row]->ValidVersion()
                                ? "the module has " + device[row]->VersionStr()
                                : "the module has none";
    if (row == 0 && !form.ApplicationPresent()) {
      p.Reason = "no application on the module";
    } else if (!device[row]->ValidVersion() && offered[row]) {
      p.Reason = "the module has no version, the database offers " + offered[row]->VersionStr();
    } else if (Older(*device[row], offered[row])) {
      p.Reason = has + ", the database offers " + offered[row]->VersionStr();
    } else if (p.Install && (row == 1 || row == 2) && !bundleCurrent) {
      const TVersionInfo* bundle = form.FUseDiginUpdateInfo;
      const bool torn = bundle && s.FDeviceDiginUpdateInfo.ValidVersion() &&
                        s.FDeviceDiginUpdateInfo.VersionStr() == bundle->VersionStr();
      p.Reason = "the module's bundle (" + BundleText(s.FDeviceDiginUpdateInfo, bundle) +
                 (torn ? ") is not the database's (short version " +
                             std::to_string(bundle->ShortVersion()) + ")"
                       : std::string(") is older than the database's"));
    } else if (p.Install) {
      p.Reason = "chosen";
    } else {
      p.Reason = boxes[row]->Text();
    }
    plan.Rows.push_back(std::move(p));
  }
  return plan;
}

TJson InstallPlanJson(const TInstallPlan& plan) {
  TJson json;
  json["would_run"] = plan.WouldRun;
  json["newer_bundle"] = plan.NewerBundle;
  TJson rows = TJson::array();
  for (const TPlannedProcessor& p : plan.Rows) {
    rows.push_back({{"processor", ProcessorName(p.Row)},
                    {"install", p.Install},
                    {"module", p.Module},
                    {"database", p.Database},
                    {"reason", p.Reason},
                    {"signature", p.Signature}});
  }
  json["processors"] = std::move(rows);
  return json;
}

TJson DatabaseJson(const TInstallPlan& plan) {
  TJson database;
  database["available"] = plan.DatabaseAvailable;
  if (!plan.DatabaseAvailable) database["reason"] = plan.DatabaseReason;
  if (plan.CacheFetched.empty()) {
    database["source"] = plan.DatabaseSource;
  } else {
    database["source"] = "cache";
    database["fetched"] = plan.CacheFetched;
  }
  database["bundle"] = plan.DatabaseBundle;
  database["signatures"] = plan.SignaturesRequired ? "required" : "unsigned";
  database["signature_refused"] =
      plan.SignatureRefusal.empty() ? TJson(nullptr) : TJson(plan.SignatureRefusal);
  return database;
}

std::string ServerAdvice(const std::string& reason) {
  const std::string another =
      "name a reachable server with --server URL (and --ca-bundle FILE when its certificate is "
      "not trusted by the system)";
  if (reason.find("answered with an HTML page") == std::string::npos)
    return "N" + another.substr(1);
  return "An HTML page in place of the index is mostly a network's sign-in page (a hotel's, a "
         "guest network's): sign in with a browser and try again, or " +
         another;
}

TExitCode FailWithoutDatabase(TCliSession& session, const TInstallPlan& plan) {
  if (!plan.SignatureRefusal.empty())
    return session.Fail(TExitCode::SignatureRefused,
                        "the update server's database was refused: signature refused: " +
                            plan.SignatureRefusal + "; " + plan.DatabaseReason);
  return session.Fail(TExitCode::DownloadFailed,
                      plan.DatabaseReason + ". " + ServerAdvice(plan.DatabaseReason) +
                          ", or import the images with `digin-cli import FILE` and work from "
                          "the local database with --force-local");
}

std::string InstallList(const TInstallPlan& plan) {
  std::string list;
  for (const TPlannedProcessor& p : plan.Rows)
    if (p.Install) list += (list.empty() ? "" : ", ") + std::string(ProcessorName(p.Row));
  return list.empty() ? "nothing" : list;
}

}  // namespace digin::cli
