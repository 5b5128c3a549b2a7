#include "ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Text.h"

namespace digin::cli {

namespace {

constexpr std::size_t kNameColumn = 18;  // the longest processor name and a space
constexpr std::size_t kBarMost = 24;
constexpr std::size_t kBarLeast = 10;  // narrower, a bar tells nothing the percent does not
constexpr std::size_t kLogLeast = 10;  // less of a log line is noise
constexpr std::size_t kNameLeast = 4;
constexpr const char* kGap = "  ";

enum class TStepText { Long, Short, None };

// What a line keeps, richest first: the first that fits is drawn.
struct TLayout {
  bool Padded;  // the name in its column, so that the figures of successive phases line up
  bool Bar;
  TStepText Step;
};
constexpr TLayout kLayouts[] = {
    {true, true, TStepText::Long},   {false, true, TStepText::Long},
    {false, false, TStepText::Long}, {false, false, TStepText::Short},
    {false, false, TStepText::None},
};

std::string Duration(double seconds) {
  char text[32];
  const long whole = std::lround(std::max(seconds, 0.0));
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

// "45%  523 lines/s  0:12 left": the part that always shows.
std::string Figures(const TProgressLineParts& parts) {
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(parts.Fraction * 100));
  std::string text = percent;
  // No rate before there is one to tell: "0 lines/s" would be a rate the bar never had.
  if (parts.Rate > 0) text += kGap + RateText(parts.Rate, parts.Unit);
  if (parts.SecondsLeft >= 0) text += kGap + Duration(parts.SecondsLeft) + " left";
  return text;
}

// "step 4 of 14: verify", or short "4/14 verify"; a step without a count (a download) is its
// phase alone.
std::string StepText(const TProgressLineParts& parts, TStepText form) {
  if (form == TStepText::None) return {};
  if (parts.Steps == 0) return parts.Phase;
  const std::string n = std::to_string(parts.Step);
  const std::string of = std::to_string(parts.Steps);
  if (form == TStepText::Short)
    return n + "/" + of + (parts.Phase.empty() ? "" : " " + parts.Phase);
  return "step " + n + " of " + of + (parts.Phase.empty() ? "" : ": " + parts.Phase);
}

std::string Bar(double fraction, std::size_t width) {
  const auto filled =
      static_cast<std::size_t>(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(width));
  return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

// The name within `room` characters: a processor's keeps its start ("PWM DAC cont."), a file's
// its end, where the version is ("..D001.00.002.hex").
std::string CutName(const TProgressLineParts& parts, std::size_t room) {
  const std::u32string name = DecodeUtf8(parts.Name);
  if (name.size() <= room) return parts.Name;
  if (parts.NameIsFile) return ".." + EncodeUtf8(name.substr(name.size() - (room - 2)));
  return EncodeUtf8(name.substr(0, room - 1)) + ".";
}

std::string Joined(const std::string& first, const std::string& second) {
  return second.empty() ? first : first + kGap + second;
}

}  // namespace

std::string RateText(double perSecond, TProgressUnit unit) {
  char text[48];
  if (unit == TProgressUnit::Bytes) {
    const bool mega = perSecond >= 1e6;
    std::snprintf(text, sizeof text, "%.1f %s", perSecond / (mega ? 1e6 : 1e3),
                  mega ? "MB/s" : "kB/s");
  } else {
    std::snprintf(text, sizeof text, "%.0f %s/s", perSecond, UnitName(unit));
  }
  return text;
}

std::string TerminalProgressLine(const TProgressLineParts& parts, std::size_t columns) {
  const std::size_t limit = std::max<std::size_t>(columns, 2) - 1;
  const bool summary = !parts.Took.empty();
  const std::string figures = Figures(parts);
  // The bar is sized for the figures at their widest, so that it keeps its width while a
  // rate and a time left come and go.
  const std::size_t widest =
      CharCount("100%" + std::string(kGap) + RateText(99999, parts.Unit) + kGap + "99:59 left");
  const std::size_t spare = widest - std::min(widest, CharCount(figures));
  for (const TLayout& layout : kLayouts) {
    const bool bar = layout.Bar && !summary;
    std::string head = parts.Name;
    head.resize(std::max(head.size() + 1, layout.Padded ? kNameColumn : 0), ' ');
    const std::string tail = Joined(figures, StepText(parts, layout.Step)) + parts.Took;
    const std::size_t fixed = CharCount(head) + CharCount(tail);
    std::string line;
    if (bar) {
      if (fixed + spare + kBarLeast + 3 > limit) continue;  // "[", "]" and a space
      line = head + Bar(parts.Fraction, std::min(kBarMost, limit - fixed - spare - 3)) + " " + tail;
    } else {
      if (fixed > limit) continue;
      line = head + tail;
    }
    const std::size_t length = CharCount(line);
    // The log line only beside everything else: it is the first part to go.
    if (!summary && layout.Step == TStepText::Long && !parts.LogLine.empty() &&
        length + 2 + kLogLeast <= limit)
      line += kGap + LeftChars(parts.LogLine, limit - length - 2);
    return line;
  }
  // Not even the name whole beside the figures: the name cut, or the figures alone.
  const std::string last = figures + parts.Took;
  const std::size_t lastLength = CharCount(last);
  if (lastLength + 1 + kNameLeast <= limit)
    return CutName(parts, limit - lastLength - 1) + " " + last;
  return LeftChars(last, limit);
}

std::string PlainProgressLine(const TProgressLineParts& parts) {
  std::string line = parts.Name;
  line.resize(std::max(line.size() + 1, kNameColumn), ' ');
  return line + Joined(Figures(parts), StepText(parts, TStepText::Long)) + parts.Took;
}

}  // namespace digin::cli
