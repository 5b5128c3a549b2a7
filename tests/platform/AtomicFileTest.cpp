// Files the tool replaces keep their mode: a private file stays private.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/AtomicFile.h"
#include "support/TempDir.h"

namespace digin {
namespace {

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(AtomicFileTest, AReplacedFileKeepsItsModeAndANewOneTakesTheUmasks) {
  const test::TTempDir folder;
  std::string error;
  for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
    const std::filesystem::path file = folder.Path() / ("kept-" + std::to_string(mode));
    std::ofstream(file) << "old";
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(WriteFileAtomically(file.string(), "new", error)) << error;
    EXPECT_EQ(ModeOf(file), mode);
  }
  // A new file: what the process's umask makes of 0666, and the umask is left as it was.
  const mode_t mask = ::umask(027);
  const std::filesystem::path fresh = folder.Path() / "fresh";
  ASSERT_TRUE(WriteFileAtomically(fresh.string(), "new", error)) << error;
  EXPECT_EQ(ModeOf(fresh), mode_t{0640});
  EXPECT_EQ(::umask(mask), mode_t{027});
  // Nothing left beside the files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                          std::filesystem::directory_iterator()),
            4);
}

}  // namespace
}  // namespace digin
