// Memories of the simulated module: flash (erased bytes read 0xFF, programming only clears
// bits), byte-writable areas (EEPROM-like) and the sparse memories of the PWM DAC board.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace digin {

inline constexpr std::uint8_t kErasedByte = 0xFF;

// A contiguous memory at [Base, Base + Size). Flash: Program ANDs (bits only clear);
// otherwise Program overwrites.
class TSimMemory {
 public:
  TSimMemory(std::uint32_t base, std::size_t size, bool flash)
      : FBase(base), FFlash(flash), FBytes(size, kErasedByte) {}

  std::uint32_t Base() const { return FBase; }
  std::size_t Size() const { return FBytes.size(); }
  bool Contains(std::uint32_t address) const {
    return address >= FBase && address - FBase < FBytes.size();
  }
  // Bytes outside the memory are skipped; the count of bytes that were inside.
  std::size_t Program(std::uint32_t address, const std::uint8_t* data, std::size_t count);
  // Bytes outside the memory are left as they are in `out`.
  void Read(std::uint32_t address, std::uint8_t* out, std::size_t count) const;
  void Erase(std::uint32_t address, std::size_t count);
  // Writes regardless of flash semantics (starting contents).
  void Load(std::uint32_t address, const std::uint8_t* data, std::size_t count);

 private:
  std::uint32_t FBase;
  bool FFlash;
  std::vector<std::uint8_t> FBytes;
};

// A 24-bit address space that holds only what was written; the rest reads 0xFF.
// Writes overwrite (the board's memories have no erase command).
class TSimSparseMemory {
 public:
  void Write(std::uint32_t address, const std::uint8_t* data, std::size_t count);
  void Read(std::uint32_t address, std::uint8_t* out, std::size_t count) const;
  bool Holds(std::uint32_t address, const std::uint8_t* data, std::size_t count) const;

  static constexpr std::uint32_t kPageSize = 256;
  // Every page that was written, by its number (its first address / kPageSize), in order.
  const std::map<std::uint32_t, std::array<std::uint8_t, kPageSize>>& Pages() const {
    return FPages;
  }

 private:
  static constexpr std::uint32_t kAddressMask = 0xFFFFFF;
  std::map<std::uint32_t, std::array<std::uint8_t, kPageSize>> FPages;
};

}  // namespace digin
