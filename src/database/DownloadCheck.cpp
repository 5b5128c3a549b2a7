/*
 * Decides whether a downloaded body can stand for the item asked for, and words the reason when it
 * cannot. DownloadRefusal first makes the tests that suit every kind (empty, length, gzip, HTML),
 * then the one for the item's kind: an index or image is read again in full, a PDF is judged by
 * the bytes already read. An empty string means accepted; other text is the reason, which
 * DownloadRefusal wraps into its message. No state is kept between calls.
 */
#include "database/DownloadCheck.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "database/IndexSections.h"
#include "firmware/HexRecordWalk.h"
#include "platform/IniFile.h"

namespace digin {

namespace {

// Enough of a body's start to tell a page or an archive from what was asked for.
constexpr std::size_t kSniffBytes = 512;
constexpr std::string_view kPdfMagic = "%PDF-";

// A file shorter than kSniffBytes gives just the bytes it has. One that cannot be opened gives an
// empty text, which matches none of the byte tests.
std::string Head(const std::string& file) {
  std::string text(kSniffBytes, '\0');
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return {};
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  return text;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF, which bytes from 0x80 up can be as plain char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool IsGzip(std::string_view head) {
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1F &&
         static_cast<unsigned char>(head[1]) == 0x8B;
}

// A portal's or an error page's markup, by its type or its first bytes.
bool IsHtml(std::string_view head, const std::string& contentType) {
  // An exact match: it counts on THttpsClient having cut off parameters such as a charset. A type
  // spelled otherwise leaves the decision to the bytes.
  if (contentType == "text/html" || contentType == "application/xhtml+xml") return true;
  const std::string text = Lower(head);
  // The argument is a set of characters, not a sequence: blanks and the bytes of a UTF-8 byte
  // order mark are skipped in whatever order they come.
  const std::size_t start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (start == std::string::npos || text[start] != '<') return false;
  for (const char* tag : {"<!doctype html", "<html", "<head", "<body", "<?xml", "<!--"})
    if (text.compare(start, std::string_view(tag).size(), tag) == 0) return true;
  // Markup that starts with another tag counts only if "<html" follows within the sniffed bytes.
  return text.find("<html") != std::string::npos;
}

std::string ItemText(const TDownloadedItem& item) {
  switch (item.Kind) {
    case TDownloadKind::Index:
      return "the index";
    case TDownloadKind::Image:
      return "the image \"" + item.Name + "\"";
    case TDownloadKind::HelpDocument:
      return "the help document";
  }
  return item.Name;
}

std::string TypeText(const std::string& contentType) {
  return contentType.empty() ? "no Content-Type" : contentType;
}

}  // namespace

std::string IndexFileProblem(const std::string& file, long long maxIndexBytes) {
  TIniFile ini(file);
  if (!ini.Load(false, static_cast<std::size_t>(maxIndexBytes))) return ini.Error();
  const std::string text = ini.Text();
  std::size_t lineNumber = 0;
  // The last piece sets `at` to size + 1, which ends the loop. "a=1\n" has 4 bytes: the first pass
  // leaves `at` at 4, the second sees an empty line and leaves 5.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    ++lineNumber;
    // One CR of a CRLF ending goes before the control character test, which would refuse it; a CR
    // elsewhere in the line is still refused.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (const char c : line)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
        return "line " + std::to_string(lineNumber) + " holds a control character";
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == ';' || line[first] == '#') continue;
    const std::string_view rest = line.substr(first);
    if (rest.front() == '[' && rest.find(']') != std::string_view::npos) continue;
    // The key needs at least one character, so "=5" is refused. A line such as "[a=b", with no
    // closing bracket, passes here as a key.
    if (const std::size_t equals = rest.find('='); equals != std::string_view::npos && equals > 0)
      continue;
    return "line " + std::to_string(lineNumber) + " is neither a section nor a key";
  }
  // One known section with a version key is enough; the others may be absent.
  for (const TIndexSection& section : kIndexSections)
    if (ini.ValueExists(section.Name, kVersionKey)) return {};
  return "it names no version in any firmware section";
}

std::string HexImageProblem(const std::string& file) {
  THexRecordWalk walk;
  if (!walk.Open(file)) return "it cannot be opened";
  std::size_t records = 0;
  THexRecord record;
  while (walk.Next(record)) {
    if (!record.ChecksumOk)
      return "line " + std::to_string(record.LineNumber) +
             ": damaged record (wrong checksum, cut short or too long)";
    ++records;
  }
  // Next returns false after a failed read too, so this is asked before the count: a failure at
  // the start would otherwise be reported as a file without records.
  if (walk.ReadFailed()) return "it could not be read to its end";
  if (records == 0) return "it holds no Intel HEX record";
  return {};
}

std::string DownloadRefusal(const TDownloadedItem& item, long long maxIndexBytes) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(item.File, ec);
  // A file whose size cannot be read counts as 0 bytes and is refused as an empty body.
  const long long received = ec ? 0 : static_cast<long long>(size);
  const std::string head = Head(item.File);
  const std::string type = TypeText(item.ContentType);
  const auto refused = [&](const std::string& what, const std::string& extra = "") {
    return "the update server answered with " + what + " (" + type + ", " +
           std::to_string(received) + " bytes" + extra + ") instead of " + ItemText(item);
  };
  if (received == 0) return refused("an empty body");
  if (item.Announced >= 0 && received != item.Announced)
    return refused("a body of another length than announced",
                   ", its HEAD reply announced " + std::to_string(item.Announced));
  if (IsGzip(head)) return refused("a gzip body");
  if (IsHtml(head, item.ContentType)) return refused("an HTML page");
  switch (item.Kind) {
    case TDownloadKind::Index:
      if (const std::string problem = IndexFileProblem(item.File, maxIndexBytes); !problem.empty())
        return refused("a file that is not a firmware index", ": " + problem);
      break;
    case TDownloadKind::Image:
      if (const std::string problem = HexImageProblem(item.File); !problem.empty())
        return refused("a file that is not an Intel HEX image", ": " + problem);
      break;
    case TDownloadKind::HelpDocument:
      // The magic must stand at the very first byte; the Content-Type is not asked for a PDF.
      if (!head.starts_with(kPdfMagic)) return refused("a file that is not a PDF document");
      break;
  }
  return {};
}

}  // namespace digin
