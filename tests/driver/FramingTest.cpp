// The scoped command: every way out of a command ends it, a time-out's diagnostic tells which
// command went unanswered, and the driver cannot be taken away under a command's wait.
#include <gtest/gtest.h>

#include <stdexcept>

#include "DriverFixture.h"
#include "support/DiagnosticCapture.h"

namespace digin::test {
namespace {

TEST_F(DriverTest, AJudgeThatThrowsStillEndsItsCommand) {
  Attach();
  std::string text;
  EXPECT_THROW(RunCommand(dcWriteComplete, {}, 1000, text,
                          [](const TUSBBufferOut&, std::string&) -> bool {
                            throw std::runtime_error("judge failed");
                          }),
               std::runtime_error);
  EXPECT_FALSE(Driver->CommandActive());
  EXPECT_TRUE(UsbWriteComplete(text));  // the link is free for the next one
}

TEST_F(DriverTest, TimeoutDiagnosticNamesTheCommandAndItsAddress) {
  Attach();
  Hid.Responder = nullptr;
  TUsbTimeouts quick;
  quick.MemoryCommandMsec = quick.DeviceInfoMsec = quick.PwmdacQueryMsec = 5;
  SetUsbTimeouts(quick);
  struct TCase {
    const char* Name;
    std::function<bool(std::string&)> Run;
    const char* Expected;
  };
  const std::vector<TCase> cases = {
      {"read",
       [](std::string& t) {
         TOperandArray d;
         return UsbReadMemory(false, 0xF00040, 48, d, t);
       },
       "Command timeout: read memory (code 7) at 0xF00040 after 5 msec"},
      {"device info", [](std::string& t) { return UsbDeviceInfo(t); },
       "Command timeout: device info (code 2) after 5 msec"},
      {"board address", [](std::string& t) { return UsbPwmdacSetAddress(false, true, 0x1E1A0, t); },
       "Command timeout: PWMDAC relay (code 16, sub-command 1) at 0x01E1A0 after 5 msec"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDiagnosticCapture capture;
    std::string text;
    EXPECT_FALSE(c.Run(text));
    EXPECT_EQ(text, "!Command timeout");
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{c.Expected});
  }
}

// The module restarts instead of answering a mode command: its silence is no fault.
TEST_F(DriverTest, ModeCommandsWriteNoTimeoutDiagnostic) {
  Attach();
  TUsbTimeouts quick;
  quick.ResetDeviceWaitMsec = 1;
  SetUsbTimeouts(quick);
  Hid.Responder = nullptr;
  TDiagnosticCapture capture;
  std::string text;
  EXPECT_TRUE(UsbResetDevice(true, text));
  EXPECT_TRUE(capture.Lines().empty());
}

using DriverDeathTest = DriverTest;

TEST_F(DriverDeathTest, DestroyingTheDriverInsideACommandsWaitStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the link's threads must exist in the child
  Attach();
  EXPECT_DEATH(
      {
        Hid.OnWrite = [this](const TUSBBufferOut&) {
          PostToMainThread([this] { Driver.reset(); });
        };
        std::string text;
        UsbWriteComplete(text);
      },
      "digin: the USB driver destroyed inside a pumping wait; stopping");
}

}  // namespace
}  // namespace digin::test
