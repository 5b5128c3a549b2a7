// The host follows the module without a window: the advice when none is there at the start,
// the attach and the load of its versions, and the model that load uses.
#include <gtest/gtest.h>

#include "HostRunFixture.h"
#include "host/ModuleAdvice.h"

namespace digin::test {
namespace {

TEST_F(HostRunTest, WithoutAModuleAtStartTheLogSaysWhatToCheck) {
  AdviseWithoutModule = true;
  Start();
  // The block of this machine's situation (ModuleAdviceTest), line by line in the log.
  EXPECT_EQ(Lines(), NoModuleAdviceLines());

  // A module that is there at the start is no reason for advice.
  TearDown();
  SetUp();
  AdviseWithoutModule = true;
  Library->Plug(Module());
  Start();
  EXPECT_EQ(Count("No module found."), 0u);
}

TEST_F(HostRunTest, AttachLoadsAndLogsTheModulesVersions) {
  WriteLocalIndexIn(Documents.Path(), TOffer{});
  Start();
  Plug();
  const std::vector<std::string> expected = {
      "Selvaron DIGIN [DGN20001] connected",
      // No key is trusted: the check of the database says so, never silently.
      "The firmware database is unsigned: no key is trusted, signatures are not checked",
      "Firmware versions loaded:",
      "- Bundle version: B001.00.000",
      "- Controller version: C001.00.000",
      "- DSP version: D001.00.000",
      "- XMOS version: X001.00.000",
      "- PWMDAC Controller version: P001.00.000",
      "- PWMDAC DSP version: W001.00.000",
  };
  // The server is not there: the operator learns why, with curl's own words in brackets.
  std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines[2].starts_with(
      "The update server https://127.0.0.1:9/Rundamer/DigIn/ is not reachable ("))
      << lines[2];
  EXPECT_TRUE(lines[2].ends_with("): working from the local database")) << lines[2];
  lines.erase(lines.begin() + 2);
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(Host->DeviceModel(), TSelvaronDevice::mdRundamer);
  EXPECT_TRUE(Host->DeviceAttached());
  EXPECT_FALSE(Host->BootloaderAttached());
  EXPECT_TRUE(Host->ApplicationPresent());
  EXPECT_FALSE(Host->CountdownRunning());
  Library->Unplug();
  ASSERT_TRUE(PumpUntil([&] { return !Host->DeviceAttached(); }, 5000));
  EXPECT_EQ(Lines().back(), "Selvaron DIGIN [DGN20001] disconnected");
  EXPECT_FALSE(Host->ApplicationPresent());
  EXPECT_FALSE(Host->BootloaderAttached());
}

// With a countdown of 0 the versions load inside the attach handler: the model must be the
// attached module's by then, or relay commands go to a Pelto.
TEST_F(HostRunTest, VersionLoadAtAttachUsesTheAttachedModulesModel) {
  Timing.CollectDataMsec = 0;
  Start();
  Plug(Module("DGN20001"));
  ASSERT_FALSE(SentFrom(Library->Sent, 0, dcPwmdacRelay).empty());
  Library->Unplug();
  ASSERT_TRUE(PumpUntil([&] { return !Host->DeviceAttached(); }, 5000));
  Library->Sent.clear();
  Plug(Module("DGN10001"));
  EXPECT_EQ(Host->DeviceModel(), TSelvaronDevice::mdPelto);
  EXPECT_TRUE(SentFrom(Library->Sent, 0, dcPwmdacRelay).empty());
  EXPECT_EQ(Count("- PWMDAC Controller version: not found"), 1u);
}

}  // namespace
}  // namespace digin::test
