// Text conventions of the tool: strings inside are UTF-8; where a count of characters
// matters, count characters; device texts are one byte a character (its low byte);
// 8-bit files are read as UTF-8 when valid, else as Windows-1252; '/' and '\' both
// separate folders in a file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace digin {

// Code points of a UTF-8 text; a byte that is not part of valid UTF-8 stands for itself
// (U+0080..U+00FF), so raw device bytes such as 0xFF survive as character 255.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view chars);
void AppendUtf8(std::string& out, char32_t ch);

bool IsValidUtf8(std::string_view text);
std::size_t CharCount(std::string_view text);
// The first `count` characters of a UTF-8 text.
std::string LeftChars(std::string_view text, std::size_t count);

// 8-bit text from a file: UTF-8 when it is valid UTF-8, else Windows-1252.
std::string Text8ToUtf8(std::string_view bytes);
std::string Windows1252ToUtf8(std::string_view bytes);
// Back to Windows-1252 bytes; a character the code page lacks becomes '?'.
std::string Utf8ToWindows1252(std::string_view text);

// Device texts: each byte is one character U+0000..U+00FF, and back, each character
// becomes the low byte of its code.
std::string DeviceBytesToText(const std::uint8_t* bytes, std::size_t count);
std::string TextToDeviceBytes(std::string_view text);

// The part of a path after its last '/' or '\'.
std::string ExtractFileName(std::string_view path);
// A name that stays inside the folder it is joined to: not empty, no '/', '\' or NUL,
// not "." or "..".
bool IsPlainFileName(std::string_view name);

// A serial number as one plain file name: every byte other than a letter, digit, '-' or '_'
// becomes '_' (so no separator and no "." or ".." can come through); empty is "unknown".
std::string SafeSerialName(std::string_view Serial);

// Text from outside (a device's names, an index file's values) as it may be shown, logged or
// put in a file name: every control character (C0, DEL, C1) and every invisible or bidi
// format character (U+200B..U+200F, U+202A..U+202E, U+2066..U+2069) becomes '?', and a byte that is
// not UTF-8 stands for itself as DecodeUtf8 reads it, so the result is valid UTF-8 on one line.
std::string PrintableText(std::string_view text);

// Blanks and control characters (code <= 32) removed at both ends.
std::string Trim(std::string_view text);
std::string UpperCaseAscii(std::string_view text);
std::string LowerCaseAscii(std::string_view text);
// The text with its first character in upper case (ASCII): "controller" as a heading.
std::string UpperFirstAscii(std::string_view text);

// A folder's path without its trailing '/' ("/" stays as it is).
std::string WithoutTrailingSlash(std::string path);

}  // namespace digin
