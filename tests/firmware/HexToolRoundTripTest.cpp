// HEX files made by the common tools walk to exactly the bytes they were made from.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "firmware/HexRecordWalk.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

extern char** environ;

namespace digin {
namespace {

constexpr std::uint32_t kImageOffset = 0x1F000;  // the image crosses the 64 KiB line at 0x20000
constexpr std::size_t kImageSize = 40 * 1024;

// Tries each folder of PATH in turn. Behind the last colon find returns npos, which min turns into
// the string's length, so the next start lies beyond it and ends the loop: for "/usr/bin:/bin" the
// ends are 8 and 13, the last start 14.
bool ToolFound(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

struct TToolCase {
  const char* Tool;
  // A function rather than a fixed list, because the paths exist only once the test has made its
  // temp folder.
  std::vector<std::string> (*Args)(const std::string& bin, const std::string& hex);
};

class HexToolRoundTrip : public ::testing::TestWithParam<TToolCase> {};

TEST_P(HexToolRoundTrip, WalkGivesEveryByteAtItsAddress) {
  const TToolCase& tool = GetParam();
  if (!ToolFound(tool.Tool)) GTEST_SKIP() << tool.Tool << " is not installed";

  test::TTempDir folder;
  // The fixed seed gives the same image on every run, so a failure can be repeated.
  std::mt19937 random(2024);
  std::string image(kImageSize, '\0');
  for (auto& c : image) c = static_cast<char>(random());
  const std::string bin = folder.Write("image.bin", image);
  const std::string hex = folder.File("image.hex");
  ASSERT_TRUE(test::RunTool(tool.Args(bin, hex))) << tool.Tool;

  THexRecordWalk walk;
  ASSERT_TRUE(walk.Open(hex));
  std::uint32_t lines = 0;
  ASSERT_TRUE(walk.CountLines(lines));
  std::vector<bool> seen(kImageSize, false);
  std::size_t addressRecords = 0;
  THexRecord r;
  while (walk.Next(r)) {
    ASSERT_TRUE(r.ChecksumOk) << "line " << r.LineNumber;
    if (r.Type == kHexExtendedSegmentAddress || r.Type == kHexExtendedLinearAddress) {
      ++addressRecords;
    }
    if (r.Type != kHexData) continue;
    for (std::size_t i = 0; i < r.Data.size(); ++i) {
      // Unsigned on purpose: an address below the image wraps to a huge value (0x1EFFF gives
      // 0xFFFFFFFF), so the one check below catches both sides.
      const std::uint32_t at = r.Address + static_cast<std::uint32_t>(i) - kImageOffset;
      ASSERT_LT(at, kImageSize) << "line " << r.LineNumber;
      ASSERT_FALSE(seen[at]) << "byte given twice, line " << r.LineNumber;
      // The cast matters where char is signed: a byte from 0x80 up would otherwise compare as
      // negative.
      ASSERT_EQ(r.Data[i], static_cast<std::uint8_t>(image[at])) << "line " << r.LineNumber;
      seen[at] = true;
    }
  }
  EXPECT_FALSE(walk.ReadFailed());
  // The walk must end on the last line counted, not merely after the last data record.
  EXPECT_EQ(walk.LineNumber(), lines);
  EXPECT_GE(addressRecords, 2u);  // one before the image, one at the 64 KiB line
  // Together with the check for bytes given twice, this proves that each image byte came exactly
  // once.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

// A raw binary has no addresses of its own, so the tool has to shift it to kImageOffset, passed in
// decimal as 126976.
std::vector<std::string> ObjcopyArgs(const std::string& bin, const std::string& hex) {
  return {
      "objcopy", "-I", "binary", "-O", "ihex", "--change-addresses", std::to_string(kImageOffset),
      bin,       hex};
}

std::vector<std::string> SrecCatArgs(const std::string& bin, const std::string& hex) {
  // srec_cat applies -binary and -offset to the input file named before them, so the order of the
  // arguments counts.
  return {"srec_cat", bin, "-binary", "-offset", std::to_string(kImageOffset), "-o", hex, "-intel"};
}

INSTANTIATE_TEST_SUITE_P(Tools, HexToolRoundTrip,
                         ::testing::Values(TToolCase{"objcopy", ObjcopyArgs},
                                           TToolCase{"srec_cat", SrecCatArgs}),
                         [](const auto& info) {
                           // Tool is a C string; wrapping the literal compares the text, not the
                           // pointers. Parameter names must be unique, so a third tool needs a
                           // name of its own here.
                           return std::string(
                               info.param.Tool == std::string("objcopy") ? "Objcopy" : "SrecCat");
                         });

}  // namespace
}  // namespace digin
