/*
 * Byte access to two kinds of memory. TSimMemory is one fixed range that skips addresses outside
 * it; TSimSparseMemory covers 24 bits of address and creates a page at its first write.
 */
#include "SimMemory.h"

#include <algorithm>

namespace digin {

std::size_t TSimMemory::Program(std::uint32_t address, const std::uint8_t* data,
                                std::size_t count) {
  std::size_t inside = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t a = address + static_cast<std::uint32_t>(i);
    if (!Contains(a)) continue;
    std::uint8_t& cell = FBytes[a - FBase];
    // Flash can only turn ones into zeros: 0x0F programmed over 0xF0 leaves 0x00, and an erase is
    // needed to get ones back.
    cell = FFlash ? static_cast<std::uint8_t>(cell & data[i]) : data[i];
    ++inside;
  }
  return inside;
}

void TSimMemory::Read(std::uint32_t address, std::uint8_t* out, std::size_t count) const {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t a = address + static_cast<std::uint32_t>(i);
    // Skipping lets a caller read two memories into one buffer, each filling its own addresses.
    if (Contains(a)) out[i] = FBytes[a - FBase];
  }
}

void TSimMemory::Erase(std::uint32_t address, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t a = address + static_cast<std::uint32_t>(i);
    if (Contains(a)) FBytes[a - FBase] = kErasedByte;
  }
}

void TSimMemory::Load(std::uint32_t address, const std::uint8_t* data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t a = address + static_cast<std::uint32_t>(i);
    if (Contains(a)) FBytes[a - FBase] = data[i];
  }
}

void TSimSparseMemory::Write(std::uint32_t address, const std::uint8_t* data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // Addresses wrap at 24 bits: the second byte of a write at 0xFFFFFF lands at 0.
    const std::uint32_t a = (address + static_cast<std::uint32_t>(i)) & kAddressMask;
    auto [page, inserted] = FPages.try_emplace(a / kPageSize);
    // The rest of a new page must still read as unwritten.
    if (inserted) page->second.fill(kErasedByte);
    page->second[a % kPageSize] = data[i];
  }
}

void TSimSparseMemory::Read(std::uint32_t address, std::uint8_t* out, std::size_t count) const {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t a = (address + static_cast<std::uint32_t>(i)) & kAddressMask;
    auto page = FPages.find(a / kPageSize);
    out[i] = page == FPages.end() ? kErasedByte : page->second[a % kPageSize];
  }
}

// Unwritten bytes compare as 0xFF, and a count of 0 matches.
bool TSimSparseMemory::Holds(std::uint32_t address, const std::uint8_t* data,
                             std::size_t count) const {
  std::vector<std::uint8_t> held(count);
  Read(address, held.data(), count);
  return std::equal(held.begin(), held.end(), data);
}

}  // namespace digin
