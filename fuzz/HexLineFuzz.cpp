// One line of an Intel HEX file (from disk or the update server) through the line decoder:
// whole, and again in pieces as a file read in blocks delivers it.
#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "firmware/HexLine.h"

using namespace digin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  const std::uint8_t cut = input.Byte();  // piece length for the second decode, 1..256
  const std::string_view line = input.Rest();

  THexLineBuffer whole{};
  int count = -1;
  const bool fits = HexLineToBytes(line, whole, count);
  FuzzCheck(count >= 0 && count <= static_cast<int>(kHexLineCapacity), "count within 0..255");
  FuzzCheck(fits || count == 0, "an overflowing line decodes no bytes");

  THexLineBuffer pieces{};
  THexLineDecoder decoder(pieces);
  decoder.Start();
  const std::size_t step = std::size_t{cut} + 1;
  for (std::size_t at = 0; at < line.size(); at += step) decoder.Feed(line.substr(at, step));
  FuzzCheck(decoder.Finish() == count, "pieces decode to the same count");
  FuzzCheck(decoder.Overflow() == !fits, "pieces overflow alike");
  FuzzCheck(std::memcmp(whole.data(), pieces.data(), static_cast<std::size_t>(count)) == 0,
            "pieces decode to the same bytes");
  return 0;
}
