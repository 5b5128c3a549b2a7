// The download limit's run-time override: a positive decimal number of bytes, or the build's
// value with a word why; the limits of one transfer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>

#include "database/DatabaseSettings.h"
#include "support/DiagnosticCapture.h"

namespace digin {
namespace {

constexpr const char* kLimitVariable = "DIGIN_MAX_DOWNLOAD_BYTES";

TEST(DatabaseSettingsTest, DownloadLimitTakesOnlyAPositiveNumberOfBytes) {
  ::unsetenv(kLimitVariable);
  const long long built = DefaultDatabaseSettings().MaxDownloadBytes;
  EXPECT_GT(built, 0);
  struct Case {
    const char* value;
    long long expected;  // 0: the build's
  };
  const Case cases[] = {
      {"1000", 1000},
      {"1", 1},
      {"9223372036854775807", 9223372036854775807LL},
      {"", 0},  // empty counts as unset, without a word
      {"0", 0},
      {"-5", 0},
      {"+5", 0},
      {" 5", 0},
      {"5 ", 0},
      {"16MiB", 0},
      {"1e6", 0},
      {"9223372036854775808", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    test::TDiagnosticCapture diagnostics;
    ::setenv(kLimitVariable, c.value, 1);
    EXPECT_EQ(DefaultDatabaseSettings().MaxDownloadBytes, c.expected ? c.expected : built);
    const bool refused = c.expected == 0 && *c.value;
    EXPECT_EQ(diagnostics.Contains("DIGIN_MAX_DOWNLOAD_BYTES is not a positive number"), refused);
  }
  ::unsetenv(kLimitVariable);
}

TEST(DatabaseSettingsTest, AnImageHasTimeForItsSizeWithinTheDownloadLimit) {
  const TDatabaseSettings settings;  // 30 s and 16 KiB/s; 16 MiB at most
  struct Case {
    const char* name;
    long long announced;
    long expectedMs;
  };
  const Case cases[] = {
      {"nothing announced", -1, 30000},
      {"empty", 0, 30000},
      {"a DSP image of 1.3 MB", 1300000, 30000 + 79345},
      {"at the download limit", 16LL << 20, 30000 + 1024000},
      // Past the limit the GET is refused anyway: no more time, and no overflow.
      {"absurd", LLONG_MAX, 30000 + 1024000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TTransferLimits limits = ImageTransferLimits(settings, c.announced);
    EXPECT_EQ(limits.TimeoutMs, c.expectedMs);
    EXPECT_EQ(limits.MaxBytes, settings.MaxDownloadBytes);
  }
  // An index: its own cap, never above the download limit.
  TDatabaseSettings small;
  EXPECT_EQ(IndexTransferLimits(small).MaxBytes, 65536);
  EXPECT_EQ(IndexTransferLimits(small).TimeoutMs, 30000);
  small.MaxDownloadBytes = 1000;
  EXPECT_EQ(IndexTransferLimits(small).MaxBytes, 1000);
}

}  // namespace
}  // namespace digin
