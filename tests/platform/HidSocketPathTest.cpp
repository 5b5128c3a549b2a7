// Where the device socket lives when the environment names no place for it: a folder of the
// user's own in /tmp, never whatever someone else planted under that name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/HidSocketPath.h"
#include "support/TempDir.h"

namespace digin {
namespace {

namespace fs = std::filesystem;

std::string OwnFolderName() {
  return "digin-" + std::to_string(::geteuid());
}

// Sets or clears an environment variable for one test and puts back what was there.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~TScopedEnv() {
    if (FOld) {
      ::setenv(FName, FOld->c_str(), 1);
    } else {
      ::unsetenv(FName);
    }
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

TEST(HidSocketPathTest, PrivateFolderIsMadeForTheUserAlone) {
  test::TTempDir base;
  // Even under a umask that would leave the folder unusable.
  const mode_t umask = ::umask(0277);
  std::string error;
  const std::string folder = PrivateSocketFolder(base.Path().string(), error);
  ::umask(umask);
  ASSERT_EQ(folder, base / OwnFolderName()) << error;
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // The next run takes the folder it finds.
  EXPECT_EQ(PrivateSocketFolder(base.Path().string(), error), folder) << error;
}

TEST(HidSocketPathTest, PlantedFolderIsRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    void (*plant)(const std::string& at, const std::string& elsewhere);
    const char* reason;
  };
  const Case cases[] = {
      {"a link to a private folder",
       [](const std::string& at, const std::string& elsewhere) {
         fs::create_directory(elsewhere);
         fs::permissions(elsewhere, fs::perms::owner_all);
         fs::create_directory_symlink(elsewhere, at);
       },
       "is a link or a file"},
      {"a file", [](const std::string& at, const std::string&) { test::WriteWholeFile(at, "x"); },
       "is a link or a file"},
      {"a folder anyone may enter",
       [](const std::string& at, const std::string&) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms::owner_all | fs::perms::others_exec);
       },
       "has mode 0701, not 0700"},
      {"a folder its group may write",
       [](const std::string& at, const std::string&) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms::owner_all | fs::perms::group_all);
       },
       "has mode 0770, not 0700"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TTempDir base;
    const std::string at = base / OwnFolderName();
    c.plant(at, base / "elsewhere");
    struct stat before {};
    ASSERT_EQ(::lstat(at.c_str(), &before), 0);
    std::string error;
    EXPECT_EQ(PrivateSocketFolder(base.Path().string(), error), "");
    EXPECT_NE(error.find(at + " " + c.reason), std::string::npos) << error;
    EXPECT_NE(error.find("DIGIN_HID_SOCKET"), std::string::npos) << error;
    // Nothing it found was changed.
    struct stat after {};
    ASSERT_EQ(::lstat(at.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

// Needs root to give the folder away; an ordinary user's test run skips it.
TEST(HidSocketPathTest, FolderOfAnotherUserIsRefused) {
  test::TTempDir base;
  const std::string at = base / OwnFolderName();
  ASSERT_EQ(::mkdir(at.c_str(), 0700), 0);
  if (::chown(at.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give a folder away";
  std::string error;
  EXPECT_EQ(PrivateSocketFolder(base.Path().string(), error), "");
  EXPECT_NE(error.find(at + " belongs to user 65534, not to you"), std::string::npos) << error;
}

TEST(HidSocketPathTest, DefaultPathInOrder) {
  TScopedEnv socket(kHidSocketEnvVar, nullptr);
  TScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  std::string error;
  EXPECT_EQ(DefaultHidSocketPath(error), "/tmp/" + OwnFolderName() + "/digin-hid.sock") << error;
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(DefaultHidSocketPath(error), "/run/user/1000/digin-hid.sock");
  ::setenv(kHidSocketEnvVar, "/srv/bench.sock", 1);
  EXPECT_EQ(DefaultHidSocketPath(error), "/srv/bench.sock");
}

}  // namespace
}  // namespace digin
