/*
 * Paints verdict words with terminal colour codes and decides whether standard output should get
 * them. Coloured goes through the text once and tries kWords at each place where a word begins,
 * copying everything else unchanged. It does not ask StdoutTakesColour itself, so the caller has
 * to combine the two.
 */
#include "Colour.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace digin::cli {

namespace {

constexpr std::string_view kReset = "\033[0m";

struct TColouredWord {
  std::string_view Word;
  std::string_view Colour;
  bool AtLineStart;  // only as a line's first word ("ok" is a word of other texts too)
};

constexpr TColouredWord kWords[] = {
    {"FAILED", "\033[1;31m", false},
    {"PROBLEM", "\033[1;31m", false},
    {"ok", "\033[32m", true},
};

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool StdoutTakesColour() {
  if (::isatty(STDOUT_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || std::strcmp(term, "dumb") == 0) return false;
  const char* noColour = std::getenv("NO_COLOR");
  return noColour == nullptr || *noColour == '\0';
}

std::string Coloured(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const bool lineStart = at == 0 || text[at - 1] == '\n';
    const bool wordStart = at == 0 || !IsWordChar(text[at - 1]);
    bool matched = false;
    for (const TColouredWord& w : kWords) {
      if (!wordStart || (w.AtLineStart && !lineStart)) continue;
      if (text.compare(at, w.Word.size(), w.Word) != 0) continue;
      const std::size_t end = at + w.Word.size();
      // The match must end where the word ends: "okay" at a line's start and "FAILED_2" stay
      // plain, while "FAILED:" is coloured up to the colon.
      if (end < text.size() && IsWordChar(text[end])) continue;
      out.append(w.Colour).append(w.Word).append(kReset);
      at = end;
      matched = true;
      break;
    }
    if (!matched) out += text[at++];
  }
  return out;
}

}  // namespace digin::cli
