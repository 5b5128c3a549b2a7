// The download limit's run-time override: a positive decimal number of bytes, or the build's
// value with a word why.
#include <gtest/gtest.h>
#include <stdlib.h>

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

}  // namespace
}  // namespace digin
