// Intel HEX line decoding: one text line into the bytes of its records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace digin {

// The decoded bytes of one line, reused for every line of a pass and never cleared.
inline constexpr std::size_t kHexLineCapacity = 255;
using THexLineBuffer = std::array<std::uint8_t, kHexLineCapacity>;

// Decodes one line that may arrive in pieces (a file read in blocks splits some lines), so no
// copy of the line's text is ever needed. Start, Feed each piece in order, then Finish.
class THexLineDecoder {
 public:
  explicit THexLineDecoder(THexLineBuffer& Buffer) : FBuffer(Buffer.data()) {}

  void Start() {
    FCount = 0;
    FHighDigit = false;
    FAtLineStart = true;
    FStopped = false;
    FOverflow = false;
  }
  void Feed(std::string_view Piece);
  // The number of bytes decoded: 0 after an odd number of digits or an overflow.
  int Finish() const { return FOverflow || FHighDigit ? 0 : FCount; }
  // The line held more than 510 hex digits. Nothing was stored beyond the buffer; the bytes
  // it holds are a cut-off record and must not be used.
  bool Overflow() const { return FOverflow; }

 private:
  std::uint8_t* FBuffer;
  int FCount = 0;
  bool FHighDigit = false;  // a high digit waits in FBuffer[FCount] for its low digit
  bool FAtLineStart = true;
  bool FStopped = false;
  bool FOverflow = false;
};

// Decodes one line into Buffer and sets Count to the number of bytes (0 for an empty line,
// an odd number of digits, or an overflow). A leading ':' is skipped, blanks are ignored
// wherever they stand, and the scan ends at the first character outside ' ' and '0'..'f'.
// Returns false only when the line held more than 510 hex digits: Count is then 0, and the
// line is a damaged record, not a line without one.
bool HexLineToBytes(std::string_view Line, THexLineBuffer& Buffer, int& Count);

}  // namespace digin
