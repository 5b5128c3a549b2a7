// Opening an index file, for the database's readers and writers: never one larger than an
// index may be (TDatabaseSettings::MaxIndexBytes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Diagnostics.h"
#include "platform/IniFile.h"

namespace digin {

// False without a word when the file is not there; false with a diagnostic when it cannot be
// read or has more than `maxBytes`.
inline bool LoadExistingIndexFile(TIniFile& ini, const std::string& FileName, long long maxBytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FileName, ec)) return false;
  // Said here with what to do; the load refuses it too, should it grow meanwhile.
  if (const auto size = std::filesystem::file_size(FileName, ec);
      !ec && size > static_cast<std::uintmax_t>(maxBytes)) {
    ReportDiagnostic("Not read: the firmware index \"" + FileName + "\" has " +
                     std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
                     " an index may have (a real one has about 1 KiB); remove it, and the next "
                     "check makes a new one");
    return false;
  }
  if (!ini.Load(false, static_cast<std::size_t>(maxBytes))) {
    ReportDiagnostic(ini.Error());
    return false;
  }
  return true;
}

// For an edit: a missing file reads as empty; false (the reason in ini.Error()) when it
// cannot be read or has more than `maxBytes`.
inline bool LoadIndexFileForEdit(TIniFile& ini, long long maxBytes) {
  return ini.Load(true, static_cast<std::size_t>(maxBytes));
}

}  // namespace digin
