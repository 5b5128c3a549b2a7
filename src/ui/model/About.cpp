/*
 * Fills the About window's labels once, during construction, from the two version numbers passed
 * in. The close button only sets ModalResult, and a click on the address goes to OpenOrShowWhere
 * with the display, which the form holds by reference and must not outlive.
 */
#include "ui/model/About.h"

#include <cstdio>

#include "platform/Locale.h"
#include "ui/model/OperatorDisplay.h"

namespace digin {

std::string FormatToolVersion(double version) {
  char text[64];
  std::snprintf(text, sizeof text, "%0.3f", version);
  std::string out = text;
  const std::string separator = CurrentFormatSettings().DecimalSeparator;
  // Without a '.' in the output the text stays as snprintf wrote it.
  if (const auto dot = out.find('.'); dot != std::string::npos) out.replace(dot, 1, separator);
  return out;
}

TAboutForm::TAboutForm(TOperatorDisplay& display, const std::string& makerAddress,
                       double aCurrentSoftwareVersion, double aWebSoftwareVersion)
    : FCurrentSoftwareVersion(aCurrentSoftwareVersion),
      FWebSoftwareVersion(aWebSoftwareVersion),
      lblUrl(makerAddress, 8, 54),
      FDisplay(display) {
  lblUrl.SetColor(kColorOrange);
  lblSoftwareVersion.SetColor(kColorOrange);
  LblNewVersionAvailable.SetColor(kColorOrange);
  LblNewVersionAvailable.SetVisible(false);
  bClose.OnClick = [this] { ModalResult = TModalResult::Close; };
  // Must follow the hiding above, since FormCreate may show that label again.
  FormCreate();
}

void TAboutForm::FormCreate() {
  lblSoftwareVersion.SetText("Software version " + FormatToolVersion(FCurrentSoftwareVersion));
  // Compares the full values, so versions that differ past the third decimal count as newer yet
  // read the same.
  if (FCurrentSoftwareVersion < FWebSoftwareVersion) {
    LblNewVersionAvailable.SetText("Version " + FormatToolVersion(FWebSoftwareVersion) +
                                   " is now available!");
    LblNewVersionAvailable.SetVisible(true);
  }
}

void TAboutForm::lblUrlClick() {
  OpenOrShowWhere(FDisplay, lblUrl.Text(), "Web address");
}

}  // namespace digin
