/*
 * Turns address segments and a seed into Intel HEX text, filling the data records from a
 * pseudo-random stream. The stream runs on from one segment to the next, so a change of one
 * segment's size also changes the bytes of those after it.
 */
#include "SampleImages.h"

#include <algorithm>
#include <array>
#include <optional>

#include "firmware/HexRecordWalk.h"
#include "firmware/HexRecordWriter.h"

namespace digin::sample {
namespace {

constexpr std::uint32_t kPageSize = 0x10000;

// splitmix64: the same stream on every platform and compiler.
class TByteStream {
 public:
  explicit TByteStream(std::uint64_t seed) : FState(seed) {}
  std::uint8_t Next() {
    if (FLeft == 0) {
      std::uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      FWord = z ^ (z >> 31);
      FLeft = 8;
    }
    --FLeft;
    // Takes the lowest byte first by shifting, so the machine's byte order does not matter.
    const auto byte = static_cast<std::uint8_t>(FWord);
    FWord >>= 8;
    return byte;
  }

 private:
  std::uint64_t FState;
  std::uint64_t FWord = 0;
  int FLeft = 0;
};

}  // namespace

std::string MakeHexImage(std::span<const TImageSegment> segments, std::size_t recordBytes,
                         std::uint64_t seed) {
  // The upper limit also keeps each record inside the data array.
  if (recordBytes == 0 || recordBytes > kHexMaxRecordData) return {};
  TByteStream bytes(seed);
  std::string text;
  // Unset at first, so even page 0 gets its address record.
  std::optional<std::uint32_t> page;
  std::array<std::uint8_t, kHexMaxRecordData> data{};
  for (const TImageSegment& segment : segments) {
    // In 64 bits, so a segment ending at 0x100000000 does not wrap to 0; a Size of 0 skips the
    // loop.
    const std::uint64_t end = std::uint64_t{segment.Address} + segment.Size;
    for (std::uint64_t at = segment.Address; at < end;) {
      const auto address = static_cast<std::uint32_t>(at);
      if (page != address / kPageSize) {
        page = address / kPageSize;
        const std::array<std::uint8_t, 2> upper = {static_cast<std::uint8_t>(*page >> 8),
                                                   static_cast<std::uint8_t>(*page)};
        WriteHexRecord(text, kHexExtendedLinearAddress, 0, upper);
      }
      // At 0xFFF8 with 32-byte records, only 8 bytes are left in the page, so the record is cut to
      // 8.
      const std::size_t count = static_cast<std::size_t>(
          std::min<std::uint64_t>({recordBytes, end - at, kPageSize - address % kPageSize}));
      for (std::size_t i = 0; i < count; ++i) data[i] = bytes.Next();
      WriteHexRecord(text, kHexData, static_cast<std::uint16_t>(address),
                     std::span(data.data(), count));
      at += count;
    }
  }
  WriteHexRecord(text, kHexEndOfFile, 0, {});
  return text;
}

std::uint64_t SeedOf(std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : text) {
    // Without the cast, a signed char would spread its sign into the upper bits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

}  // namespace digin::sample
