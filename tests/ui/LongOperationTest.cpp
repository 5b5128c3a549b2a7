// Nothing tears the window down or starts another operation under a long one; afterwards every
// control is as the window's own operations left it. What an attach asks for meanwhile waits in
// the host (tests/host/ModuleHostTest).
#include <gtest/gtest.h>

#include "WindowFixture.h"

namespace digin::test {
namespace {

struct TGuardedState {
  bool Exit, Import, Sync, ForceLocal, Export, SwitchBoot, SwitchApp, SwitchButton, Update;
  bool CloseAllowed;
  bool operator==(const TGuardedState&) const = default;
};

TGuardedState Guarded(TfrmMain& form) {
  return {form.miExit.IsEnabled(),
          form.miImport.IsEnabled(),
          form.miSync.IsEnabled(),
          form.miForceLocalDatabase.IsEnabled(),
          form.miExportControllerFirmware.IsEnabled(),
          form.miSwitchToBootloader.IsEnabled(),
          form.miSwitchToApplication.IsEnabled(),
          form.bSwitchToApplication.IsEnabled(),
          form.bUpdate.IsEnabled(),
          form.CloseQuery()};
}

TEST_F(WindowTest, DuringAVersionLoadNothingCanCloseTheWindowOrStartAnotherOperation) {
  TOffer offer;
  offer.Dsp = "D001.00.001";  // something to update: Update! enabled
  WriteLocalIndex(offer);
  Start({"super"});
  Plug();
  const TGuardedState before = Guarded(*Form);
  ASSERT_TRUE(before.Update && before.Exit && before.Export);

  // Looked at from inside the load, when its first command pumps.
  std::optional<TGuardedState> during;
  bool exitTaken = true, exportTaken = true;
  PostToMainThread([&] {
    during = Guarded(*Form);
    exitTaken = Form->miExit.Click();
    exportTaken = Form->miExportDspFirmware.Click();
  });
  Form->ShowUpdateState(0);
  ASSERT_TRUE(during);
  const TGuardedState blocked{false, false, false, false, false, false, false, false, false, false};
  EXPECT_EQ(*during, blocked);
  EXPECT_FALSE(exitTaken);
  EXPECT_FALSE(exportTaken);
  EXPECT_EQ(Display.CloseRequests, 0);
  EXPECT_TRUE(Display.FileDialogs.empty());
  EXPECT_EQ(Count("Please wait until the current operation has ended before closing"), 1u);

  Settle();
  EXPECT_EQ(Guarded(*Form), before);
}

}  // namespace
}  // namespace digin::test
