/*
 * Turns the C library's locale data into date and time patterns and separators, and renders time
 * points with them. PatternFromStrftime translates strftime formats into pattern letters while
 * FormatSettingsOfLocale collects the results; FormatDateTime later walks such a pattern and puts
 * the separators back in. CurrentFormatSettings picks the settings, either an override or the
 * environment's, from one process-wide state shared by all threads. The override is guarded by a
 * mutex, the environment's settings by a once flag. Month and day names are English whatever the
 * locale.
 */
#include "platform/Locale.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <ctime>
#include <memory>
#include <mutex>

namespace digin {

namespace {

// Never destroyed: the program-wide log writes its "Log closed" line from its own destructor
// at exit, when statics of this unit may already be gone.
struct TLocaleState {
  // Guards Override only; Environment relies on EnvironmentOnce instead.
  std::mutex OverrideMutex;
  std::optional<TFormatSettings> Override;
  std::once_flag EnvironmentOnce;
  // Written once inside call_once and only read afterwards, so readers need no lock.
  TFormatSettings Environment;
};

// The static is only a pointer, set up thread-safely on first use; release() gives up ownership,
// so no destructor runs for the state at exit.
TLocaleState& State() {
  static TLocaleState* const state = std::make_unique<TLocaleState>().release();
  return *state;
}

// Indexed by DayOfWeek, so Sunday has to come first.
constexpr std::array<const char*, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Fills with zeros on the left but never cuts: 7 at width 2 gives "07", 123 at width 2 stays
// "123".
std::string Padded(int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width)
    digits.insert(0, static_cast<std::size_t>(width - static_cast<int>(digits.size())), '0');
  return digits;
}

// Only `text` is folded, so `word` must be given in lower case. `pos` must not exceed text.size(),
// or the unsigned subtraction wraps.
bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = text[pos + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

// For example "%d.%m.%Y" gives "dd/MM/yyyy" with separator ".": the first '.' fixes the separator,
// and each later '.' becomes `sepLetter` too. Other punctuation stays literal.
std::string PatternFromStrftime(std::string_view fmt, char sepLetter, std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (c != '%' || i + 1 >= fmt.size()) {
      // ASCII punctuation between fields is the locale's separator. Anything else is
      // literal: letters and the pattern's own special characters quoted, bytes of non-ASCII
      // characters (年, 시, ...) as they are, so no separator is ever part of a character.
      const auto u = static_cast<unsigned char>(c);
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      const bool isSep =
          u > ' ' && u < 0x7F && !letter && !(c >= '0' && c <= '9') && c != '\'' && c != '"';
      if (isSep && separator.empty()) separator = std::string(1, c);
      if (isSep && separator == std::string(1, c)) {
        // A '/' or ':' that is not the separator is quoted below, since FormatDateTime would
        // otherwise replace it with the locale's separator. Letters are quoted so that they are
        // not read as fields: "%Hh" becomes HH"h".
        out += sepLetter;
      } else if (letter || c == '/' || c == ':' || c == '\'') {
        out += '"';
        out += c;
        out += '"';
      } else if (c == '"') {
        // A double quote cannot stand inside double quotes, so it is wrapped in single ones.
        out += "'\"'";
      } else {
        out += c;
      }
      continue;
    }
    char conversion = fmt[++i];
    bool unpadded = false;  // "%-d": the number without leading zero
    // Skips modifiers and flags to reach the real conversion letter, as in "%Ey" or "%-d". The
    // bound on `i` keeps a format that ends in a modifier from being read past its end.
    while ((conversion == 'E' || conversion == 'O' || conversion == '-' || conversion == '_' ||
            conversion == '0') &&
           i + 1 < fmt.size()) {
      unpadded = unpadded || conversion == '-';
      conversion = fmt[++i];
    }
    std::string sep;
    switch (conversion) {
      case 'd':
        out += unpadded ? "d" : "dd";
        break;
      // strftime pads %e, %k and %l with a blank; the patterns have no such form, so these become
      // unpadded fields.
      case 'e':
        out += "d";
        break;
      case 'm':
        out += unpadded ? "M" : "MM";
        break;
      case 'b':
      case 'h':
        out += "MMM";
        break;
      case 'B':
        out += "MMMM";
        break;
      case 'y':
        out += "yy";
        break;
      case 'Y':
      case 'C':
        out += "yyyy";
        break;
      case 'a':
        out += "ddd";
        break;
      case 'A':
        out += "dddd";
        break;
      case 'H':
        out += unpadded ? "H" : "HH";
        break;
      case 'k':
        out += "H";
        break;
      case 'I':
        out += unpadded ? "h" : "hh";
        break;
      case 'l':
        out += "h";
        break;
      case 'M':
        // Minutes are written as 'n', because FormatDateTime takes 'm' for the month unless an
        // hour came before it.
        out += unpadded ? "n" : "nn";
        break;
      case 'S':
        out += unpadded ? "s" : "ss";
        break;
      case 'p':
      case 'P':
        out += "tt";
        break;
      case 'T':
        // Composite conversions are expanded by recursion, one level deep. `separator` is passed
        // on, so a ':' found inside "%T" counts as the first one met for the whole format.
        out += PatternFromStrftime("%H:%M:%S", sepLetter, separator);
        break;
      case 'R':
        out += PatternFromStrftime("%H:%M", sepLetter, separator);
        break;
      case 'r':
        out += PatternFromStrftime("%I:%M:%S %p", sepLetter, separator);
        break;
      case 'D':
        out += PatternFromStrftime("%m/%d/%y", sepLetter, separator);
        break;
      case 'F':
        out += PatternFromStrftime("%Y-%m-%d", sepLetter, separator);
        break;
      case '%':
        out += '%';
        break;
      default:
        break;  // zones and other fields have no place in a log stamp
    }
  }
  // A zone dropped at either end ("%Z %I:%M:%S %p") would leave its blank behind.
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

TFormatSettings FormatSettingsOfLocale(const char* name) {
  TFormatSettings settings;
  locale_t loc = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr))
    loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // With no locale object at all, the defaults of TFormatSettings stand.
  if (loc == static_cast<locale_t>(nullptr)) return settings;
  std::string dateSep, timeSep;
  settings.ShortDateFormat = PatternFromStrftime(nl_langinfo_l(D_FMT, loc), '/', dateSep);
  settings.LongTimeFormat = PatternFromStrftime(nl_langinfo_l(T_FMT, loc), ':', timeSep);
  // A format without ASCII punctuation leaves the separator empty, hence the fallback.
  settings.DateSeparator = dateSep.empty() ? "/" : dateSep;
  settings.TimeSeparator = timeSep.empty() ? ":" : timeSep;
  const std::string radix = nl_langinfo_l(RADIXCHAR, loc);
  settings.DecimalSeparator = radix.empty() ? "." : radix;
  const std::string am = nl_langinfo_l(AM_STR, loc), pm = nl_langinfo_l(PM_STR, loc);
  // Locales with a 24-hour clock often have empty designators; the defaults "AM" and "PM" are then
  // kept.
  if (!am.empty()) settings.TimeAMString = am;
  if (!pm.empty()) settings.TimePMString = pm;
  // The strings from nl_langinfo_l belong to `loc`, so they must have been copied or translated
  // before this call.
  freelocale(loc);
  return settings;
}

// Returns a copy, so a caller's settings do not change when the override does. The lock is
// released before the locale is read, and later changes to the environment variables go unnoticed.
TFormatSettings CurrentFormatSettings() {
  TLocaleState& state = State();
  {
    std::lock_guard lock(state.OverrideMutex);
    if (state.Override) return *state.Override;
  }
  std::call_once(state.EnvironmentOnce,
                 [&state] { state.Environment = FormatSettingsOfLocale(""); });
  return state.Environment;
}

// An empty optional removes the override and brings the environment's settings back.
void SetFormatSettingsOverride(std::optional<TFormatSettings> settings) {
  TLocaleState& state = State();
  std::lock_guard lock(state.OverrideMutex);
  state.Override = std::move(settings);
}

// Saving the old override and setting the new one happen under one lock, so no other change can
// slip in between and be lost.
TScopedFormatSettings::TScopedFormatSettings(TFormatSettings settings) {
  TLocaleState& state = State();
  std::lock_guard lock(state.OverrideMutex);
  FPrevious = state.Override;
  state.Override = std::move(settings);
}

// Puts back what the constructor saved, even if the override was changed meanwhile; nested objects
// must therefore end in reverse order. The mutex is not recursive and is taken inside the call, so
// it must not be held here.
TScopedFormatSettings::~TScopedFormatSettings() {
  SetFormatSettingsOverride(FPrevious);
}

TLocalDateTime ToLocalDateTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  long msec = static_cast<long>(ms % 1000);
  // Division truncates toward zero, so times before 1970 leave a negative remainder: -1 ms gives 0
  // s and -1 ms, corrected to -1 s and 999 ms.
  if (msec < 0) msec += 1000, --seconds;
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
          tm.tm_hour,        tm.tm_min,     tm.tm_sec,  static_cast<int>(msec)};
}

TLocalDateTime LocalNow() {
  return ToLocalDateTime(std::chrono::system_clock::now());
}

std::string FormatDateTime(std::string_view pattern, const TLocalDateTime& when,
                           const TFormatSettings& settings) {
  // Found out before rendering, because the designator usually follows the hour that depends on
  // it.
  const bool twelveHour = [&] {
    for (std::size_t i = 0; i < pattern.size(); ++i)
      if (StartsWithNoCase(pattern, i, "ampm") || StartsWithNoCase(pattern, i, "am/pm") ||
          pattern.substr(i, 2) == "tt")
        return true;
    return false;
  }();
  std::string out;
  // Separators and literals leave this flag alone, so in "HH:mm" the 'm' still means minutes; the
  // other date and time fields clear it.
  bool afterHour = false;  // an 'm' right after an hour field means minutes
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    // Runs compare exact characters, so a change of case starts a new field.
    std::size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (c == '\'' || c == '"') {
      // A literal without its closing quote extends to the end of the pattern.
      const std::size_t end = pattern.find(c, i + 1);
      out += pattern.substr(i + 1, (end == std::string_view::npos ? pattern.size() : end) - i - 1);
      i = end == std::string_view::npos ? pattern.size() : end + 1;
      continue;
    }
    if (StartsWithNoCase(pattern, i, "am/pm") || StartsWithNoCase(pattern, i, "ampm")) {
      out += when.Hour < 12 ? settings.TimeAMString : settings.TimePMString;
      i += StartsWithNoCase(pattern, i, "ampm") ? 4 : 5;
      continue;
    }
    // A single 't' is no designator and is copied as text by the default case.
    if (c == 't' && run >= 2) {
      out += when.Hour < 12 ? settings.TimeAMString : settings.TimePMString;
      i += run;
      continue;
    }
    switch (lower) {
      case 'y':
        out += run <= 2 ? Padded(when.Year % 100, 2) : Padded(when.Year, 4);
        afterHour = false;
        break;
      case 'm':
        if (afterHour && run <= 2) {
          out += Padded(when.Minute, static_cast<int>(run));
        } else if (run <= 2) {
          out += Padded(when.Month, static_cast<int>(run));
        } else {
          out += run == 3 ? kShortMonths[when.Month - 1] : kLongMonths[when.Month - 1];
        }
        afterHour = false;
        break;
      case 'n':
        out += Padded(when.Minute, run >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'd':
        if (run <= 2) {
          out += Padded(when.Day, static_cast<int>(run));
        } else {
          out += run == 3 ? kShortDays[when.DayOfWeek] : kLongDays[when.DayOfWeek];
        }
        afterHour = false;
        break;
      case 'h': {
        int hour = when.Hour;
        // Only a lower-case 'h' follows the 12-hour clock, where hour 0 shows as 12 and 13 as 1;
        // 'H' keeps 24 hours.
        if (c == 'h' && twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
        out += Padded(hour, run >= 2 ? 2 : 1);
        afterHour = true;
        break;
      }
      case 's':
        out += Padded(when.Second, run >= 2 ? 2 : 1);
        afterHour = false;
        break;
      case 'z':
        // Below three letters the number is unpadded: 7 ms is "7" for z and "007" for zzz.
        out += Padded(when.Millisecond, run >= 3 ? 3 : 1);
        afterHour = false;
        break;
      case '/':
        for (std::size_t k = 0; k < run; ++k) out += settings.DateSeparator;
        break;
      case ':':
        for (std::size_t k = 0; k < run; ++k) out += settings.TimeSeparator;
        break;
      default:
        // Bytes of non-ASCII characters also end up here and pass through unchanged.
        out.append(run, c);
        break;
    }
    i += run;
  }
  return out;
}

}  // namespace digin
