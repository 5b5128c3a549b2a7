// The names a backup is stored under: a module's serial number becomes one plain folder name,
// whatever bytes it holds, so no backup can land outside backups/.
#include <gtest/gtest.h>

#include "update/ModuleBackup.h"

namespace digin {
namespace {

TEST(BackupNamesTest, SerialNumbersBecomePlainFolderNames) {
  const struct {
    const char* serial;
    const char* name;
  } cases[] = {
      {"DGN20001", "DGN20001"},
      {"dgn-2_01", "dgn-2_01"},
      {"", "unknown"},
      {".", "_"},
      {"..", "__"},
      {"../../etc", "______etc"},
      {"a/b", "a_b"},
      {"a\\b", "a_b"},
      {"DGN 2", "DGN_2"},
      {"DGN\n2", "DGN_2"},
      {"\xC3\xA9", "__"},  // each byte of a character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(SafeSerialName(c.serial), c.name);
  }
  EXPECT_EQ(SafeSerialName(std::string("a\0b", 3)), "a_b");
}

TEST(BackupNamesTest, ARangeMustBeWholeRecordsOfAKnownMemory) {
  EXPECT_TRUE(ValidImageRange({'C', 0x1000, 0x7FFF}));
  EXPECT_TRUE(ValidImageRange({'D', 0x10000, 0x7FFFF}));
  EXPECT_FALSE(ValidImageRange({'C', 0x1008, 0x7FFF}));     // not on a record boundary
  EXPECT_FALSE(ValidImageRange({'C', 0x1000, 0x7FFE}));     // ends inside a record
  EXPECT_FALSE(ValidImageRange({'X', 0x2000, 0x1FFF}));     // empty
  EXPECT_FALSE(ValidImageRange({'D', 0x10000, 0x10FFFF}));  // past what segments reach
  EXPECT_FALSE(ValidImageRange({'Q', 0x0000, 0x0FFF}));
}

}  // namespace
}  // namespace digin
