/*
 * Turns the database's records and the module's last read state into a per-processor install plan,
 * and words that plan for people. SelectOffer picks one source and points at its records, MakePlan
 * compares them with the module's, and the remaining functions only read the finished plan.
 * Nothing here keeps state or changes the module. The offer holds pointers into the database
 * object and the plan copies them, so both must be dropped or rebuilt when that object goes away.
 */
#include "host/InstallPlan.h"

#include "host/VersionComparison.h"

namespace digin {

namespace {

bool NothingOffered(const TVersionInfo* offered) {
  return !offered || !offered->ValidVersion();
}

std::string UpdateWith(const TVersionInfo* offered) {
  return "Update with: " + (offered ? offered->VersionStr() : std::string());
}

// The bundle as a reason names it: its text, and its short version where the text is the
// offered one's (a record torn between its two writes).
std::string BundleText(const TVersionInfo& bundle, const TVersionInfo* offered) {
  if (!bundle.ValidVersion()) return "none";
  if (!offered || bundle.VersionStr() != offered->VersionStr()) return bundle.VersionStr();
  return bundle.VersionStr() + " with the short version " + std::to_string(bundle.ShortVersion());
}

constexpr const char* kNotInLocalDatabase = "not in the local database";

// Only these two targets follow the bundle; the board's own DSP is a separate target and is judged
// by its version alone.
bool ViaFirmwareRow(TImageTarget target) {
  return target == TImageTarget::Dsp || target == TImageTarget::Xmos;
}

}  // namespace

TFirmwareOffer SelectOffer(const TUpdateFirwmareVersion& db, bool ForceLocal) {
  TFirmwareOffer offer;
  // Of() looks a record up by IndexOf(target), so this list, and the one for the server's records
  // below, must keep the order of those indexes.
  const auto local = [&] {
    offer.Bundle = &db.LocalDiginUpdateInfo();
    offer.Processors = {&db.LocalPicUpdateInfo(), &db.LocalDspUpdateInfo(),
                        &db.LocalXmosUpdateInfo(), &db.LocalPWMDACPicUpdateInfo(),
                        &db.LocalPWMDACDspUpdateInfo()};
  };
  // Offline, the last index the server sent that passed stands in for it.
  if (db.RemoteDatabaseAvailable() || db.RemoteIndexFromCopy()) {
    if (ForceLocal) {
      local();
      offer.Source = "local database (forced working offline)";
      offer.Missing = kNotInLocalDatabase;
    } else {
      offer.Missing = "not on the update server";
      offer.Bundle = &db.WebDiginUpdateInfo();
      offer.Processors = {&db.WebPicUpdateInfo(), &db.WebDspUpdateInfo(), &db.WebXmosUpdateInfo(),
                          &db.WebPWMDACPicUpdateInfo(), &db.WebPWMDACDspUpdateInfo()};
      if (db.RemoteDatabaseAvailable()) {
        offer.Source = "remote Korvel database (working online)";
      } else {
        offer.CacheFetched = db.RemoteIndexFetchedText();
        offer.Source = "last copy of the update server's index, fetched " + offer.CacheFetched +
                       " (working offline)";
      }
    }
  } else if (db.LocalDatabaseAvailable()) {
    // The records are offered even when they are empty: the pointers are then set, so the plan
    // counts as offered while each row with an invalid record reports NothingOffered.
    local();
    // An index without firmware (the one made for a new folder) is no database to work from.
    if (db.LocalDatabaseOffersFirmware()) {
      offer.Source = "local database (working offline)";
      offer.Missing = kNotInLocalDatabase;
    } else {
      offer.Source = "No firmware versions available";
      offer.Missing = "not in any database";
    }
  }
  // With no database at all the offer leaves here untouched: null records and empty texts.
  return offer;
}

TPlan MakePlan(const TPlanInputs& in) {
  TPlan plan;
  const TEngineState& s = in.Engine;
  const TVersionInfo* bundle = in.Offer.Bundle;
  // The controller's pointer speaks for all of them, since SelectOffer sets either every record or
  // none.
  plan.Offered = in.Offer.Of(TImageTarget::Controller) != nullptr;
  plan.BundleOutOfDate = BundleOutOfDate(s.FDeviceDiginUpdateInfo, bundle);
  // A module without a valid bundle record is neither current nor eligible for NewerBundle, which
  // needs valid records on both sides.
  plan.BundleCurrent = s.FDeviceDiginUpdateInfo.ValidVersion() && !plan.BundleOutOfDate;
  plan.NewerBundle = bundle && bundle->ValidVersion() && s.FDeviceDiginUpdateInfo.ValidVersion() &&
                     BundleOutOfDate(s.FDeviceDiginUpdateInfo, bundle);
  const bool rundamer = in.Model == TSelvaronDevice::mdRundamer;
  for (TImageTarget target : kImageTargets) {
    TPlannedRow& row = plan.Rows[IndexOf(target)];
    const bool board = Facts(target).Memory == TPassMemory::Board;
    row.Target = target;
    row.Shown = in.Attached && (!board || rundamer);
    row.Offered = in.Offer.Of(target);
    row.NothingOffered = NothingOffered(row.Offered);
    row.OutOfDate = OutOfDate(DeviceRecord(s, target), row.Offered);
    // A row that no database offers a version for cannot be installed.
    if (target == TImageTarget::Controller)
      row.Needed = !row.NothingOffered && (row.OutOfDate || !in.ApplicationPresent);
    else
      row.Needed = (!board || rundamer) && row.OutOfDate;
    // Example: in the bootloader with a current bundle, a DSP that is out of date has Needed true
    // but Forced false, so its box is preset to off. Outside the bootloader with the same bundle,
    // Forced stays empty and Preset() falls back to Needed.
    row.ViaFirmware = ViaFirmwareRow(target) && in.Bootloader && plan.BundleCurrent;
    if (ViaFirmwareRow(target)) {
      if (row.ViaFirmware)
        row.Forced = false;
      else if (!plan.BundleCurrent && !row.NothingOffered)
        row.Forced = true;
    }
    // The first matching reason wins, so the order matters: a processor the module lacks reads
    // NotShown even without super-user mode, and ViaFirmware appears only when nothing else fixes
    // the box.
    if (!row.Shown)
      row.Fixed = TInstallFixed::NotShown;
    else if (!in.SuperUser)
      row.Fixed = TInstallFixed::NotSuperUser;
    else if (!plan.Offered)
      row.Fixed = TInstallFixed::NoOffer;
    else if (in.UpdateActive)
      row.Fixed = TInstallFixed::RunActive;
    else if (row.ViaFirmware)
      row.Fixed = TInstallFixed::ViaFirmware;
    else
      row.Fixed = TInstallFixed::None;
  }
  return plan;
}

TProcessorChoice PresetChoice(const TPlan& Plan) {
  TProcessorChoice choice{};
  if (!Plan.Offered) return choice;
  for (const TImageTarget target : kImageTargets) {
    const TPlannedRow& row = Plan.Row(target);
    // Shown must be tested as well, because Needed and Forced are worked out without regard to
    // whether a module is attached.
    choice[IndexOf(target)] = row.Shown && row.Preset();
  }
  return choice;
}

bool AnyProcessorChosen(const TProcessorChoice& Choice) {
  for (const bool chosen : Choice)
    if (chosen) return true;
  return false;
}

bool WouldRun(const TPlan& Plan, const TPlanInputs& Inputs, bool AnyChosen, bool UpdateStarted) {
  // A newer bundle is enough by itself: with a module attached, no super-user mode and no box
  // chosen, a run may still start.
  return Inputs.Attached && !UpdateStarted && (Inputs.SuperUser || AnyChosen || Plan.NewerBundle);
}

std::string InstallBoxText(const TPlan& Plan, const TPlanInputs& Inputs, TImageTarget Target,
                           bool Checked) {
  const TPlannedRow& row = Plan.Row(Target);
  if (row.ViaFirmware) return "update via firmware";
  // Past this line the offered record is present and valid, so the texts below can rely on it.
  if (row.NothingOffered) return "No firmware available";
  // The controller without an application can only be installed.
  if (Checked || (Target == TImageTarget::Controller && !Inputs.ApplicationPresent))
    return UpdateWith(row.Offered);
  return row.OutOfDate ? "Firmware out of date" : "No update needed";
}

std::string InstallReason(const TPlan& Plan, const TPlanInputs& Inputs, TImageTarget Target,
                          bool Install, bool Checked) {
  const TPlannedRow& row = Plan.Row(Target);
  const TVersionInfo& device = DeviceRecord(Inputs.Engine, Target);
  const TVersionInfo* offered = row.Offered;
  // The checks run from the most specific reason to the most general, and a missing application
  // outranks any comparison of versions.
  if (Target == TImageTarget::Controller && !Inputs.ApplicationPresent)
    return "no application on the module";
  if (!device.ValidVersion() && offered)
    return "the module has no version, the database offers " + offered->VersionStr();
  // The offered record is dereferenced here, so this relies on OutOfDate being false for a row
  // without one.
  if (row.OutOfDate)
    return "the module has " + device.VersionStr() + ", the database offers " +
           offered->VersionStr();
  if (Install && ViaFirmwareRow(Target) && !Plan.BundleCurrent) {
    const TVersionInfo& moduleBundle = Inputs.Engine.FDeviceDiginUpdateInfo;
    const TVersionInfo* bundle = Inputs.Offer.Bundle;
    // Equal texts with a bundle that is not current mean the short versions tell them apart. With
    // text 2.4 on both sides and short versions 23 and 24, the result is "the module's bundle (2.4
    // with the short version 23) is not the database's (short version 24)".
    const bool torn =
        bundle && moduleBundle.ValidVersion() && moduleBundle.VersionStr() == bundle->VersionStr();
    return "the module's bundle (" + BundleText(moduleBundle, bundle) +
           (torn ? ") is not the database's (short version " +
                       std::to_string(bundle->ShortVersion()) + ")"
                 : std::string(") is older than the database's"));
  }
  // Reached when no version or bundle explains the choice, so the box was simply ticked.
  if (Install) return "chosen";
  return InstallBoxText(Plan, Inputs, Target, Checked);
}

std::string FixedReason(TInstallFixed Fixed) {
  switch (Fixed) {
    case TInstallFixed::None:
      return {};
    case TInstallFixed::NotShown:
      return "the module has no such processor";
    case TInstallFixed::NotSuperUser:
      return "only super-user mode changes the choice";
    case TInstallFixed::NoOffer:
      return "no firmware database offers a version";
    case TInstallFixed::RunActive:
      return "an update runs";
    case TInstallFixed::ViaFirmware:
      return "the bootloader updates it through the firmware while the bundle is current";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new one is left out.
  return {};
}

}  // namespace digin
