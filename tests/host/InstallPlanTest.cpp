// The install plan on its own, without the window: what each row is preset to, whether it may
// change and why not, its box's text, and whether a run would start.
#include <gtest/gtest.h>

#include "host/InstallPlan.h"

namespace digin {

namespace {

// Checks MakePlan and the functions that read its result against versions and offers built in
// memory, so no host or module runs here. A test starts from a TPlanFixture whose module already
// has the offered versions, changes the engine, the offer or the inputs, and then makes the plan.
// The same inputs go on to WouldRun, InstallBoxText and InstallReason beside the plan, so a plan
// has to be made again once an input it depends on has changed.
TVersionInfo Record(const char* text) {
  TVersionInfo record;
  record.SetVersion(text);
  return record;
}

struct TPlanFixture {
  TEngineState Engine;
  TVersionInfo Bundle = Record("B002.00.000");
  // The order has to match IndexOf: the constructor pairs each target with its record by index,
  // and the tables' five bools are read the same way, controller first and board DSP last.
  TVersionInfo Offered[kImageTargetCount] = {Record("C001.02.003"), Record("D001.02.003"),
                                             Record("X001.02.003"), Record("P001.02.003"),
                                             Record("W001.02.003")};
  // Holds pointers into this fixture's own Bundle and Offered. A copied fixture would still point
  // at the records of the first one, so each case makes its own in place.
  TFirmwareOffer Offer;
  TPlanFixture() {
    Offer.Bundle = &Bundle;
    for (TImageTarget target : kImageTargets)
      Offer.Processors[IndexOf(target)] = &Offered[IndexOf(target)];
    Engine.FDeviceDiginUpdateInfo = Record("B002.00.000");
    Engine.FDevicePicUpdateInfo = Record("C001.02.003");
    Engine.FDeviceDspUpdateInfo = Record("D001.02.003");
    Engine.FDeviceXmosUpdateInfo = Record("X001.02.003");
    Engine.FDevicePWMDACPicUpdateInfo = Record("P001.02.003");
    Engine.FDevicePWMDACDSPUpdateInfo = Record("W001.02.003");
  }
  TPlanInputs Inputs(TSelvaronDevice model = TSelvaronDevice::mdRundamer) const {
    // The flags in order: attached, not in the bootloader, application present, not super user, no
    // run active.
    return TPlanInputs{Engine, Offer, model, true, false, true, false, false};
  }
};

}  // namespace

TEST(InstallPlanTest, PresetsFollowVersionsBundleAndApplication) {
  struct TCase {
    const char* Name;
    void (*Change)(TPlanFixture&, TPlanInputs&);
    bool Preset[kImageTargetCount];
    bool NewerBundle;
  };
  const TCase cases[] = {
      {"current", [](TPlanFixture&, TPlanInputs&) {}, {false, false, false, false, false}, false},
      {"older DSP and board DSP",
       [](TPlanFixture& f, TPlanInputs&) {
         // Just below the offered D001.02.003: one step in the last part is enough to preset the
         // row.
         f.Engine.FDeviceDspUpdateInfo = Record("D001.02.002");
         f.Engine.FDevicePWMDACDSPUpdateInfo = Record("W001.01.000");
       },
       {false, true, false, false, true},
       false},
      {"no application",
       [](TPlanFixture&, TPlanInputs& in) { in.ApplicationPresent = false; },
       {true, false, false, false, false},
       false},
      // A bundle that is not current brings the DSP and XMOS along with it.
      {"older bundle",
       [](TPlanFixture& f, TPlanInputs&) {
         // Only the bundle differs from the offer. The DSP and XMOS versions still equal the
         // offered ones, yet both rows are expected preset.
         f.Engine.FDeviceDiginUpdateInfo = Record("B001.00.000");
       },
       {false, true, true, false, false},
       true},
      // A bootloader with a current bundle updates the DSP and XMOS through the firmware.
      {"bootloader, current bundle, older DSP",
       [](TPlanFixture& f, TPlanInputs& in) {
         // Older than the offer, so the row would be preset if the module ran its application; the
         // bootloader flag below is what keeps it off.
         f.Engine.FDeviceDspUpdateInfo = Record("D001.00.000");
         in.Bootloader = true;
       },
       {false, false, false, false, false},
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPlanFixture f;
    TPlanInputs in = f.Inputs();
    // Some cases change f.Engine after the inputs were made. Their expected presets hold because
    // the inputs refer to the fixture's engine; with a copy these cases would see the current
    // versions.
    c.Change(f, in);
    const TPlan plan = MakePlan(in);
    for (TImageTarget target : kImageTargets)
      EXPECT_EQ(plan.Row(target).Preset(), c.Preset[IndexOf(target)]) << Facts(target).Name;
    EXPECT_EQ(plan.NewerBundle, c.NewerBundle);
    // Outside super-user mode a preset row alone starts no run: the case with the older DSP and
    // board DSP presets two rows, but its bundle is current, so no run is expected.
    EXPECT_EQ(WouldRun(plan, in, false, false), c.NewerBundle);
  }
}

TEST(InstallPlanTest, BoxesChangeOnlyInSuperUserModeAndSayWhyNot) {
  TPlanFixture f;
  // A Pelto has no PWMDAC board, so its board rows report NotShown, while the DSP row is shown but
  // fixed by the missing super-user mode.
  TPlanInputs in = f.Inputs(TSelvaronDevice::mdPelto);
  EXPECT_EQ(MakePlan(in).Row(TImageTarget::Dsp).Fixed, TInstallFixed::NotSuperUser);
  EXPECT_EQ(MakePlan(in).Row(TImageTarget::PwmdacDsp).Fixed, TInstallFixed::NotShown);
  in.SuperUser = true;
  EXPECT_TRUE(MakePlan(in).Row(TImageTarget::Dsp).Changeable());
  EXPECT_TRUE(WouldRun(MakePlan(in), in, false, false));
  EXPECT_FALSE(WouldRun(MakePlan(in), in, true, true)) << "a run already started";
  in.Bootloader = true;
  // Made after Bootloader was set, since a plan does not follow later changes of the inputs.
  // Super-user mode frees the controller row here but not the XMOS row.
  const TPlan plan = MakePlan(in);
  EXPECT_EQ(plan.Row(TImageTarget::Xmos).Fixed, TInstallFixed::ViaFirmware);
  EXPECT_TRUE(plan.Row(TImageTarget::Controller).Changeable());
  EXPECT_EQ(InstallBoxText(plan, in, TImageTarget::Xmos, false), "update via firmware");
  EXPECT_FALSE(FixedReason(TInstallFixed::ViaFirmware).empty());
  in.UpdateActive = true;
  // An active run fixes even the controller row, which was changeable a moment before.
  EXPECT_EQ(MakePlan(in).Row(TImageTarget::Controller).Fixed, TInstallFixed::RunActive);
  in.Attached = false;
  EXPECT_FALSE(WouldRun(MakePlan(in), in, true, false)) << "never without a module";
}

// The run's choice as the window presets its boxes: a row the module lacks is never chosen,
// and nothing is without an offer.
TEST(InstallPlanTest, ThePresetChoiceTakesTheShownRowsPresets) {
  struct TCase {
    const char* Name;
    TSelvaronDevice Model;
    // False empties the offer; it is also the expected answer of AnyProcessorChosen, as both cases
    // with an offer choose at least the DSP.
    bool Offered;
    bool Chosen[kImageTargetCount];
  };
  const TCase cases[] = {
      {"Rundamer", TSelvaronDevice::mdRundamer, true, {false, true, false, false, true}},
      {"Pelto: no board", TSelvaronDevice::mdPelto, true, {false, true, false, false, false}},
      {"no offer", TSelvaronDevice::mdRundamer, false, {false, false, false, false, false}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPlanFixture g;
    g.Engine.FDeviceDspUpdateInfo = Record("D001.02.002");
    g.Engine.FDevicePWMDACDSPUpdateInfo = Record("W001.01.000");
    // Has to come before Inputs and MakePlan, so that the plan is made without any offered record.
    if (!c.Offered) g.Offer = TFirmwareOffer{};
    const TProcessorChoice choice = PresetChoice(MakePlan(g.Inputs(c.Model)));
    for (TImageTarget target : kImageTargets)
      EXPECT_EQ(choice[IndexOf(target)], c.Chosen[IndexOf(target)]) << Facts(target).Name;
    EXPECT_EQ(AnyProcessorChosen(choice), c.Offered);
  }
}

TEST(InstallPlanTest, ReasonsAndBoxTextsNameTheVersions) {
  TPlanFixture f;
  f.Engine.FDeviceDspUpdateInfo = Record("D001.02.002");
  // A null record means that the offer has nothing for this processor; the box then says so even
  // with the last flag set.
  f.Offer.Processors[IndexOf(TImageTarget::Xmos)] = nullptr;
  const TPlanInputs in = f.Inputs();
  const TPlan plan = MakePlan(in);
  EXPECT_EQ(InstallReason(plan, in, TImageTarget::Dsp, true, true),
            "the module has D001.02.002, the database offers D001.02.003");
  EXPECT_EQ(InstallBoxText(plan, in, TImageTarget::Dsp, false), "Firmware out of date");
  EXPECT_EQ(InstallBoxText(plan, in, TImageTarget::Dsp, true), "Update with: D001.02.003");
  EXPECT_EQ(InstallBoxText(plan, in, TImageTarget::Controller, false), "No update needed");
  EXPECT_EQ(InstallBoxText(plan, in, TImageTarget::Xmos, true), "No firmware available");
  // The controller's versions are equal, so there is no difference to name: a chosen row says
  // "chosen", and one not chosen falls back to the box's text.
  EXPECT_EQ(InstallReason(plan, in, TImageTarget::Controller, true, true), "chosen");
  EXPECT_EQ(InstallReason(plan, in, TImageTarget::Controller, false, false), "No update needed");
}

}  // namespace digin
