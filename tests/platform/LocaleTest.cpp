/*
 * Checks the two halves of date and time formatting: FormatDateTime prints a moment by a pattern,
 * and PatternFromStrftime turns a strftime format into such a pattern. The converter puts a
 * placeholder letter where the locale's separator stood and hands the separator back on its own;
 * the formatter later replaces the placeholder from its settings. One test runs both in turn, and
 * the last covers settings taken from a locale and a scoped override.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Locale.h"

namespace digin {
namespace {

// Hour, minute and second have one digit and the milliseconds two, so missing zero padding shows
// in the results.
const TLocalDateTime kWhen{2018, 12, 14, 5, 9, 5, 7, 42};  // a Friday

struct PatternCase {
  std::string pattern, expected;
};

class FormatDateTimeTable : public ::testing::TestWithParam<PatternCase> {};

TEST_P(FormatDateTimeTable, Formats) {
  TFormatSettings settings;
  // Set here so that the results do not depend on the defaults; "." differs from the '/' in the
  // patterns, which makes the replacement visible.
  settings.DateSeparator = ".";
  settings.TimeSeparator = ":";
  EXPECT_EQ(FormatDateTime(GetParam().pattern, kWhen, settings), GetParam().expected);
}

// Case matters: MM is the month, and mm after the hour is minutes, as nn is. Text in single or
// double quotes is copied without its quotes.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatDateTimeTable,
    ::testing::Values(PatternCase{"dd-MM-yyyy HH:mm:ss", "14-12-2018 09:05:07"},
                      PatternCase{"dd-MM-yyyy HH:mm:ss,zzz", "14-12-2018 09:05:07,042"},
                      PatternCase{"d/M/yy h:n:s", "14.12.18 9:5:7"},  // '/' is the separator
                      PatternCase{"ddd dddd MMM MMMM", "Fri Friday Dec December"},
                      PatternCase{"hh:mm tt", "09:05 AM"},
                      PatternCase{"'at' HH\"h\"nn", "at 09h05"}));

TEST(FormatDateTime, TwelveHourClockAfterNoon) {
  TLocalDateTime afternoon = kWhen;
  // With an am/pm mark, 21 prints as 21 - 12 = 09 PM, and hour 0 as 12 AM rather than 0.
  afternoon.Hour = 21;
  EXPECT_EQ(FormatDateTime("hh:nn ampm", afternoon, {}), "09:05 PM");
  EXPECT_EQ(FormatDateTime("HH:nn", afternoon, {}), "21:05");
  afternoon.Hour = 0;
  EXPECT_EQ(FormatDateTime("h tt", afternoon, {}), "12 AM");
}

struct StrftimeCase {
  std::string fmt;
  char sepLetter;
  std::string pattern, separator;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of StrftimeCase; a case
// is then shown by its format.
void PrintTo(const StrftimeCase& c, std::ostream* out) {
  *out << c.fmt;
}

class PatternFromStrftimeTable : public ::testing::TestWithParam<StrftimeCase> {};

TEST_P(PatternFromStrftimeTable, Converts) {
  std::string separator;
  const StrftimeCase& c = GetParam();
  EXPECT_EQ(PatternFromStrftime(c.fmt, c.sepLetter, separator), c.pattern);
  EXPECT_EQ(separator, c.separator);
}

// "%d.%m.%Y" gives "dd/MM/yyyy" and "." apart from it. A literal h is quoted because it would
// otherwise read as an hour, and each kind of quote mark is wrapped in the other. %Z is dropped
// together with the space next to it.
INSTANTIATE_TEST_SUITE_P(Formats, PatternFromStrftimeTable,
                         ::testing::Values(StrftimeCase{"%m/%d/%y", '/', "MM/dd/yy", "/"},
                                           StrftimeCase{"%d.%m.%Y", '/', "dd/MM/yyyy", "."},
                                           StrftimeCase{"%F", '/', "yyyy/MM/dd", "-"},
                                           StrftimeCase{"%T", ':', "HH:nn:ss", ":"},
                                           StrftimeCase{"%r", ':', "hh:nn:ss tt", ":"},
                                           StrftimeCase{"%Hh%M", ':', "HH\"h\"nn", ""},
                                           // Formats as Debian's locales give them.
                                           StrftimeCase{"%-d/%-m/%y", '/', "d/M/yy", "/"},
                                           StrftimeCase{"%Z %I:%M:%S %p", ':', "hh:nn:ss tt", ":"},
                                           StrftimeCase{"%H:%M:%S %Z", ':', "HH:nn:ss", ":"},
                                           StrftimeCase{"%Y年%m月%d日", '/', "yyyy年MM月dd日", ""},
                                           StrftimeCase{"%Y년 %m월 %d일", '/', "yyyy년 MM월 dd일",
                                                        ""},
                                           StrftimeCase{"%H'%M\"", ':', "HH\"'\"nn'\"'", ""}));

// What the converted patterns print, separators included.
TEST(PatternFromStrftime, ConvertedPatternsFormatLikeTheLocale) {
  struct TCase {
    std::string fmt, expected;
  };
  const std::vector<TCase> cases = {
      {"%Y年%m月%d日 %H時%M分%S秒", "2018年12月14日 09時05分07秒"},
      {"%-d.%-m.%Y %-H.%M", "14.12.2018 9.05"},
      {"%H'%M\"", "09'05\""},
  };
  for (const auto& c : cases) {
    std::string separator;
    TFormatSettings settings;
    // Both separators are ".", so the second case prints its dots alike in the date and the time,
    // whichever placeholder stands there.
    settings.DateSeparator = settings.TimeSeparator = ".";
    const std::string pattern = PatternFromStrftime(c.fmt, '/', separator);
    EXPECT_EQ(FormatDateTime(pattern, kWhen, settings), c.expected) << c.fmt << " -> " << pattern;
  }
}

TEST(FormatSettings, CLocaleAndOverride) {
  const TFormatSettings c = FormatSettingsOfLocale("C");
  EXPECT_EQ(c.ShortDateFormat, "MM/dd/yy");
  EXPECT_EQ(c.LongTimeFormat, "HH:nn:ss");
  EXPECT_EQ(c.DecimalSeparator, ".");
  // A locale that is not installed falls back to the date format of "C" instead of failing.
  EXPECT_EQ(FormatSettingsOfLocale("xx_NOT.INSTALLED").ShortDateFormat, "MM/dd/yy");

  TFormatSettings comma;
  comma.DecimalSeparator = ",";
  {
    // The override lasts as long as this object, so the inner block ends it before the final
    // check.
    TScopedFormatSettings scoped(comma);
    EXPECT_EQ(CurrentFormatSettings().DecimalSeparator, ",");
  }
  EXPECT_EQ(CurrentFormatSettings().DecimalSeparator, FormatSettingsOfLocale("").DecimalSeparator);
}

}  // namespace
}  // namespace digin
