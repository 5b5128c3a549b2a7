// With more than one module present, the log names the one the window follows: once for each
// new count of modules, at the attach, a version load or "Update!".
#include "WindowFixture.h"

namespace digin::test {
namespace {

TEST_F(WindowTest, TheLogNamesTheModuleFollowedAmongSeveral) {
  Start();
  Plug(Module("DGN20001"));
  const std::string line = "2 modules are attached: the window follows Selvaron DIGIN [DGN20001]";
  EXPECT_EQ(Count(" modules are attached"), 0u);

  Library->PlugAnother(Module("DGN20002"));
  Settle();
  Form->LoadDeviceFirmwareVersions();
  Settle();
  EXPECT_EQ(Count(line), 1u);
  EXPECT_EQ(Form->AttachedSerial(), "DGN20001");
  // Said once: the next load finds the same two.
  Form->LoadDeviceFirmwareVersions();
  Settle();
  EXPECT_EQ(Count(" modules are attached"), 1u);
}

}  // namespace
}  // namespace digin::test
