// Regional settings: the date/time patterns and the decimal separator of the process
// locale (LC_TIME, LC_NUMERIC), with an override that tests hand in instead of switching
// the process locale (which races with other threads).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace digin {

// Patterns use the usual date-time letters: d dd ddd dddd, M/m MM/mm (month, or minutes
// right after an hour), n nn (minutes), yy yyyy, h hh H HH, s ss, z zzz, tt or ampm
// (AM/PM designator), '/' and ':' for the locale's separators, '...' or "..." literals.
struct TFormatSettings {
  std::string ShortDateFormat = "MM/dd/yy";
  std::string LongTimeFormat = "HH:mm:ss";
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  std::string DecimalSeparator = ".";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
};

// The settings of a named locale ("" = the environment's), read without changing the
// process locale; the C locale's when the name is not installed.
TFormatSettings FormatSettingsOfLocale(const char* name);

// The settings in force: the override when one is set, else those of the environment's
// locale (read once).
TFormatSettings CurrentFormatSettings();
void SetFormatSettingsOverride(std::optional<TFormatSettings> settings);

// Sets an override for its lifetime (tests).
class TScopedFormatSettings {
 public:
  explicit TScopedFormatSettings(TFormatSettings settings);
  ~TScopedFormatSettings();
  TScopedFormatSettings(const TScopedFormatSettings&) = delete;
  TScopedFormatSettings& operator=(const TScopedFormatSettings&) = delete;

 private:
  std::optional<TFormatSettings> FPrevious;
};

struct TLocalDateTime {
  int Year = 1970, Month = 1, Day = 1, DayOfWeek = 4;  // DayOfWeek: 0 = Sunday
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

TLocalDateTime ToLocalDateTime(std::chrono::system_clock::time_point when);
TLocalDateTime LocalNow();

std::string FormatDateTime(std::string_view pattern, const TLocalDateTime& when,
                           const TFormatSettings& settings);

// strftime pattern (as nl_langinfo gives it) to our pattern letters; the first
// separator met is returned through `separator` and written as `sepLetter`.
std::string PatternFromStrftime(std::string_view fmt, char sepLetter, std::string& separator);

}  // namespace digin
