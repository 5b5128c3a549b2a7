// The hidapi backend on a machine without the module: it starts, finds nothing, stops.
#include <gtest/gtest.h>

#include "platform/HidapiHidLibrary.h"
#include "platform/MainThread.h"
#include "support/DiagnosticCapture.h"

namespace digin {
namespace {

TEST(HidapiHidLibraryTest, StartsAndStopsCleanlyWithNoModulePresent) {
  const test::TDiagnosticCapture quiet;  // a machine without udev says so
  std::string error;
  int notifications = 0;
  {
    auto library = THidapiHidLibrary::Create(error);
    ASSERT_TRUE(library) << error;
    library->Connect([&](std::uint32_t, std::uint32_t, THidHandle) { ++notifications; });
    PumpFor(200);
    EXPECT_EQ(library->GetItemCount(), 0);
    EXPECT_EQ(library->GetHandle(0x04D8, 0xFF89), 0u);
    EXPECT_EQ(library->IsAvailable(0x04D8, 0xFF89), 0);
    std::uint8_t report[65] = {};
    EXPECT_EQ(library->Write(1, report), 0);
    EXPECT_EQ(library->Read(1, report), 0);
    library->Disconnect();
  }
  ClearMainThreadQueue();
  EXPECT_EQ(notifications, 0);
}

}  // namespace
}  // namespace digin
