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
  ufBackup,       // the backup before the run could not be read or stored: nothing was erased
  ufImageCheck,   // a chosen image cannot be programmed as it stands: nothing was touched
  ufOtherModule,  // another module came back after a restart: the run ended before touching it
  ufSignature,    // a chosen image has no good signature by a trusted key: nothing was touched
  // The final version load shows a record the run wrote otherwise than it was written (the
  // module acknowledged the write but does not hold it): the next update offers it again.
  ufVersionNotApplied,
  // The final version load could not read a record the run wrote: it may well hold it.
  ufVersionUnread,
};

inline constexpr std::size_t kMaxResultTextChars = 255;

// The word of a failure code into Text. Every code has one: a failed PWM DAC preparation
// ends the board's part, and its result line must say why.
void UpdateResultText(TUpdateResult Result, std::string& Text);
// The word of a failure code.
std::string UpdateResultText(TUpdateResult Result);
// Appends one line (joined by a CR) to the result text, which keeps its first 255 characters.
void AppendResultText(std::string& ResultText, const std::string& Line);

}  // namespace digin
