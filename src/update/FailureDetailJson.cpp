/*
 * Turns a failure's detail into one line of JSON. Both overloads start from the same skeleton,
 * where every key but the text is null, and the structured one then fills in the keys its detail
 * has values for. Both serialise through one helper, so the form stays the same.
 */
#include "update/FailureDetailJson.h"

#include <nlohmann/json.hpp>

#include "driver/CommandFraming.h"

namespace digin {

namespace {

using TJson = nlohmann::ordered_json;

// A text from the module or a file, on one line.
std::string OneLine(std::string text) {
  // Each character is replaced by one space, so "a\r\nb" ends up with two spaces between the
  // letters.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

TJson Skeleton(const std::string& text) {
  return {{"text", text.empty() ? TJson(nullptr) : TJson(OneLine(text))},
          {"command", nullptr},
          {"mismatch", nullptr},
          {"file", nullptr},
          {"line", nullptr},
          {"reason", nullptr}};
}

std::string Dumped(const TJson& json) {
  // The replace handler puts U+FFFD in place of invalid UTF-8, on which the default handler would
  // throw.
  return json.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

}  // namespace

std::string FailureDetailJsonText(const TFailureDetail& d) {
  TJson json = Skeleton(FailureDetailText(d));
  if (d.Command) {
    const TFailedCommand& c = *d.Command;
    json["command"] = {{"name", CommandName(c.Code)},
                       {"code", unsigned(c.Code)},
                       {"sub_command", c.SubCommand ? TJson(unsigned(*c.SubCommand)) : nullptr},
                       {"address", c.Address ? TJson(HexText(*c.Address, 6)) : nullptr},
                       {"result", OneLine(c.ResultStr)}};
  }
  if (d.MismatchAddress) {
    json["mismatch"] = {{"address", HexText(*d.MismatchAddress, 6)},
                        {"module", HexText(d.ModuleByte, 2)},
                        {"image", HexText(d.ImageByte, 2)}};
  }
  if (!d.File.empty()) json["file"] = d.File;
  if (d.Line != 0) json["line"] = d.Line;
  if (!d.Reason.empty()) json["reason"] = OneLine(d.Reason);
  return Dumped(json);
}

std::string FailureDetailJsonText(const std::string& text) {
  return Dumped(Skeleton(text));
}

}  // namespace digin
