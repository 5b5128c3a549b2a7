// Decimal numbers of the index file ("Version", "CurrentHelpVersion") under a decimal point
// and a decimal comma.
#include <cmath>

#include "FuzzSupport.h"
#include "database/VersionNumber.h"
#include "platform/Locale.h"

using namespace digin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  TFormatSettings settings;
  settings.DecimalSeparator.assign(1, (input.Byte() & 1) ? ',' : '.');
  const TScopedFormatSettings scoped(settings);

  const double value = StrToVersionNumber(input.Rest());
  FuzzCheck(std::isfinite(value), "a finite number");
  // Written with 15 significant digits, a number reads back to the same text.
  if (std::isnormal(value)) {
    const std::string text = VersionNumberToStr(value);
    const double again = StrToVersionNumber(text);
    FuzzCheck(again != 0, "a written number reads as a number");
    FuzzCheck(VersionNumberToStr(again) == text, "written and read back, the same text");
  }
  return 0;
}
