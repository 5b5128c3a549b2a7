/*
 * Packs HID traffic into frames for a byte stream and cuts the stream back into frames. A frame is
 * a kind byte, a 16-bit length with the low byte first, and the payload. The receiver passes
 * whatever arrives to Feed and calls Next until it stops returning frFrame; the payload of an
 * attach frame then goes to DecodeAttachPayload.
 */
#include "platform/HidSocketFrame.h"

#include <algorithm>
#include <cstring>

#include "platform/HidLibrary.h"

namespace digin {

// `size` must fit in 16 bits, as higher bits are not sent. A size of 300 (0x012C) goes out as 2C
// 01.
std::vector<std::uint8_t> EncodeHidFrame(THidFrameKind kind, const std::uint8_t* payload,
                                         std::size_t size) {
  std::vector<std::uint8_t> frame;
  frame.reserve(kHidFrameHeaderSize + size);
  frame.push_back(kind);
  frame.push_back(static_cast<std::uint8_t>(size & 0xFF));
  frame.push_back(static_cast<std::uint8_t>((size >> 8) & 0xFF));
  frame.insert(frame.end(), payload, payload + size);
  return frame;
}

THidReportFrame EncodeHidReportFrame(THidFrameKind kind, const std::uint8_t* report) {
  THidReportFrame frame;
  frame[0] = kind;
  frame[1] = static_cast<std::uint8_t>(kHidReportSize & 0xFF);
  frame[2] = static_cast<std::uint8_t>((kHidReportSize >> 8) & 0xFF);
  std::copy_n(report, kHidReportSize, frame.begin() + kHidFrameHeaderSize);
  return frame;
}

// The names are delimited by their NULs, so a name must not contain one: the decoder would end it
// there.
std::vector<std::uint8_t> EncodeAttachFrame(const THidDeviceIdentity& identity) {
  std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(identity.VendorId & 0xFF),
                                    static_cast<std::uint8_t>(identity.VendorId >> 8),
                                    static_cast<std::uint8_t>(identity.ProductId & 0xFF),
                                    static_cast<std::uint8_t>(identity.ProductId >> 8)};
  payload.insert(payload.end(), identity.ProductName.begin(), identity.ProductName.end());
  payload.push_back(0);
  payload.insert(payload.end(), identity.SerialNumber.begin(), identity.SerialNumber.end());
  payload.push_back(0);
  return EncodeHidFrame(hfAttach, payload.data(), payload.size());
}

bool DecodeAttachPayload(const std::vector<std::uint8_t>& payload, THidDeviceIdentity& identity,
                         std::string& error) {
  // Four ID bytes and the two NULs of empty names make the minimum of 6.
  if (payload.size() < 6) {
    error = "identity frame too short";
    return false;
  }
  // The IDs are stored before the names are checked, so `identity` may be partly changed when this
  // returns false.
  identity.VendorId = static_cast<std::uint16_t>(payload[0] | (payload[1] << 8));
  identity.ProductId = static_cast<std::uint16_t>(payload[2] | (payload[3] << 8));
  auto nameEnd = std::find(payload.begin() + 4, payload.end(), 0);
  if (nameEnd == payload.end()) {
    error = "identity frame: product name not terminated";
    return false;
  }
  auto serialEnd = std::find(nameEnd + 1, payload.end(), 0);
  // The second NUL must be the very last byte, so bytes after it are refused as well as a missing
  // NUL.
  if (serialEnd == payload.end() || serialEnd + 1 != payload.end()) {
    error = "identity frame: serial number not terminated where the frame ends";
    return false;
  }
  identity.ProductName.assign(payload.begin() + 4, nameEnd);
  identity.SerialNumber.assign(nameEnd + 1, serialEnd);
  return true;
}

void THidFrameReader::Feed(const std::uint8_t* data, std::size_t size) {
  if (FMalformed) return;
  // With everything consumed, the buffer restarts without moving a byte.
  if (FStart > 0 && FStart == FBuffer.size()) {
    FBuffer.clear();
    FStart = 0;
  }
  FBuffer.insert(FBuffer.end(), data, data + size);
}

THidFrameReader::TResult THidFrameReader::Next(THidFrame& frame, std::string& error) {
  // The error is final: after a bad header the start of the next frame cannot be known, so Feed
  // also ignores further data.
  if (FMalformed) {
    error = FError;
    return frMalformed;
  }
  const std::size_t available = FBuffer.size() - FStart;
  if (available < 1) return frNeedMore;
  const std::uint8_t kind = FBuffer[FStart];
  if (kind != hfAttach && kind != hfOutput && kind != hfInput) {
    FMalformed = true;
    FError = "unknown frame kind " + std::to_string(kind);
    error = FError;
    return frMalformed;
  }
  if (available < kHidFrameHeaderSize) return frNeedMore;
  const std::size_t length = FBuffer[FStart + 1] | (FBuffer[FStart + 2] << 8);
  const bool report = kind != hfAttach;
  // Checked before the payload is awaited, so a wrong length fails at once and does not leave the
  // reader waiting for bytes that may never come.
  if ((report && length != kHidReportSize) || (!report && length > kHidMaxAttachPayload)) {
    FMalformed = true;
    FError = std::string("frame '") + static_cast<char>(kind) + "' with wrong length " +
             std::to_string(length);
    error = FError;
    return frMalformed;
  }
  // FStart has not moved yet, so the next call reads the same header again with more data behind
  // it.
  if (available < kHidFrameHeaderSize + length) return frNeedMore;
  frame.Kind = static_cast<THidFrameKind>(kind);
  const auto begin = FBuffer.begin() + static_cast<std::ptrdiff_t>(FStart + kHidFrameHeaderSize);
  frame.Payload.assign(begin, begin + static_cast<std::ptrdiff_t>(length));
  FStart += kHidFrameHeaderSize + length;
  // Erasing shifts the remaining bytes, so it is put off until enough has been consumed. With
  // 68-byte report frames fed in one go, FStart is 4080 after 60 of them, and the 61st brings it
  // to 4148 and triggers the erase.
  if (FStart > 4096) {
    FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FStart));
    FStart = 0;
  }
  return frFrame;
}

}  // namespace digin
