#pragma once

#include <string>
#include <string_view>

namespace digin {

// A decimal number of the index file ("CurrentHelpVersion", the tool's version): both ","
// and "." count as the decimal separator, so an index written on a machine with a decimal
// comma reads the same on one with a decimal point. Empty or not a number gives 0.
double StrToVersionNumber(std::string_view text);

// The shortest form with at most 15 significant digits and the locale's decimal separator.
std::string VersionNumberToStr(double value);

}  // namespace digin
