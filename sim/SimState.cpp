// The simulated module's state file: its memories and whether it holds an application, so
// that one module lives on across the runs of a program (a demo's update, then its status).
// Binary, little-endian: the magic line, a flags byte, then sections of
// (memory kind, address, length, bytes) with only the bytes that differ from an erased memory.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "SimModule.h"
#include "platform/AtomicFile.h"

namespace digin {

namespace {

constexpr std::string_view kMagic = "digin-sim state 1\n";
constexpr std::uint8_t kFlagApplicationPresent = 0x01;
// A section's memory: the kinds of the images, plus the version area of its own.
enum TStateMemory : std::uint8_t {
  smsControllerFlash = 0,
  smsVersionArea = 1,
  smsFirmwareFlash = 2,
  smsBoardController = 3,
  smsBoardDsp = 4,
};

void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

void PutSection(std::string& out, TStateMemory memory, std::uint32_t address,
                const std::uint8_t* bytes, std::size_t count) {
  out.push_back(static_cast<char>(memory));
  PutU32(out, address);
  PutU32(out, static_cast<std::uint32_t>(count));
  out.append(reinterpret_cast<const char*>(bytes), count);
}

// The runs of bytes that are not erased, one section each.
void PutRuns(std::string& out, TStateMemory memory, std::uint32_t base,
             const std::vector<std::uint8_t>& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == kErasedByte) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < bytes.size() && bytes[end] != kErasedByte) ++end;
    PutSection(out, memory, base + static_cast<std::uint32_t>(i), bytes.data() + i, end - i);
    i = end;
  }
}

struct TReader {
  std::string_view Data;
  std::size_t At = 0;
  bool Take(std::size_t count, const char*& out) {
    if (Data.size() - At < count) return false;
    out = Data.data() + At;
    At += count;
    return true;
  }
  bool U32(std::uint32_t& value) {
    const char* p = nullptr;
    if (!Take(4, p)) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t(std::uint8_t(p[i])) << (8 * i);
    return true;
  }
};

struct TSection {
  std::uint8_t Memory;
  std::uint32_t Address;
  std::vector<std::uint8_t> Bytes;
};

}  // namespace

bool TSimModule::SaveState(const std::string& path, std::string& error) const {
  std::string out(kMagic);
  out.push_back(static_cast<char>(FApplicationPresent ? kFlagApplicationPresent : 0));
  std::vector<std::uint8_t> bytes(FControllerFlash.Size());
  FControllerFlash.Read(FControllerFlash.Base(), bytes.data(), bytes.size());
  PutRuns(out, smsControllerFlash, FControllerFlash.Base(), bytes);
  bytes.assign(FVersionArea.Size(), 0);
  FVersionArea.Read(FVersionArea.Base(), bytes.data(), bytes.size());
  // The version area whole: its zero bytes and its 0xFF bytes both mean something.
  PutSection(out, smsVersionArea, FVersionArea.Base(), bytes.data(), bytes.size());
  bytes.assign(FFirmwareFlash.Size(), 0);
  FFirmwareFlash.Read(FFirmwareFlash.Base(), bytes.data(), bytes.size());
  PutRuns(out, smsFirmwareFlash, FFirmwareFlash.Base(), bytes);
  for (const auto& [memory, space] : {std::pair{smsBoardController, kPwmdacSpaceController},
                                      std::pair{smsBoardDsp, kPwmdacSpaceDsp}}) {
    for (const auto& [number, page] : FBoard.Space(space).Pages())
      PutSection(out, memory, number * TSimSparseMemory::kPageSize, page.data(), page.size());
  }
  return WriteFileAtomically(path, out, error);
}

bool TSimModule::LoadState(const std::string& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open the state file " + path;
    return false;
  }
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    error = "cannot read the state file " + path;
    return false;
  }
  TReader reader{data};
  const char* p = nullptr;
  if (!reader.Take(kMagic.size(), p) || std::string_view(p, kMagic.size()) != kMagic ||
      !reader.Take(1, p)) {
    error = path + " is not a simulated module's state file";
    return false;
  }
  const bool applicationPresent = (std::uint8_t(*p) & kFlagApplicationPresent) != 0;
  // Everything is checked before anything is applied: a damaged file changes nothing.
  std::vector<TSection> sections;
  while (reader.At < data.size()) {
    TSection section;
    std::uint32_t count = 0;
    const char* memory = nullptr;
    if (!reader.Take(1, memory) || !reader.U32(section.Address) || !reader.U32(count) ||
        !reader.Take(count, p)) {
      error = path + " ends in the middle of a section";
      return false;
    }
    section.Memory = std::uint8_t(*memory);
    if (section.Memory > smsBoardDsp) {
      error = path + " names an unknown memory";
      return false;
    }
    section.Bytes.assign(p, p + count);
    sections.push_back(std::move(section));
  }
  FControllerFlash.Erase(FControllerFlash.Base(), FControllerFlash.Size());
  FFirmwareFlash.Erase(FFirmwareFlash.Base(), FFirmwareFlash.Size());
  FBoard.Space(kPwmdacSpaceController) = TSimSparseMemory();
  FBoard.Space(kPwmdacSpaceDsp) = TSimSparseMemory();
  for (const TSection& s : sections) {
    const std::uint8_t* bytes = s.Bytes.data();
    switch (s.Memory) {
      case smsControllerFlash:
        FControllerFlash.Load(s.Address, bytes, s.Bytes.size());
        break;
      case smsVersionArea:
        FVersionArea.Load(s.Address, bytes, s.Bytes.size());
        break;
      case smsFirmwareFlash:
        FFirmwareFlash.Load(s.Address, bytes, s.Bytes.size());
        break;
      case smsBoardController:
        FBoard.Space(kPwmdacSpaceController).Write(s.Address, bytes, s.Bytes.size());
        break;
      case smsBoardDsp:
        FBoard.Space(kPwmdacSpaceDsp).Write(s.Address, bytes, s.Bytes.size());
    }
  }
  FApplicationPresent = applicationPresent;
  FBootloader = FConfig.StartInBootloader || !FApplicationPresent;
  FFrontActive = !FBootloader;
  return true;
}

}  // namespace digin
