// verify: what the module holds against the images of the versions its records name,
// writing nothing; with --pwmdac also the board, through its bootloader's verify mode.
#include <algorithm>
#include <filesystem>

#include "InstallPlan.h"
#include "Verbs.h"
#include "database/UpdateDatabase.h"
#include "host/ModuleHost.h"
#include "update/FirmwareVerify.h"
#include "update/PreflightCheck.h"
#include "update/PwmdacSequence.h"

namespace digin::cli {

namespace {

// One processor's row, carried through the passes of RunVerify. The first pass settles rows that
// have no usable version or image, the second compares the remaining ones with the module inside a
// single long operation, and the last turns the rows into JSON, text and an exit code. An empty
// Outcome means "still to be compared": the comparing pass skips a row whose Outcome is set, so a
// new early verdict only has to fill it in.
struct TVerifyItem {
  // Index for ProcessorName: 0 to 2 are the module's own processors, 3 and 4 the PWM DAC board's.
  int Row = 0;
  TImageTarget Target = TImageTarget::Controller;
  TVersionInfo Record;
  // "match", "differs", "no-version", "no-image", "image-refused", "failed", "stopped"
  std::string Outcome;
  // Stays empty for a row that was never compared, and is then null in the JSON.
  std::optional<std::uint32_t> Address;
  TFirmwareImage Image;  // read once, checked, before the module is asked anything
  std::string Reason;    // why the image was refused
};

std::string Hex(std::uint32_t address) {
  char text[16];
  // Pads to at least six digits: 0x1F00 becomes "0x001F00". A full 32-bit value takes eight digits
  // and still fits the buffer.
  std::snprintf(text, sizeof text, "0x%06X", address);
  return text;
}

// The image of the item's version in the local database, fetched from the update server
// when it is not there yet; false when there is none.
bool FindImage(TModuleHost& host, const TVerifyItem& item) {
  const std::string file = item.Record.FullFilename();
  std::error_code ec;
  // With the error code a file system error does not throw: it reads as "not there" and leads to
  // the fetch.
  if (std::filesystem::is_regular_file(host.Database().LocalDatabasePath() + file, ec)) return true;
  // The file is looked for again after the fetch, so a reported success without a file on disk
  // still counts as no image.
  return host.Database().GetUpdate(item.Record) &&
         std::filesystem::is_regular_file(host.Database().LocalDatabasePath() + file, ec);
}

}  // namespace

TExitCode RunVerify(TCliSession& session) {
  if (const TExitCode started = session.StartHost(true); started != TExitCode::Success)
    return started;
  TModuleHost& host = session.Host();
  const bool pwmdac = session.Options().Pwmdac;
  if (pwmdac && host.DeviceModel() != TSelvaronDevice::mdRundamer)
    return session.Fail(TExitCode::BadUsage, "--pwmdac: this module has no PWM DAC board");

  const TEngineState& s = host.Engine();
  std::vector<TVerifyItem> items = {
      {0, TImageTarget::Controller, s.FDevicePicUpdateInfo, {}, {}, {}, {}},
      {1, TImageTarget::Dsp, s.FDeviceDspUpdateInfo, {}, {}, {}, {}},
      {2, TImageTarget::Xmos, s.FDeviceXmosUpdateInfo, {}, {}, {}, {}},
  };
  if (pwmdac) {
    // The board keeps its version texts alone: the file name prefix is the database's.
    const TFirmwareOffer offer = session.Offer();
    // These point at the offer's entries and may be null, so they are used only while the offer is
    // in scope.
    const TVersionInfo* offered[] = {offer.Of(TImageTarget::PwmdacController),
                                     offer.Of(TImageTarget::PwmdacDsp)};
    const TVersionInfo* board[] = {&s.FDevicePWMDACPicUpdateInfo, &s.FDevicePWMDACDSPUpdateInfo};
    for (int part = 0; part < 2; ++part) {
      TVerifyItem item{3 + part,
                       part == 0 ? TImageTarget::PwmdacController : TImageTarget::PwmdacDsp,
                       *board[part],
                       {},
                       {},
                       {},
                       {}};
      item.Record.SetFilenamePrefix(offered[part] ? offered[part]->FilenamePrefix() : "");
      items.push_back(item);
    }
  }
  for (TVerifyItem& item : items) {
    // The last condition applies to board rows alone, whose prefix was set from the offer just
    // above.
    if (!item.Record.ValidVersion() || item.Record.FullFilename().empty() ||
        (item.Row >= 3 && item.Record.FilenamePrefix() == "Firmware")) {
      item.Outcome = "no-version";
    } else if (!FindImage(host, item)) {
      item.Outcome = "no-image";
    } else {
      const TPreflightResult check = ReadCheckedImage(
          host.Database().LocalDatabasePath(), item.Record.FullFilename(), item.Target, item.Image);
      if (!check.Ok) {
        // The two words part the exit codes: "no-image" leads to the database or download failure,
        // "image-refused" to ImageRefused.
        item.Outcome = check.Missing ? "no-image" : "image-refused";
        item.Reason = check.Reason;
        host.AddLogLine(std::string("The ") + ProcessorName(item.Row) +
                        " image cannot be used: " + check.Reason);
      }
    }
  }

  session.Display().SetProgressUnit("lines");
  const auto check = [&](TUpdateContext& context, TVerifyItem& item) {
    if (!item.Outcome.empty()) return;
    if (context.StopRequested()) {
      item.Outcome = "stopped";
      return;
    }
    const std::string file = item.Record.FullFilename();
    context.Log("Verify " + std::string(ProcessorName(item.Row)) + ": " + file + "...");
    const TVerifyResult verified = VerifyFirmwareImage(context, item.Target, item.Image);
    item.Address = verified.Address;
    // Match and Differs are tested before the stop request, so a comparison that reached a verdict
    // keeps it even when a stop arrives meanwhile.
    item.Outcome = verified.Outcome == TVerifyOutcome::Match     ? "match"
                   : verified.Outcome == TVerifyOutcome::Differs ? "differs"
                   : context.StopRequested()                     ? "stopped"
                                                                 : "failed";
    // The result is said once, on standard output with the others.
  };
  host.RunLongOperation(TLongOperationKind::Verify, [&](TUpdateContext& context) {
    // One step an image that has one to compare with.
    context.Steps.Plan(static_cast<std::size_t>(std::count_if(
        items.begin(), items.end(), [](const TVerifyItem& item) { return item.Outcome.empty(); })));
    for (std::size_t i = 0; i < 3; ++i) check(context, items[i]);
    if (!pwmdac) return;
    // Rows 3 and 4 exist only with --pwmdac, so the return above must come first. With both
    // settled the board is left alone and its audio keeps playing.
    const bool boardWork = items[3].Outcome.empty() || items[4].Outcome.empty();
    if (!boardWork) return;
    context.Log("The audio stops while the PWM DAC board runs its bootloader for the check");
    if (!PreparePwmdac(context)) {
      // Only open rows become "failed"; a "no-image" found earlier keeps its more exact reason.
      for (std::size_t i = 3; i < items.size(); ++i)
        if (items[i].Outcome.empty()) items[i].Outcome = "failed";
      return;
    }
    // After a stop the remaining rows are only marked "stopped", and control still reaches the
    // reboot below.
    for (std::size_t i = 3; i < items.size(); ++i) check(context, items[i]);
    // The board back in its application, whatever the check found.
    RebootPwmdac(context);
  });

  TJson processors = TJson::array();
  std::string text;
  bool differs = false, failed = false, noImage = false, stopped = false, refused = false;
  for (const TVerifyItem& item : items) {
    processors.push_back(
        {{"processor", ProcessorName(item.Row)},
         {"version", VersionJson(item.Record)},
         {"file", item.Record.ValidVersion() ? TJson(item.Record.FullFilename()) : TJson(nullptr)},
         {"result", item.Outcome},
         {"address", item.Address ? TJson(Hex(*item.Address)) : TJson(nullptr)},
         {"reason", item.Reason.empty() ? TJson(nullptr) : TJson(item.Reason)}});
    text += std::string(ProcessorName(item.Row)) + ": " + item.Outcome +
            (item.Address ? " at " + Hex(*item.Address) : std::string()) + "\n";
    // A record without a usable version cannot be confirmed, so it counts as a difference in the
    // exit code.
    differs |= item.Outcome == "differs" || item.Outcome == "no-version";
    failed |= item.Outcome == "failed";
    noImage |= item.Outcome == "no-image";
    stopped |= item.Outcome == "stopped";
    refused |= item.Outcome == "image-refused";
  }
  session.Result()["processors"] = processors;
  Report(session, text);
  // The order is the precedence when rows end differently: one "differs" beside one "no-image"
  // reports the missing image, not VerifyFailed.
  if (stopped) return TExitCode::Stopped;
  // A board that could not be prepared marks its rows "failed" even when a stop was the cause; the
  // session's own flag restores Stopped here.
  if (failed) return session.Stopped() ? TExitCode::Stopped : TExitCode::Failed;
  if (refused) return TExitCode::ImageRefused;
  if (noImage) {
    // The plan is read only to tell an unavailable database from a single image that could not be
    // had.
    const TInstallPlan plan = ReadInstallPlan(session);
    if (!plan.DatabaseAvailable) {
      session.Result()["database"] = DatabaseJson(plan);
      return FailWithoutDatabase(session, plan);
    }
    return TExitCode::DownloadFailed;
  }
  if (differs) return TExitCode::VerifyFailed;
  return TExitCode::Success;
}

}  // namespace digin::cli
