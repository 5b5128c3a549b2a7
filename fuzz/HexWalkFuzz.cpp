// An Intel HEX file (from disk or the update server) through the record walk: once as it
// is, once behind a filler line that puts a block boundary inside it. Both walks must give
// the same records, and a record never holds more than its line decoded.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "firmware/HexRecordWalk.h"

using namespace digin;

namespace {

struct TSeen {
  std::uint32_t LineNumber;
  std::uint8_t Type;
  std::uint16_t LoadOffset;
  bool ChecksumOk;
  std::uint32_t Address;
  std::vector<std::uint8_t> Data;
  bool operator==(const TSeen&) const = default;
};

std::vector<TSeen> Walk(const std::string& path, std::uint32_t& lines, std::uint32_t& walked) {
  THexRecordWalk walk;
  FuzzCheck(walk.Open(path), "open");
  FuzzCheck(walk.CountLines(lines), "count lines");
  std::vector<TSeen> seen;
  THexRecord record;
  while (walk.Next(record)) {
    FuzzCheck(record.LineNumber >= 1 && record.LineNumber <= lines, "line number in the file");
    FuzzCheck(record.Data.size() + 5 <= kHexLineCapacity, "record within its line");
    FuzzCheck(record.ChecksumOk || record.Data.empty(), "a bad record has no data");
    seen.push_back({record.LineNumber,
                    record.Type,
                    record.LoadOffset,
                    record.ChecksumOk,
                    record.Address,
                    {record.Data.begin(), record.Data.end()}});
  }
  FuzzCheck(!walk.ReadFailed(), "read to the end");
  walked = walk.LineNumber();
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TFuzzFile file;
  TFuzzInput input(data, size);
  const std::uint8_t shift = input.Byte();
  const std::string text(input.Rest());

  file.Write(text);
  std::uint32_t lines = 0, walked = 0;
  const std::vector<TSeen> plain = Walk(file.Path(), lines, walked);
  FuzzCheck(walked == lines, "the walk meets every counted line");

  // A filler line without digits, ending `shift` bytes before the first block boundary.
  std::string padded(THexRecordWalk::kBlockSize - 1 - shift, 'x');
  padded += '\n';
  padded += text;
  file.Write(padded);
  std::uint32_t paddedLines = 0, paddedWalked = 0;
  std::vector<TSeen> split = Walk(file.Path(), paddedLines, paddedWalked);
  FuzzCheck(paddedLines == lines + 1 && paddedWalked == paddedLines, "filler is one line");
  for (TSeen& record : split) --record.LineNumber;
  FuzzCheck(split == plain, "a block boundary changes no record");
  return 0;
}
