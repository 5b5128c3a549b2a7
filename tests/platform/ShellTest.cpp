/*
 * Gives OpenWithShell small scripts as the opener and judges it by the file a script leaves or the
 * exit status it reports. The call may return before the script is done, so each test waits for
 * that result itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/Event.h"
#include "platform/Shell.h"
#include "platform/Stopwatch.h"
#include "support/TempDir.h"

namespace digin {
namespace {

// The target reaches the opener as one argument, whatever it holds: no shell reads it.
TEST(ShellTest, TargetIsOneArgumentOfTheOpener) {
  test::TTempDir dir;
  const std::string out = dir / "args";
  // The script writes its argument count and first argument to a .tmp file, then renames it, so
  // the polling loop below cannot find a half-written file.
  const std::string opener =
      dir.Write("opener", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + out + ".tmp\"\nmv \"" +
                              out + ".tmp\" \"" + out + "\"\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  // A shell reading this would split it at the space, run touch after the semicolon and expand
  // $(id).
  const std::string target = "/tmp/a b;touch " + (dir / "injected") + "$(id).pdf";
  EXPECT_TRUE(OpenWithShell(target, opener));
  TStopwatch stopwatch;
  while (!std::filesystem::exists(out) && stopwatch.ElapsedMilliseconds() < 10000) SleepMsec(5);
  EXPECT_EQ(test::ReadWholeFile(out), "1\n" + target + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "injected"));
}

TEST(ShellTest, AMissingOpenerIsFalseAndAFailingOneCallsBack) {
  EXPECT_FALSE(OpenWithShell("/nothing.pdf", "/nonexistent/opener"));
  // xdg-open's own status when no program takes the target.
  test::TTempDir dir;
  const std::string opener = dir.Write("opener", "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  TEvent failed(true);
  std::atomic<int> status{0};
  ASSERT_TRUE(OpenWithShell("/nothing.pdf", opener, [&](int s) {
    // Stored before Set, so the value is there once the wait returns.
    status = s;
    failed.Set();
  }));
  ASSERT_TRUE(failed.WaitFor(kInfinite));
  EXPECT_EQ(status, 3);
}

}  // namespace
}  // namespace digin
