// Several modules on one host, the driver talking to the one chosen by its serial number:
// in-process, and as digin-sim processes on the device socket.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/MainThread.h"
#include "support/SimHarness.h"

namespace digin {
namespace {

using test::TSimBackend;
using test::TSimHarness;

class ModuleChoiceTest : public ::testing::TestWithParam<TSimBackend> {
 protected:
  static std::vector<std::string> Serials(THidLibrary& library) {
    std::vector<std::string> serials;
    for (const auto& d : library.ListDevices(kDiginVendorId, kDiginProductId)) {
      serials.push_back(d.SerialNumber);
    }
    return serials;
  }
  // Only a module with a PWM DAC board (a rundamer) answers the board's mode query.
  static bool BoardAnswers() {
    TPWMDACActive mode = TPWMDACActive::pwmNone;
    std::string text;
    return UsbPwmdacMode(mode, text);
  }
};

// The pelto arrives first, so that without the choice the link would take it.
TEST_P(ModuleChoiceTest, TheLinkTalksToTheChosenModuleOnly) {
  TSimHarness h(GetParam(), {{"--serial", "DGN10001"}, {"--serial", "DGN20002"}}, "DGN20002");
  ASSERT_TRUE(h.Ready()) << h.Error();
  EXPECT_EQ(Serials(h.Library()), (std::vector<std::string>{"DGN10001", "DGN20002"}));
  ASSERT_EQ(h.Events.size(), 1u);
  EXPECT_EQ(h.Events[0].SerialNumber, "DGN20002");
  EXPECT_TRUE(BoardAnswers());
  if (TSimHidLibrary* sim = h.InProcess()) {
    EXPECT_EQ(sim->Module(0)->CommandCount(), 0u);
    EXPECT_GT(sim->Module(1)->CommandCount(), 0u);
  }

  // The other module's cable goes: the chosen one stays attached and answers.
  h.Unplug(0);
  ASSERT_TRUE(PumpUntil([&] { return Serials(h.Library()).size() == 1; }, 5000));
  EXPECT_TRUE(h.Attached());
  std::string text;
  EXPECT_TRUE(UsbDeviceInfo(text)) << text;
  EXPECT_TRUE(BoardAnswers());

  // The chosen one's cable goes: its detach follows the one attach, with nothing between.
  h.Unplug(1);
  ASSERT_TRUE(h.WaitEvents(2));
  EXPECT_EQ(h.Events[1].Signal, saDetached);
  EXPECT_EQ(h.Events.size(), 2u);
  EXPECT_FALSE(h.Attached());
}

// One digin-sim serves both modules (--modules), each on a connection of its own; the link
// takes the chosen one, whichever arrived first.
TEST_P(ModuleChoiceTest, OneSimulatorServesSeveralModules) {
  for (const char* choice : {"DGN20002", "DGN10001"}) {
    SCOPED_TRACE(choice);
    TSimHarness h(GetParam(), {{"--modules", "DGN10001,DGN20002"}}, choice);
    ASSERT_TRUE(h.Ready()) << h.Error();
    ASSERT_TRUE(PumpUntil([&] { return Serials(h.Library()).size() == 2; }, 5000));
    std::vector<std::string> serials = Serials(h.Library());
    std::sort(serials.begin(), serials.end());  // in the order they connected
    EXPECT_EQ(serials, (std::vector<std::string>{"DGN10001", "DGN20002"}));
    EXPECT_EQ(h.Events[0].SerialNumber, choice);
    std::string text;
    EXPECT_TRUE(UsbDeviceInfo(text)) << text;
    if (std::string(choice) == "DGN20002") {
      EXPECT_TRUE(BoardAnswers());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ModuleChoiceTest,
                         ::testing::Values(TSimBackend::InProcess, TSimBackend::Socket),
                         [](const auto& info) {
                           return info.param == TSimBackend::InProcess ? "InProcess" : "Socket";
                         });

}  // namespace
}  // namespace digin
