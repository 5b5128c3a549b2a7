// A HEX file read once into an image: its data records in file order with their lines, the
// file's line count as the progress bar counts it, every byte of the file seen once, and the
// faults that make the image unusable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "firmware/HexRecordWalk.h"
#include "firmware/HexRecordWriter.h"
#include "support/TempDir.h"

namespace digin {
namespace {

std::string Data(std::uint16_t offset, std::vector<std::uint8_t> bytes) {
  std::string line;
  WriteHexRecord(line, 0x00, offset, bytes);
  return line;
}
std::string Linear(std::uint16_t upper) {
  std::string line;
  const std::uint8_t value[2] = {std::uint8_t(upper >> 8), std::uint8_t(upper)};
  WriteHexRecord(line, 0x04, 0, value);
  return line;
}

struct TRead {
  std::uint32_t Address;
  std::uint32_t Line;
  std::vector<std::uint8_t> Bytes;
  bool operator==(const TRead&) const = default;
};

std::vector<TRead> Records(const TFirmwareImage& image) {
  std::vector<TRead> out;
  for (TFirmwareImage::TCursor at(image); !at.AtEnd(); at.Next())
    out.push_back({at.Record().Address, at.Record().Line, {at.Data().begin(), at.Data().end()}});
  return out;
}

TEST(FirmwareImageTest, DataRecordsInFileOrderWithTheirLinesAndTheFilesLineCount) {
  test::TTempDir folder;
  // Blank lines, an address record, two records on one line, a last line without its end.
  const std::string text = Data(0x0010, {1, 2}) + "\r\n" + Linear(0x0002) +
                           Data(0x0000, {3}).substr(0, 13) + Data(0x0001, {4}).substr(1) +
                           Data(0xFFFF, {5, 6}) + ":00000001FF";
  const std::string path = folder.Write("a.hex", text);
  TFirmwareImage image;
  TImageFault fault;
  std::string seen;
  ASSERT_TRUE(ReadFirmwareImage(path, "a.hex", image, fault,
                                [&](std::string_view block) { seen += block; }));
  EXPECT_EQ(Records(image),
            (std::vector<TRead>{
                {0x10, 1, {1, 2}}, {0x20000, 4, {3}}, {0x20001, 4, {4}}, {0x2FFFF, 5, {5, 6}}}));
  EXPECT_EQ(image.DataBytes(), 6u);
  EXPECT_EQ(image.FileName(), "a.hex");
  // The same count as the walk's own, which the passes' progress has always used.
  THexRecordWalk walk;
  ASSERT_TRUE(walk.Open(path));
  std::uint32_t lines = 0;
  ASSERT_TRUE(walk.CountLines(lines));
  EXPECT_EQ(image.LineCount(), lines);
  EXPECT_EQ(image.LineCount(), 6u);
  EXPECT_EQ(seen, text);  // every byte the image was made from, once
}

TEST(FirmwareImageTest, AFaultLeavesNoImage) {
  test::TTempDir folder;
  std::string damaged = Data(0x0010, {1, 2});
  damaged[damaged.size() - 3] ^= 1;  // the checksum's last digit
  folder.Write("bad.hex", Data(0x0000, {9}) + damaged + ":00000001FF\r\n");
  std::filesystem::create_directory(folder.Path() / "folder.hex");
  struct TCase {
    const char* Name;
    std::uint32_t Line;
    std::string What;
  };
  const TCase cases[] = {
      {"bad.hex", 2, "damaged record (wrong checksum, cut short or too long)"},
      {"missing.hex", 0, "the file cannot be opened"},
      // A folder opens but cannot be read: a read error, not an empty file.
      {"folder.hex", 0, "the file could not be read to its end (after line 0)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFirmwareImage image;
    TImageFault fault;
    EXPECT_FALSE(ReadFirmwareImage(folder / c.Name, c.Name, image, fault));
    EXPECT_EQ(fault.Line, c.Line);
    EXPECT_EQ(fault.What, c.What);
  }
}

// Puts a folder in place of the open file under the reader: its next read fails.
void ReplaceOpenFileWithFolder(const std::string& path, const std::string& folder) {
  const std::filesystem::path target = std::filesystem::canonical(path);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) != target) continue;
    const int fd = std::stoi(entry.path().filename().string());
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    ASSERT_EQ(::dup2(dir, fd), fd);
    ::close(dir);
    return;
  }
  FAIL() << "no open file " << path;
}

TEST(FirmwareImageTest, AReadErrorInTheMiddleIsNotTheEndOfTheFile) {
  test::TTempDir folder;
  // Data, then more than a read block of empty lines, then more data: the read after the
  // first block fails.
  const std::string path =
      folder.Write("c.hex", Data(0x2000, {1, 2}) + std::string(70000, '\n') + Data(0x3000, {3}));
  TFirmwareImage image;
  TImageFault fault;
  int blocks = 0;
  EXPECT_FALSE(ReadFirmwareImage(path, "c.hex", image, fault, [&](std::string_view) {
    if (++blocks == 1) ReplaceOpenFileWithFolder(path, folder.Path().string());
  }));
  EXPECT_EQ(fault.Line, 0u);
  EXPECT_TRUE(fault.What.starts_with("the file could not be read to its end (after line "))
      << fault.What;
}

}  // namespace
}  // namespace digin
