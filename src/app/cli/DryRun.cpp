#include "DryRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "firmware/HexRecordWalk.h"
#include "host/InstallPlan.h"
#include "host/ModuleHost.h"
#include "update/BackupChoice.h"
#include "update/FileDigest.h"
#include "update/FirmwareExport.h"
#include "update/ModuleBackup.h"

namespace digin::cli {

namespace {

// A read during the backup and verify passes takes this many bytes a command, as they read.
constexpr double kBytesPerRead = 48;
// A command takes the delay between commands, and at least the USB frame its answer comes on
// (measured on the simulated module: a whole update came within a few percent of this).
constexpr double kFrameMsec = 1;
// An erase, a restart and the version loads around a processor: about this long each.
constexpr double kProcessorOverheadSec = 1.5;

struct TImageSize {
  double Records = 0;  // data records: a write command each
  double Bytes = 0;    // data bytes: read back by the verify pass
};

TImageSize SizeOf(const std::string& path) {
  TImageSize size;
  THexRecordWalk walk;
  if (!walk.Open(path)) return size;
  THexRecord record;
  while (walk.NextLine()) {
    while (walk.NextRecord(record)) {
      if (record.Type != kHexData) continue;
      ++size.Records;
      size.Bytes += static_cast<double>(record.Data.size());
    }
  }
  return size;
}

std::string Shown(const TJson& version) {
  return version.is_string() ? version.get<std::string>() : std::string("none");
}

}  // namespace

TDryRun PlanDryRun(TCliSession& session, const TInstallPlan& plan, bool backup) {
  TDryRun dry;
  const TModuleHost& host = session.Host();
  const TFirmwareOffer offer = session.Offer();
  const TPlan rules = MakePlan(session.PlanInputs(offer));
  const std::string folder = host.Database().LocalDatabasePath();
  const double commandSec = std::max<double>(session.UsbDelay(), kFrameMsec) / 1000.0;
  double seconds = 0;
  TJson processors = TJson::array();
  TJson backedUp = TJson::array();
  std::string backedUpText;
  // An image not downloaded yet has no known size: the estimate is then only a lower bound.
  bool sizesKnown = true;
  std::string text = "Dry run: nothing is sent to the module, nothing is written\n";
  for (const TPlannedProcessor& p : plan.Rows) {
    if (!p.Install) continue;
    const auto target = static_cast<TImageTarget>(p.Row);
    const TVersionInfo* offered = rules.Row(target).Offered;
    const std::string file = offered ? offered->FullFilename() : std::string();
    const std::string path = file.empty() ? std::string() : folder + file;
    std::error_code ec;
    const bool here = !path.empty() && std::filesystem::is_regular_file(path, ec);
    const std::optional<std::string> digest = here ? FileSha256(path) : std::nullopt;
    TJson image = {{"file", file.empty() ? TJson(nullptr) : TJson(file)},
                   {"path", here ? TJson(path) : TJson(nullptr)},
                   {"downloaded", here},
                   {"sha256", digest ? TJson(*digest) : TJson(nullptr)},
                   {"signature", p.Signature}};
    processors.push_back({{"processor", ProcessorName(p.Row)},
                          {"before", p.Module},
                          {"after", p.Database},
                          {"image", std::move(image)}});
    // One fact a line, so that an 80-column terminal wraps none (a digest alone is 64).
    text += std::string("  ") + ProcessorName(p.Row) + ": " + Shown(p.Module) + " -> " +
            Shown(p.Database) + "\n    image " + (file.empty() ? std::string("none") : file);
    if (!here) {
      text += " (not downloaded yet)";
      sizesKnown = false;
    }
    text += "\n";
    if (digest) text += "    sha256 " + *digest + "\n";
    if (p.Signature.is_object())
      text += "    signature " + p.Signature["state"].get<std::string>() + "\n";
    // Programmed a record a command, then read back by the verify pass.
    const TImageSize size = here ? SizeOf(path) : TImageSize{};
    seconds +=
        (size.Records + std::ceil(size.Bytes / kBytesPerRead)) * commandSec + kProcessorOverheadSec;
    const char kind = Facts(target).Kind;
    if (backup && kind != 0) {
      backedUp.push_back(ProcessorName(p.Row));
      backedUpText += (backedUpText.empty() ? "" : ", ") + std::string(ProcessorName(p.Row));
      if (const std::optional<TImageRange> range = ExportRange(kind))
        seconds += std::ceil((range->Last - range->First + 1) / kBytesPerRead) * commandSec;
    }
  }
  // The bundle's record follows once the processors are done.
  dry.Json["bundle"] = {{"before", plan.ModuleBundle},
                        {"after", plan.NewerBundle ? plan.DatabaseBundle : plan.ModuleBundle}};
  if (plan.NewerBundle)
    text += "  bundle: " + Shown(plan.ModuleBundle) + " -> " + Shown(plan.DatabaseBundle) + "\n";
  const std::string backupFolder = ModuleBackupsFolder(host.DataFolder(), host.AttachedSerial());
  dry.Json["processors"] = std::move(processors);
  dry.Json["backup"] = {{"enabled", backup},
                        {"processors", backedUp},
                        {"folder", backup && !backedUp.empty() ? TJson(backupFolder) : nullptr}};
  dry.Json["estimated_s"] = sizesKnown ? TJson(std::lround(seconds)) : TJson(nullptr);
  if (!backup)
    text += "  no backup (--no-backup)\n";
  else if (backedUp.empty())
    text += "  no backup: nothing it rewrites can be read back\n";
  else
    text += "  backup of " + backedUpText + " into\n    " + backupFolder + "\n";
  char estimate[128];
  if (sizesKnown)
    std::snprintf(estimate, sizeof estimate, "  estimated time: about %ld s\n",
                  std::lround(seconds));
  else
    std::snprintf(estimate, sizeof estimate,
                  "  estimated time: more than %ld s (the images not downloaded yet are not "
                  "counted)\n",
                  std::lround(seconds));
  dry.Text = text + estimate;
  return dry;
}

}  // namespace digin::cli
