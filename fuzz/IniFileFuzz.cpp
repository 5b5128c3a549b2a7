// An index file as the update server sends it (BOMs, UTF-16, 8-bit text, any line ends):
// loaded, every line looked up, one value written and the file read back.
#include <string>

#include "FuzzSupport.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

using namespace digin;

namespace {

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Text that survives being written in the encoding and read back.
bool Representable(std::string_view text, TIniEncoding encoding) {
  if (!IsValidUtf8(text)) return false;
  TIniEncoding found;
  return DecodeIniText(EncodeIniText(text, encoding), found) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TFuzzFile file;
  TFuzzInput input(data, size);
  const std::string section(input.Field());
  const std::string key(input.Field());
  const std::string value(input.Field());
  const std::string_view bytes = input.Rest();

  file.Write(bytes);
  TIniFile ini(file.Path());
  FuzzCheck(ini.Load(false), "load");
  TIniEncoding encoding;
  const std::string decoded = DecodeIniText(bytes, encoding);
  FuzzCheck(encoding == ini.Encoding(), "the same encoding found");
  FuzzCheck(IsValidUtf8(decoded), "decoded text is UTF-8");
  FuzzCheck(ini.Text() == decoded, "the lines keep the whole text");
  const bool eightBit = encoding == TIniEncoding::Utf8 || encoding == TIniEncoding::Windows1252 ||
                        (encoding == TIniEncoding::Utf8Bom && IsValidUtf8(bytes.substr(3)));
  if (eightBit) FuzzCheck(EncodeIniText(decoded, encoding) == bytes, "8-bit text round-trips");

  // Every name in the file finds a value.
  ini.ReadInteger(section, key, 0);
  ini.SectionExists(section);

  if (!ini.WriteString(section, key, value)) return 0;
  FuzzCheck(ini.ValueExists(section, key), "a written key exists");
  const std::string read = ini.ReadString(section, key, "\x01missing");
  if (!HasLineBreak(value) && Trim(value) == value)
    FuzzCheck(read == value, "a value without line breaks reads back unchanged");
  FuzzCheck(!HasLineBreak(read), "a value read is one line");

  // Saved in the file's own encoding and loaded again.
  if (!Representable(section, encoding) || !Representable(key, encoding) ||
      !Representable(value, encoding))
    return 0;
  file.Write(EncodeIniText(ini.Text(), encoding));
  TIniFile again(file.Path());
  FuzzCheck(again.Load(false), "load again");
  // Windows-1252 text whose only stray bytes sat on the replaced line may now read as UTF-8.
  if (again.Encoding() != encoding) return 0;
  FuzzCheck(again.Text() == ini.Text(), "the saved text reads back");
  FuzzCheck(again.ReadString(section, key, "\x01missing") == read, "the value reads back");
  return 0;
}
