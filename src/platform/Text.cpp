/*
 * Converts between UTF-8, code points, Windows-1252 and one-byte device texts, and tidies names
 * and paths. Text that is counted, cut or filtered by character goes through DecodeUtf8, one
 * element per character, and back through EncodeUtf8. Decoding cannot fail: Utf8SequenceLength
 * judges each position, and a byte it rejects becomes the character of the same value. The case,
 * trim and path helpers work on bytes, which is sound since a multi-byte UTF-8 sequence holds no
 * byte below 0x80.
 */
#include "platform/Text.h"

#include <array>

namespace digin {

namespace {

// Length of the valid UTF-8 sequence at text[pos], or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos, char32_t& ch) {
  // Needs pos < text.size(). ch may already be overwritten when 0 comes back, so callers use it
  // only with a nonzero length.
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ch = b0;
    return 1;
  }
  std::size_t len;
  // The smallest code that needs this length; a lower one is an overlong form. C0 80 decodes to 0,
  // below 0x80, and is refused.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, ch = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, ch = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, ch = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and the loop below must not read past
  // it.
  if (pos + len > text.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    ch = (ch << 6) | (b & 0x3F);
  }
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return 0;
  return len;
}

// Windows-1252 0x80..0x9F; the five undefined codes map to their C1 control.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Example: U+20AC takes the three-byte branch and gives E2 82 AC. The range is not checked, so a
// surrogate or a code above U+10FFFF would yield invalid UTF-8.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t ch;
    const std::size_t len = Utf8SequenceLength(text, pos, ch);
    if (len == 0) {
      // Through unsigned char first: a signed char 0xFF would otherwise widen to 0xFFFFFFFF. Only
      // this one byte is consumed, so a valid sequence right after it is still found.
      out += static_cast<char32_t>(static_cast<unsigned char>(text[pos]));
      ++pos;
    } else {
      out += ch;
      pos += len;
    }
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t ch : chars) AppendUtf8(out, ch);
  return out;
}

std::string PrintableText(std::string_view text) {
  std::u32string chars = DecodeUtf8(text);
  for (char32_t& ch : chars) {
    const bool control = ch < 0x20 || (ch >= 0x7F && ch <= 0x9F);
    // Invisible and direction-changing characters make a text read otherwise than it is.
    const bool format = (ch >= 0x200B && ch <= 0x200F) || (ch >= 0x202A && ch <= 0x202E) ||
                        (ch >= 0x2066 && ch <= 0x2069);
    // Replaced one for one, so the character count stays the same.
    if (control || format) ch = U'?';
  }
  return EncodeUtf8(chars);
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t ch;
    const std::size_t len = Utf8SequenceLength(text, pos, ch);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::size_t CharCount(std::string_view text) {
  return DecodeUtf8(text).size();
}

std::string LeftChars(std::string_view text, std::size_t count) {
  std::u32string chars = DecodeUtf8(text);
  // Only ever shortens; resizing to a larger count would pad the text with NUL characters.
  if (chars.size() > count) chars.resize(count);
  return EncodeUtf8(chars);
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // 0x80 picks entry 0, U+20AC; bytes outside 0x80..0x9F equal their code point.
    AppendUtf8(out, b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : b);
  }
  return out;
}

std::string Utf8ToWindows1252(std::string_view text) {
  std::string out;
  for (char32_t ch : DecodeUtf8(text)) {
    char byte = '?';
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
      byte = static_cast<char>(ch);
    } else {
      // The index found gives the byte back: U+20AC is entry 0, so 0x80. U+0081 is in the table
      // and survives, while U+0080 is not and stays '?'.
      for (std::size_t i = 0; i < kCp1252High.size(); ++i)
        if (kCp1252High[i] == ch) byte = static_cast<char>(0x80 + i);
    }
    out += byte;
  }
  return out;
}

std::string Text8ToUtf8(std::string_view bytes) {
  return IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

std::string DeviceBytesToText(const std::uint8_t* bytes, std::size_t count) {
  std::string out;
  out.reserve(count);
  // Byte 0xFF becomes U+00FF, stored as C3 BF, so the result can be longer than count.
  for (std::size_t i = 0; i < count; ++i) AppendUtf8(out, bytes[i]);
  return out;
}

std::string TextToDeviceBytes(std::string_view text) {
  std::string out;
  // Lossy above U+00FF: U+20AC is sent as 0xAC.
  for (char32_t ch : DecodeUtf8(text)) out += static_cast<char>(ch & 0xFF);
  return out;
}

std::string ExtractFileName(std::string_view path) {
  const auto pos = path.find_last_of("/\\");
  // A path that ends in a separator gives an empty name.
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

bool IsPlainFileName(std::string_view name) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string Trim(std::string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

std::string UpperCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string UpperFirstAscii(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string LowerCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string SafeSerialName(std::string_view Serial) {
  std::string name;
  for (const char c : Serial) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    // Works by byte, so a two-byte character gives two underscores, and different serials can
    // share a name: "A/1" and "A_1" both give "A_1".
    name += plain ? c : '_';
  }
  return name.empty() ? "unknown" : name;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace digin
