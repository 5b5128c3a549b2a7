#include "SimImage.h"

#include <fstream>

namespace digin {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool DecodeLine(const std::string& line, std::vector<std::uint8_t>& bytes) {
  if (line.empty() || line[0] != ':' || line.size() % 2 == 0) return false;
  bytes.clear();
  std::uint8_t sum = 0;
  for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
    const int hi = HexDigit(line[i]);
    const int lo = HexDigit(line[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    sum = static_cast<std::uint8_t>(sum + bytes.back());
  }
  return bytes.size() >= 5 && bytes[0] + 5u == bytes.size() && sum == 0;
}

}  // namespace

bool LoadHexImage(const std::string& path, TSimImage& image, std::string& error) {
  std::ifstream file(path);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  std::uint32_t base = 0;
  std::string line;
  std::vector<std::uint8_t> bytes;
  for (int number = 1; std::getline(file, line); ++number) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    if (!DecodeLine(line, bytes)) {
      error = path + " line " + std::to_string(number) + ": not a valid HEX record";
      return false;
    }
    const std::uint32_t offset = (bytes[1] << 8) | bytes[2];
    const std::uint8_t type = bytes[3];
    if (type == 0x00) {
      auto& block = image.Blocks[base + offset];
      block.insert(block.end(), bytes.begin() + 4, bytes.end() - 1);
    } else if (type == 0x02 && bytes[0] == 2) {
      base = ((bytes[4] << 8) | bytes[5]) * 16u;
    } else if (type == 0x04 && bytes[0] == 2) {
      base = static_cast<std::uint32_t>((bytes[4] << 8) | bytes[5]) << 16;
    } else {
      // As the tool walks a file: an end-of-file record or any other type clears the
      // base and the lines after it still count, so the module holds what it would write.
      base = 0;
    }
  }
  return true;
}

}  // namespace digin
