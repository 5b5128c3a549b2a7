// The data folder's and the module's locks: shared by the users of one process, refused to
// an independent open (as another process's), never through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/DataFolderLock.h"
#include "platform/ModuleLock.h"
#include "platform/UniqueFd.h"
#include "support/TempDir.h"

namespace digin::test {
namespace {

// Another process's hold: an open file description of its own.
TUniqueFd HoldElsewhere(const std::string& path) {
  // A flock belongs to the open file description, so this separate open conflicts with the
  // library's hold even inside one process. The hold lasts until the returned descriptor closes.
  TUniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  EXPECT_EQ(::flock(fd.Get(), LOCK_EX | LOCK_NB), 0);
  return fd;
}

TEST(DataFolderLockTest, NestedUsesShareTheHoldAndAnotherHolderKeepsItOut) {
  const TTempDir dir;
  // Nothing here creates this folder, so taking the first lock has to.
  const std::string folder = dir.Path().string() + "/Selvaron/";
  const std::string file = folder + kDataFolderLockName;
  {
    const TDataFolderLock outer(folder);
    ASSERT_TRUE(outer.Held()) << outer.Error();
    // Not re-entrant on its own: a nested use must join, not wait for itself.
    const TDataFolderLock inner(folder + "./");
    // The "./" spelling names the same folder, so joining the hold must not depend on the path
    // text being equal.
    EXPECT_TRUE(inner.Held()) << inner.Error();
    struct stat info {};
    ASSERT_EQ(::lstat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // While held here, nobody else gets it.
    const TUniqueFd other(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // LOCK_NB makes a conflict fail at once; without it the test would hang on its own hold.
    EXPECT_NE(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
  }
  {
    // Both holds ended with the block above, otherwise the flock in HoldElsewhere would fail its
    // check.
    const TUniqueFd elsewhere = HoldElsewhere(file);
    std::string said;
    TDataFolderWait wait;
    // The holder keeps the lock until this block ends, so waiting could not help: a limit of 0
    // refuses without delay.
    wait.LimitMsec = 0;
    wait.Say = [&said](const std::string& text) { said = text; };
    const TDataFolderLock refused(folder, wait);
    EXPECT_FALSE(refused.Held());
    EXPECT_NE(refused.Error().find("another digin process"), std::string::npos) << refused.Error();
    TDataFolderWait stopped;
    stopped.StopRequested = [] { return true; };
    EXPECT_FALSE(TDataFolderLock(folder, stopped).Held());
  }
  // Closing the other descriptor released its flock, and the two refused attempts left nothing
  // behind that blocks a new one.
  EXPECT_TRUE(TDataFolderLock(folder).Held());
}

TEST(DataFolderLockTest, ALinkInPlaceOfTheLockFileIsNotFollowed) {
  const TTempDir dir;
  const std::string target = dir.Write("elsewhere", "keep");
  // The link's target exists, so following it would open a usable file; only refusing the link
  // itself leaves the lock not held.
  std::filesystem::create_symlink(target, dir / kDataFolderLockName);
  const TDataFolderLock lock(dir.Path().string());
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(ReadWholeFile(target), "keep");
}

class ModuleLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", Runtime.Path().c_str(), 1); }
  void TearDown() override {
    if (Saved)
      ::setenv("XDG_RUNTIME_DIR", Saved->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  const TTempDir Runtime;
  // Read during construction, before SetUp replaces the variable. An unset variable stays distinct
  // from an empty one, so TearDown can unset it again.
  const std::optional<std::string> Saved = [] {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    return value ? std::optional<std::string>(value) : std::nullopt;
  }();
};

TEST_F(ModuleLockTest, TheHolderWritesWhoItIsAndAnotherProcessIsNamed) {
  const std::string path = ModuleLockPath("DGN1/../x", "socket-1");
  // Each of the four characters in "/../" becomes an underscore, which keeps the name a single
  // component inside the runtime folder.
  EXPECT_EQ(path, Runtime.Path().string() + "/digin-module-DGN1____x-socket-1.lock");
  SetLockProgramName("digin-cli");
  {
    const TModuleLockResult held = TakeModuleLock("DGN1/../x", "socket-1");
    ASSERT_TRUE(held.Lock) << held.Error;
    EXPECT_EQ(ReadWholeFile(path), "digin-cli " + std::to_string(::getpid()) + "\n");
    // This process's own hold is shared, and no one else's.
    EXPECT_TRUE(TakeModuleLock("DGN1/../x", "socket-1").Lock);
    // nullopt means no other process holds it; this process's own hold is not reported.
    EXPECT_EQ(ModuleLockHolder("DGN1/../x", "socket-1"), std::nullopt);
    // Another module, another lock.
    EXPECT_EQ(ModuleLockHolder("DGN1/../x"), std::nullopt);
  }
  const TUniqueFd elsewhere = HoldElsewhere(path);
  const struct {
    const char* Written;
    const char* Named;
  } kHolders[] = {{"digin-programmer 4321\n", "digin-programmer (process 4321)"},
                  {"", "another process"},
                  {"\x1b[2J 7\n", "?[2J (process 7)"}};
  for (const auto& holder : kHolders) {
    // flock is advisory, so the text can change while the lock stays held. In the last case the
    // escape character becomes "?", and the number after the space becomes the process.
    WriteWholeFile(path, holder.Written);
    const TModuleLockResult busy = TakeModuleLock("DGN1/../x", "socket-1");
    EXPECT_TRUE(busy.Busy()) << holder.Written;
    EXPECT_EQ(busy.Holder, holder.Named);
    EXPECT_EQ(ModuleLockHolder("DGN1/../x", "socket-1"), holder.Named);
  }
  EXPECT_EQ(ModuleBusyText("DGN1", "digin-cli (process 1234)"),
            "the module DGN1 is in use by digin-cli (process 1234)");
}

}  // namespace
}  // namespace digin::test
