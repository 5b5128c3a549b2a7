#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "firmware/VersionArea.h"

namespace digin {
namespace {

// Every reader and writer of the area, the simulated module's included, takes its addresses
// from here: a slip would go unnoticed between them, so the absolute addresses are checked.
TEST(VersionArea, FieldsLieAtTheModulesAddresses) {
  struct Case {
    const char* field;
    std::uint32_t address, expected;
    std::size_t size, expectedSize;
  };
  const Case cases[] = {
      {"bundle read", VersionAreaAddress(kBundleReadOffset), 0xF0002F, kBundleReadSize, 17},
      {"short version", VersionAreaAddress(kShortVersionOffset), 0xF0002F, 1, 1},
      {"bundle text", VersionAreaAddress(kBundleTextOffset), 0xF00030, kVersionTextSize, 16},
      {"controller", VersionAreaAddress(kControllerRecordOffset), 0xF00040, kVersionRecordSize, 48},
      {"DSP", VersionAreaAddress(kDspRecordOffset), 0xF00080, kVersionRecordSize, 48},
      {"XMOS", VersionAreaAddress(kXmosRecordOffset), 0xF000C0, kVersionRecordSize, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(c.address, c.expected);
    EXPECT_EQ(c.size, c.expectedSize);
  }
  EXPECT_EQ(kFilenamePrefixSize, 32u);
}

TEST(VersionArea, ErasedForms) {
  const TVersionRecordBytes erased = ErasedVersionRecord();
  EXPECT_TRUE(std::all_of(erased.begin(), erased.begin() + 16, [](auto b) { return b == 0xFF; }));
  EXPECT_EQ(std::string(erased.begin() + 16, erased.begin() + 22), "Erased");
  EXPECT_TRUE(std::all_of(erased.begin() + 22, erased.end(), [](auto b) { return b == 0; }));

  const TVersionRecordBytes blank = BlankVersionRecord();
  EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](auto b) { return b == 0xFF; }));
  EXPECT_EQ(kErasedShortVersion, 0xFF);
}

}  // namespace
}  // namespace digin
