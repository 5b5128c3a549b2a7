// The one JSON object digin-cli writes with --json: the schema's version, the command, how it
// ended and the verb's own keys, each always there (null where the run did not tell it), and
// text without control characters, so a script reads every result the same way.
#pragma once

#include <string>

#include "CliSession.h"
#include "ExitCodes.h"

namespace digin::cli {

inline constexpr int kJsonSchema = 1;

// Command: the verb as typed ("update"; empty when none was read, null in the result). A
// verb's keys it did not set are null. A result that cannot be written is said as JSON, and
// `code` becomes Failed.
std::string JsonResultText(const std::string& command, bool all, TExitCode& code,
                           const TJson& verbResult, TJson messages);
// Line breaks become spaces, every other control character (C0, DEL, C1) a '?'.
std::string WithoutControlCharacters(const std::string& text);

}  // namespace digin::cli
