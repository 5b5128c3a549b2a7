// The framing of the device socket, both ways: one byte kind, two bytes payload length
// (little-endian), the payload. docs/device-socket.md describes it for other programs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/HidLibrary.h"

namespace digin {

enum THidFrameKind : std::uint8_t {
  hfAttach = 'A',  // device to tool, first frame: vendor, product, name\0, serial\0
  hfOutput = 'O',  // tool to device: one 65-byte output report
  hfInput = 'I',   // device to tool: one 65-byte input report
};

inline constexpr std::size_t kHidFrameHeaderSize = 3;
inline constexpr std::size_t kHidMaxAttachPayload = 512;

struct THidFrame {
  THidFrameKind Kind = hfOutput;
  std::vector<std::uint8_t> Payload;
};

std::vector<std::uint8_t> EncodeHidFrame(THidFrameKind kind, const std::uint8_t* payload,
                                         std::size_t size);
// A report's frame in place: the path of every command and answer, without an allocation.
using THidReportFrame = std::array<std::uint8_t, kHidFrameHeaderSize + kHidReportSize>;
THidReportFrame EncodeHidReportFrame(THidFrameKind kind, const std::uint8_t* report);
std::vector<std::uint8_t> EncodeAttachFrame(const THidDeviceIdentity& identity);
// False with the reason when the payload is not a well-formed identity.
bool DecodeAttachPayload(const std::vector<std::uint8_t>& payload, THidDeviceIdentity& identity,
                         std::string& error);

// Cuts a byte stream into frames. Once malformed, it stays malformed: the connection is
// beyond repair and is dropped.
class THidFrameReader {
 public:
  enum TResult { frNeedMore, frFrame, frMalformed };

  void Feed(const std::uint8_t* data, std::size_t size);
  TResult Next(THidFrame& frame, std::string& error);

 private:
  std::vector<std::uint8_t> FBuffer;
  std::size_t FStart = 0;
  bool FMalformed = false;
  std::string FError;
};

}  // namespace digin
