/*
 * Converts decimal numbers between text and double under the current locale's decimal separator.
 * Parsing turns "," and "." into that separator, checks the syntax by hand while building a copy
 * that uses '.', and leaves the arithmetic to std::from_chars. Writing goes the other way:
 * std::to_chars first, then the separator is swapped in.
 */
#include "database/VersionNumber.h"

#include <charconv>
#include <system_error>

#include "platform/Locale.h"
#include "platform/Text.h"

namespace digin {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

double StrToVersionNumber(std::string_view text) {
  const std::string separator = CurrentFormatSettings().DecimalSeparator;
  if (text.empty() || separator.empty()) return 0;
  // Every "," and "." stands for the locale's separator; the number is then read as the
  // locale reads it: sign, digits, at most one separator, an optional exponent.
  std::string local;
  for (char c : Trim(text)) {
    if (c == ',' || c == '.')
      local += separator;
    else
      local += c;
  }
  std::string plain;  // the same number with '.' for from_chars
  std::size_t i = 0;
  if (i < local.size() && (local[i] == '+' || local[i] == '-')) {
    // from_chars takes a leading minus but no plus, so '+' is skipped without being copied.
    if (local[i] == '-') plain += '-';
    ++i;
  }
  bool digits = false;
  while (i < local.size() && IsDigit(local[i])) plain += local[i++], digits = true;
  // One separator at most is consumed: "1.2.3" stops at the second and the length check below
  // returns 0. Digits may be missing on one side, so ".5" and "5." pass while "." alone gives 0.
  if (local.compare(i, separator.size(), separator) == 0) {
    i += separator.size();
    plain += '.';
    while (i < local.size() && IsDigit(local[i])) plain += local[i++], digits = true;
  }
  if (!digits) return 0;
  if (i < local.size() && (local[i] == 'e' || local[i] == 'E')) {
    plain += local[i++];
    if (i < local.size() && (local[i] == '+' || local[i] == '-')) plain += local[i++];
    if (i == local.size() || !IsDigit(local[i])) return 0;
    while (i < local.size() && IsDigit(local[i])) plain += local[i++];
  }
  if (i != local.size()) return 0;
  double value = 0;
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // 1e999 passes the syntax checks but is out of range for a double, so it ends here as 0.
  if (ec != std::errc() || end != plain.data() + plain.size()) return 0;
  return value;
}

std::string VersionNumberToStr(double value) {
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  if (ec != std::errc()) return "0";
  // to_chars writes no terminating zero, so the text is cut at end.
  std::string text(buffer, end);
  const std::string separator = CurrentFormatSettings().DecimalSeparator;
  if (const auto dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, separator);
  return text;
}

}  // namespace digin
