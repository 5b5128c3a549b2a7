// Opening an index file that should exist, for the database's readers.
#pragma once

#include <filesystem>
#include <system_error>

#include "platform/Diagnostics.h"
#include "platform/IniFile.h"

namespace digin {

// False without a word when the file is not there; false with a diagnostic when it cannot be
// read.
inline bool LoadExistingIndexFile(TIniFile& ini, const std::string& FileName) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FileName, ec)) return false;
  if (!ini.Load(false)) {
    ReportDiagnostic(ini.Error());
    return false;
  }
  return true;
}

}  // namespace digin
