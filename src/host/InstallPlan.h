// What "Update!" would install on the attached module and why: per processor the offered
// record, whether the module's is out of date, what its Install box is preset to, whether the
// box may change (and why not), and whether a run would start with a choice. The window's
// Install boxes apply it; digin-cli's status, update and --only read the same plan.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "database/UpdateDatabase.h"
#include "update/EngineState.h"
#include "update/Processors.h"
#include "update/UpdateContext.h"

namespace digin {

// The records a database offers, as the window shows them (all none when none offers any),
// and where they come from.
struct TFirmwareOffer {
  const TVersionInfo* Bundle = nullptr;
  std::array<const TVersionInfo*, kImageTargetCount> Processors{};
  // "local database (working offline)", ...; "No firmware versions available" for a local
  // database that names none (its empty records are offered, so each row says so); empty
  // when no database is there.
  std::string Source;
  // The offer is the last copy of the server's index: when it was fetched; else empty.
  std::string CacheFetched;
  // What an offered version's place says where this offer has none: which database lacks it.
  std::string Missing;
  const TVersionInfo* Of(TImageTarget Target) const { return Processors[IndexOf(Target)]; }
};

// The offer of the database: the server's (or its last copy's) unless ForceLocal, else the
// local database's.
TFirmwareOffer SelectOffer(const TUpdateFirwmareVersion& Database, bool ForceLocal);

// What the plan is made of: the module as last read and the window's modes.
struct TPlanInputs {
  const TEngineState& Engine;
  const TFirmwareOffer& Offer;
  TSelvaronDevice Model = TSelvaronDevice::mdUnknown;
  bool Attached = false;
  bool Bootloader = false;
  bool ApplicationPresent = false;
  bool SuperUser = false;
  bool UpdateActive = false;
};

// Why a shown Install box cannot be changed.
enum class TInstallFixed : std::uint8_t {
  None,          // it can be changed
  NotShown,      // the module has no such processor (or none is attached)
  NotSuperUser,  // only super-user mode changes a box
  NoOffer,       // no database offers firmware
  RunActive,     // a run is under way
  ViaFirmware    // a bootloader with a current bundle updates it through the firmware
};

struct TPlannedRow {
  TImageTarget Target = TImageTarget::Controller;
  bool Shown = false;
  const TVersionInfo* Offered = nullptr;
  bool NothingOffered = true;  // no database offers a valid version for it
  bool OutOfDate = false;      // the module's version is below the offered one
  // What the box is first set to (and what its colour keeps as "needed"): behind the offer
  // (the controller also without an application).
  bool Needed = false;
  // What the box is set to after that, once the versions are shown: the DSP and XMOS follow
  // the bundle (off when updated through the firmware, on when the bundle is not current).
  std::optional<bool> Forced;
  // A bootloader with a current bundle updates it only through the firmware (DSP, XMOS).
  bool ViaFirmware = false;
  TInstallFixed Fixed = TInstallFixed::NotShown;
  bool Preset() const { return Forced.value_or(Needed); }
  bool Changeable() const { return Fixed == TInstallFixed::None; }
};

struct TPlan {
  bool Offered = false;  // a database offers records (the boxes are preset only then)
  // The module's bundle record is not the offered one (older, or torn between its writes).
  bool BundleOutOfDate = false;
  bool BundleCurrent = false;  // the module has a valid bundle record that is not out of date
  bool NewerBundle = false;    // the offered bundle is newer than (or differs from) the module's
  std::array<TPlannedRow, kImageTargetCount> Rows{};
  const TPlannedRow& Row(TImageTarget Target) const { return Rows[IndexOf(Target)]; }
};

TPlan MakePlan(const TPlanInputs& Inputs);

// Which processors a run takes, in the order of kImageTargets.
using TProcessorChoice = std::array<bool, kImageTargetCount>;
// The Install boxes as the plan presets them: nothing without an offer, else each shown row's
// preset.
TProcessorChoice PresetChoice(const TPlan& Plan);
bool AnyProcessorChosen(const TProcessorChoice& Choice);

// Whether "Update!" may start with this choice (super-user mode lets any run start, never one
// without a module).
bool WouldRun(const TPlan& Plan, const TPlanInputs& Inputs, bool AnyChosen, bool UpdateStarted);
// The Install box's text for a row with this state.
std::string InstallBoxText(const TPlan& Plan, const TPlanInputs& Inputs, TImageTarget Target,
                           bool Checked);
// Why a processor would be installed (Install) or not, for people: "the module has 1.2, the
// database offers 1.3", "chosen", or the text of its box, which is Checked or not.
std::string InstallReason(const TPlan& Plan, const TPlanInputs& Inputs, TImageTarget Target,
                          bool Install, bool Checked);
// Why a box is fixed, lower case; empty when it can be changed.
std::string FixedReason(TInstallFixed Fixed);

}  // namespace digin
