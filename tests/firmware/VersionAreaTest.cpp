#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "firmware/VersionArea.h"

namespace digin {
namespace {

// The area's addresses and sizes are checked by static_asserts beside them (VersionArea.h).

TEST(VersionArea, ErasedForms) {
  const TVersionRecordBytes erased = ErasedVersionRecord();
  EXPECT_TRUE(std::all_of(erased.begin(), erased.begin() + 16, [](auto b) { return b == 0xFF; }));
  EXPECT_EQ(std::string(erased.begin() + 16, erased.begin() + 22), "Erased");
  EXPECT_TRUE(std::all_of(erased.begin() + 22, erased.end(), [](auto b) { return b == 0; }));

  const TVersionRecordBytes blank = BlankVersionRecord();
  EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](auto b) { return b == 0xFF; }));
}

}  // namespace
}  // namespace digin
