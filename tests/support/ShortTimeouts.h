// Short time-outs for tests against a module that answers at once or not at all: one place
// that says how short, so that a table of silent modules ends soon and a loaded machine
// under a sanitizer still gets its answers.
#pragma once

#include <cstdint>

#include "SimConfig.h"
#include "driver/UsbTimeouts.h"

namespace digin::test {

// The update server's connect time-out in tests: a refused or dead port answers at once,
// a loopback server within it even on a loaded machine.
inline constexpr std::uint32_t kTestConnectTimeoutMs = 2000;

// Every command's time-out set to msec; the mode commands' waits and the pauses stay.
void SetCommandTimeouts(TUsbTimeouts& t, std::uint32_t msec);

// For a simulated module whose answers cross threads, and on the socket a second process,
// before the driver reads them: every time-out a wide margin over what the module itself
// takes, which keeps a test that waits one out quick. The mode waits cover its re-attach.
TUsbTimeouts SimTimeouts(const TSimTiming& timing);

}  // namespace digin::test
