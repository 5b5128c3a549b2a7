// The Intel HEX text of a sample firmware image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace digin::sample {

// A stretch of an image's data: [Address, Address + Size).
struct TImageSegment {
  std::uint32_t Address = 0;
  std::uint32_t Size = 0;
};

// The segments filled with bytes that depend only on `seed`, as data records of at most
// `recordBytes` bytes that never cross a 64 KiB page; an extended linear address record
// before the first record and at each new page, an end-of-file record last. Lines end in
// CR LF. Empty when `recordBytes` is 0 or more than a record holds.
std::string MakeHexImage(std::span<const TImageSegment> segments, std::size_t recordBytes,
                         std::uint64_t seed);

// A seed from a text (FNV-1a), so that each model's image of each processor differs.
std::uint64_t SeedOf(std::string_view text);

}  // namespace digin::sample
