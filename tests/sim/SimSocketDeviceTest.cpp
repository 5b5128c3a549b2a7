// digin-sim's side of the device socket: whom it plugs into.
#include <gtest/gtest.h>

#include "SimSocketDevice.h"

namespace digin {
namespace {

// The kernel names the listener's user; a test cannot be another user, so the rule is fed
// the user it would have seen.
TEST(SimSocketDeviceTest, PlugsOnlyIntoAToolOfItsOwnUserOrRoot) {
  EXPECT_EQ(ListenerRefusal("/run/s.sock", 1000, 1000), "");
  EXPECT_EQ(ListenerRefusal("/run/s.sock", 0, 1000), "");
  EXPECT_EQ(ListenerRefusal("/run/s.sock", 1001, 1000),
            "the program listening on /run/s.sock runs as user 1001, not as you (user 1000): "
            "not plugging in");
  // Root's module does not serve an ordinary user's listener either.
  EXPECT_NE(ListenerRefusal("/run/s.sock", 1000, 0), "");
}

}  // namespace
}  // namespace digin
