/*
 * Builds the text of the --json result so that its shape does not depend on how far a run came.
 * JsonResultText lays down the common keys, then the verb's keys as null from a table, and puts
 * what the verb really set on top. The whole is then scrubbed of control characters and written
 * out. An exception on the way yields a small error object instead, and the caller's exit code
 * changes with it.
 */
#include "JsonResult.h"

#include <exception>
#include <initializer_list>

namespace digin::cli {

namespace {

// A row is found by Command and All together, which is how the two results of update are kept
// apart. A key missing from its row is absent from the result whenever the verb did not set it.
struct TVerbKeys {
  const char* Command;
  bool All;  // update --all has a result of its own
  std::initializer_list<const char*> Keys;
};

// The keys each verb's result always has, beside those of every result.
const TVerbKeys kVerbKeys[] = {
    {"list", false, {"modules"}},
    {"status", false, {"module", "database", "update"}},
    {"update",
     false,
     {"module", "database", "update", "dry_run", "plan", "ran", "outcome", "failure", "result_text",
      "backup", "module_after", "update_after", "stopped"}},
    {"update", true, {"modules", "failed"}},
    {"verify", false, {"module", "database", "processors"}},
    {"export", false, {"module", "file", "message"}},
    {"import", false, {"module", "file", "message"}},
    {"sync", false, {"module", "synced"}},
    {"save-log", false, {"file"}},
    {"switch", false, {"module", "mode"}},
    {"restore",
     false,
     {"module", "backup", "passed_over", "warnings", "restored", "failure", "outcome",
      "module_after"}},
    {"backups", false, {"backups"}},
    {"history", false, {"file", "records", "skipped_lines"}},
    {"doctor", false, {"findings", "problems"}},
};

// Walks arrays and objects to any depth and rewrites the strings in place. Only values are
// cleaned; object keys stay as they are.
void Scrub(TJson& json) {
  if (json.is_string()) {
    json = WithoutControlCharacters(json.get<std::string>());
  } else if (json.is_structured()) {
    for (TJson& item : json) Scrub(item);
  }
}

std::string Dumped(const TJson& json) {
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // throw and lose the whole result.
  return json.dump(2, ' ', false, TJson::error_handler_t::replace) + "\n";
}

}  // namespace

std::string WithoutControlCharacters(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since a plain char may be negative for bytes from 0x80 up and would then pass for
    // a control character below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      // One space for a line break, also for CR LF.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else if (c < 0x20 || c == 0x7F) {
      out += '?';
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += '?';  // C1, U+0080-U+009F
      ++i;
    } else {
      // UTF-8 text passes byte by byte: C2 A0 is kept, while C2 85, a C1 control, has become one
      // '?' above.
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string JsonResultText(const std::string& command, bool all, TExitCode& code,
                           const TJson& verbResult, TJson messages) {
  try {
    TJson result;
    result["schema"] = kJsonSchema;
    result["command"] = command.empty() ? TJson(nullptr) : TJson(command);
    result["exit"] = ExitCodeName(code);
    result["exit_code"] = ExitStatus(code);
    result["error"] = nullptr;
    // Must come before the verb's own values are copied, or the nulls would wipe them. An empty or
    // unknown command matches no row and gets the common keys only.
    for (const TVerbKeys& verb : kVerbKeys)
      if (command == verb.Command && all == verb.All)
        for (const char* key : verb.Keys) result[key] = nullptr;
    // A verb's value replaces a common key of the same name, such as the null "error"; "messages"
    // is set afterwards and so always comes from the parameter.
    for (const auto& [key, value] : verbResult.items()) result[key] = value;
    result["messages"] = std::move(messages);
    Scrub(result);
    return Dumped(result);
  } catch (const std::exception& e) {
    // The code goes back through the reference, so the process can end with the same code the JSON
    // states.
    code = TExitCode::Failed;
    return Dumped({{"schema", kJsonSchema},
                   {"command", command.empty() ? TJson(nullptr) : TJson(command)},
                   {"exit", ExitCodeName(TExitCode::Failed)},
                   {"exit_code", ExitStatus(TExitCode::Failed)},
                   {"error", WithoutControlCharacters(
                                 std::string("the result could not be written: ") + e.what())},
                   {"messages", TJson::array()}});
  }
}

}  // namespace digin::cli
