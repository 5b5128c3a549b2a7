// The failure code of the last update step, its words, and the run's result text.
#pragma once

#include <cstdint>
#include <string>

namespace digin {

enum TUpdateResult : std::uint8_t {
  ufNoFailure,
  ufBootloaderSwitch,
  ufDownload,
  ufErase,
  ufProgram,
  ufVerify,
  ufSignApp,
  ufWriteVersion,
  ufEraseVersion,
  ufPwmdacPrepare,
};

inline constexpr std::size_t kMaxResultTextChars = 255;

// The word of a failure code into Text; ufPwmdacPrepare has none and leaves Text as it was.
void UpdateResultText(TUpdateResult Result, std::string& Text);
// The word of a failure code; empty for ufPwmdacPrepare.
std::string UpdateResultText(TUpdateResult Result);
// Appends one line (joined by a CR) to the result text, which keeps its first 255 characters.
void AppendResultText(std::string& ResultText, const std::string& Line);

}  // namespace digin
