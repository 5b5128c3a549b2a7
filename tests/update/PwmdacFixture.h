// The PWM DAC sequences against a simulated Rundamer module with its board (the engine's
// fixture): the board commands the module received, by kind.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "firmware/HexRecordWalk.h"
#include "firmware/HexRecordWriter.h"
#include "update/PwmdacSequence.h"

namespace digin::test {

// A board command as the module received it (front transmission left out).
struct TBoardCommand {
  std::uint8_t Sub = 0;
  char Character = 0;
  std::uint32_t Address = 0;  // set address
  std::uint8_t Space = 0;     // set address: 0x00 controller, 0xFF DSP
  std::uint8_t Count = 0;     // write data
  bool operator==(const TBoardCommand&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TBoardCommand& c) {
  return out << "{sub " << int(c.Sub) << " '" << (c.Character ? c.Character : '0') << "' 0x"
             << std::hex << c.Address << std::dec << " space " << int(c.Space) << " count "
             << int(c.Count) << "}";
}

inline TBoardCommand SetAddress(char mode, std::uint32_t address, std::uint8_t space) {
  return {psSetAddress, mode, address, space, 0};
}
inline TBoardCommand WriteData(char mode, std::uint8_t count) {
  return {psWriteData, mode, 0, 0, count};
}

class PwmdacFixture : public EngineTest {
 protected:
  // A Rundamer module running its application, answering at once.
  static TSimModuleConfig RundamerConfig() { return InstantModule(); }

  PwmdacFixture() { Job.Model = TSelvaronDevice::mdRundamer; }

  // Plugs the module in and waits for the driver to attach it; the board's commands from then
  // on are kept in Board.
  void Plug(TSimModuleConfig config = RundamerConfig()) {
    EngineTest::Plug(std::move(config));
    Module().SetCommandTap([this](const TUSBBufferOut& r) {
      if (r[kReportCode] != dcPwmdacRelay || r[kRelaySubCommand] == psFrontTransmission) return;
      const std::uint32_t address =
          r[kRelayAddress] | r[kRelayAddress + 1] << 8 | std::uint32_t(r[kRelayAddress + 2]) << 16;
      const bool setAddress = r[kRelaySubCommand] == psSetAddress;
      Board.push_back({r[kRelaySubCommand], static_cast<char>(r[kRelayCharacter]),
                       setAddress ? address : 0, setAddress ? r[kRelaySpace] : std::uint8_t{0},
                       r[kRelaySubCommand] == psWriteData ? r[kRelayCount] : std::uint8_t{0}});
    });
  }

  // Time-outs short enough for a table of unanswered commands, long enough for a loaded
  // machine under a sanitizer to answer the others.
  void ShortTimeouts() { EngineTest::ShortTimeouts(150); }

  // A chosen record and its image in the database folder.
  TVersionInfo Firmware(const std::string& version, const std::string& prefix,
                        const std::string& hex) {
    TVersionInfo record;
    record.SetVersion(version);
    record.SetFilenamePrefix(prefix);
    Folder.Write(record.FullFilename(), hex);
    return record;
  }

  // The board's version text at its record, as the board keeps it (low bytes up to a 0).
  std::string BoardVersion(std::uint32_t address) {
    std::string text;
    const auto bytes = Module().PeekBoard(kPwmdacSpaceController, address, 32);
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0; i += 2) text += char(bytes[i]);
    return text;
  }

  // A context over the job as it is now, with the images of its chosen records read.
  TUpdateContext Context() {
    ReadJobImages();
    return TUpdateContext(State, Operator, Timing, Job);
  }

  std::vector<TBoardCommand> Board;
};

}  // namespace digin::test
