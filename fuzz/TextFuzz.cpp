// Text decoding of outside bytes: 8-bit file text, UTF-8 from anywhere, device texts.
#include "FuzzSupport.h"
#include "platform/Text.h"

using namespace digin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::u32string chars = DecodeUtf8(bytes);
  FuzzCheck(chars.size() <= size, "no more characters than bytes");
  FuzzCheck(CharCount(bytes) == chars.size(), "CharCount counts decoded characters");
  for (char32_t ch : chars)
    FuzzCheck(ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF), "a Unicode scalar value");
  const std::string encoded = EncodeUtf8(chars);
  FuzzCheck(IsValidUtf8(encoded), "encoding gives valid UTF-8");
  FuzzCheck(DecodeUtf8(encoded) == chars, "encode then decode keeps the characters");
  // Only valid input is compared with its re-encoding, since characters decoded from malformed
  // bytes need not encode to those bytes again.
  if (IsValidUtf8(bytes)) FuzzCheck(encoded == bytes, "valid UTF-8 round-trips");

  const std::string text8 = Text8ToUtf8(bytes);
  FuzzCheck(IsValidUtf8(text8), "8-bit text becomes valid UTF-8");
  FuzzCheck(CharCount(Windows1252ToUtf8(bytes)) == size, "Windows-1252: a character a byte");

  // Unlike the UTF-8 decoding above, this has to work without loss for any byte values, so the
  // round trip is checked without a condition.
  const std::string device = DeviceBytesToText(data, size);
  FuzzCheck(IsValidUtf8(device) && CharCount(device) == size, "device text: a character a byte");
  FuzzCheck(TextToDeviceBytes(device) == bytes, "device bytes round-trip");

  // Between 0 and 19 characters, and data[0] is not read when the input is empty. A first byte of
  // 65 gives 65 % 20 = 5; if the input decodes to only 3 characters, LeftChars must return those
  // 3.
  const std::size_t keep = size == 0 ? 0 : data[0] % 20;
  FuzzCheck(CharCount(LeftChars(bytes, keep)) == std::min(keep, chars.size()), "LeftChars");

  const std::string trimmed = Trim(bytes);
  FuzzCheck(trimmed.size() <= size && bytes.find(trimmed) != std::string_view::npos, "Trim");
  // The casts matter where char is signed: a byte from 0x80 up would be negative there and count
  // as a blank. An all-blank input trims to nothing, and front() and back() are then not called.
  FuzzCheck(trimmed.empty() || (static_cast<unsigned char>(trimmed.front()) > ' ' &&
                                static_cast<unsigned char>(trimmed.back()) > ' '),
            "Trim leaves no blank at either end");
  const std::string name = ExtractFileName(bytes);
  FuzzCheck(name.find_first_of("/\\") == std::string::npos, "file name without folders");
  if (IsPlainFileName(bytes))
    FuzzCheck(ExtractFileName(bytes) == bytes, "a plain file name is its own file name");
  FuzzCheck(UpperCaseAscii(bytes).size() == size, "upper case keeps the length");
  return 0;
}
