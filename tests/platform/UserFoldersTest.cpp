/*
 * Takes DocumentsFolder through its sources from weakest to strongest, adding one before each
 * check while the earlier ones stay in place.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/UserFolders.h"

namespace digin {
namespace {

namespace fs = std::filesystem;

// Each case sets the environment it needs; ctest runs every test in its own process.
TEST(UserFolders, DocumentsFolderFromOverrideXdgOrHome) {
  std::string home = (fs::temp_directory_path() / "digin-home-XXXXXX").string();
  // mkdtemp fills in the XXXXXX within the string's own buffer, so home holds the real path from
  // here on.
  ASSERT_NE(::mkdtemp(home.data()), nullptr);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_DOCUMENTS_DIR");
  ::unsetenv("DIGIN_DOCUMENTS_DIR");
  EXPECT_EQ(DocumentsFolder(), home + "/Documents");

  fs::create_directories(home + "/.config");
  std::ofstream(home + "/.config/user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(DocumentsFolder(), home + "/Dokumente");

  ::setenv("XDG_DOCUMENTS_DIR", "/srv/docs/", 1);
  // The trailing slash is dropped, and the variable wins over user-dirs.dirs, which still names
  // Dokumente.
  EXPECT_EQ(DocumentsFolder(), "/srv/docs");
  ::setenv("DIGIN_DOCUMENTS_DIR", "/tmp/test-docs", 1);
  EXPECT_EQ(DocumentsFolder(), "/tmp/test-docs");
  fs::remove_all(home);
}

}  // namespace
}  // namespace digin
