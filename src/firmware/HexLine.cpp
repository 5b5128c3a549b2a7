#include "firmware/HexLine.h"

namespace digin {

namespace {

// Character classes of the decoder, one table look-up per character. Digit values stay below
// kBlank so that one mask tells a digit from anything else.
constexpr std::uint8_t kBlank = 0x40;
constexpr std::uint8_t kStop = 0x80;
constexpr std::uint8_t kNotDigit = kBlank | kStop;

// Every code from '0' to 'f' is a digit: up to '9' its low four bits, above '9' those bits
// plus 9 (so 'A'..'F' and 'a'..'f' give 10..15). The few other codes of that range give
// wrong bytes on purpose; the record's checksum rejects them.
constexpr std::array<std::uint8_t, 256> MakeDigitTable() {
  std::array<std::uint8_t, 256> table{};
  for (int code = 0; code < 256; ++code) {
    std::uint8_t entry = kStop;
    if (code == ' ') {
      entry = kBlank;
    } else if (code >= '0' && code <= 'f') {
      entry = static_cast<std::uint8_t>(code <= '9' ? (code & 0x0F) : (code & 0x0F) + 9);
    }
    table[static_cast<std::size_t>(code)] = entry;
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDigitTable = MakeDigitTable();

}  // namespace

void THexLineDecoder::Feed(std::string_view Piece) {
  if (FStopped || Piece.empty()) return;
  const auto* p = reinterpret_cast<const std::uint8_t*>(Piece.data());
  const auto* const end = p + Piece.size();
  if (FAtLineStart) {
    FAtLineStart = false;
    if (*p == ':') ++p;
  }
  int count = FCount;
  bool high = FHighDigit;
  while (p < end) {
    // Fast path: a whole digit pair, one test for both characters.
    if (!high && end - p >= 2) {
      const std::uint8_t a = kDigitTable[p[0]];
      const std::uint8_t b = kDigitTable[p[1]];
      if (((a | b) & kNotDigit) == 0) {
        if (count == static_cast<int>(kHexLineCapacity)) {
          FOverflow = true;
          FStopped = true;
          break;
        }
        FBuffer[count++] = static_cast<std::uint8_t>(((a << 4) & 0xF0) | b);
        p += 2;
        continue;
      }
    }
    const std::uint8_t v = kDigitTable[*p++];
    if (v == kBlank) continue;
    if (v == kStop) {
      FStopped = true;
      break;
    }
    if (!high) {
      if (count == static_cast<int>(kHexLineCapacity)) {
        FOverflow = true;
        FStopped = true;
        break;
      }
      FBuffer[count] = static_cast<std::uint8_t>((v << 4) & 0xF0);
      high = true;
    } else {
      FBuffer[count++] |= v;
      high = false;
    }
  }
  FCount = count;
  FHighDigit = high;
}

bool HexLineToBytes(std::string_view Line, THexLineBuffer& Buffer, int& Count) {
  THexLineDecoder decoder(Buffer);
  decoder.Start();
  decoder.Feed(Line);
  Count = decoder.Finish();
  return !decoder.Overflow();
}

}  // namespace digin
