// Version texts as the device reports them (one byte a character) and as index files hold
// them, file name prefixes, and firmware file names, through the version record.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "firmware/DeviceVersion.h"
#include "platform/Text.h"

using namespace digin;

namespace {

void CheckRecord(const TVersionInfo& info) {
  const std::string version = info.VersionStr();
  FuzzCheck(CharCount(version) <= 15, "VersionStr at most 15 characters");
  FuzzCheck(version.empty() || version[0] == info.DeviceType(), "VersionStr starts with type");
  FuzzCheck(IsTypeLetter(info.DeviceType()) || info.DeviceType() == kNoVersionLetter,
            "type letter or '?'");
  FuzzCheck(info.ValidVersion() == (info.DeviceType() != kNoVersionLetter),
            "valid exactly with a letter");
  FuzzCheck(CharCount(info.Special()) <= 4, "special at most 4 characters");
  FuzzCheck(info.Special().find('\0') == std::string::npos, "special cut at NUL");
  const std::string full = info.FullFilename();
  FuzzCheck(CharCount(full) <= 31, "FullFilename at most 31 characters");
  FuzzCheck(full.empty() || !version.empty(), "no file name without a version");
}

// Firmware files named by the input live here for one call each.
const std::filesystem::path& Folder() {
  static const struct TFolder {
    std::filesystem::path Path;
    TFolder()
        : Path(std::filesystem::temp_directory_path() /
               ("digin-fuzz-version-" + std::to_string(::getpid()))) {
      std::filesystem::create_directories(Path);
    }
    ~TFolder() {
      std::error_code ec;
      std::filesystem::remove_all(Path, ec);
    }
  } folder;
  return folder.Path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  const std::uint8_t mode = input.Byte() % 4;
  const std::string_view text = input.Rest();
  TVersionInfo info;
  switch (mode) {
    case 0:  // an index file's "Version" value
      FuzzCheck(info.SetVersion(text), "SetVersion is always true");
      break;
    case 1: {  // a version field read from the device, up to its first 0x00 or 0xFF
      const std::size_t end = std::min(text.find('\0'), text.find('\xFF'));
      const std::string_view field = text.substr(0, end);
      FuzzCheck(info.SetVersion(DeviceBytesToText(
                    reinterpret_cast<const std::uint8_t*>(field.data()), field.size())),
                "SetVersion is always true");
      break;
    }
    case 2:  // a version, then a file name prefix
      info.SetVersion(input.Field());
      info.SetFilenamePrefix(input.Rest());
      FuzzCheck(info.FilenamePrefix().find_first_of("/\\") == std::string::npos,
                "prefix without folders");
      break;
    case 3: {  // the name of a firmware file that exists
      std::string name(text.substr(0, 200));
      for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
      if (name.empty() || name == "." || name == "..") break;
      const std::filesystem::path path = Folder() / name;
      std::ofstream(path).close();
      const char letter = info.SetVersionByFilename(path.string());
      std::filesystem::remove(path);
      FuzzCheck(letter == info.DeviceType(), "the result is the type letter");
      break;
    }
  }
  CheckRecord(info);
  TVersionInfo copy;
  copy.CopyObjFrom(info);
  FuzzCheck(copy.VersionStr() == info.VersionStr() && copy.FullFilename() == info.FullFilename(),
            "a copy reads the same");
  return 0;
}
