// The About window: the tool's version and, when the update server lists a newer one, that
// version; the maker's web address opens with the desktop.
#pragma once

#include <string>

#include "ui/model/Controls.h"
#include "ui/model/MessageDialog.h"

namespace digin {

class TOperatorDisplay;

class TAboutForm {
 public:
  static constexpr int kClientWidth = 584;
  static constexpr int kClientHeight = 338;

  // Runs the creation handler: the labels show the versions.
  TAboutForm(TOperatorDisplay& display, const std::string& makerAddress,
             double aCurrentSoftwareVersion, double aWebSoftwareVersion);

  const double FCurrentSoftwareVersion;
  const double FWebSoftwareVersion;

  TLabel lblBrand{"Selvaron", 8, 8};
  TLabel lblProduct{"DAC DIGIN programmer", 8, 36};
  TLabel lblUrl;
  TLabel lblSoftwareVersion{"Softwareversion:", 8, 295};
  TLabel LblNewVersionAvailable{"Softwareversion:", 8, 311};
  TButton bClose{"Close", 496, 308};
  TModalResult ModalResult = TModalResult::None;

  void lblUrlClick();

 private:
  void FormCreate();

  TOperatorDisplay& FDisplay;
};

// A version number with three decimals and the regional decimal separator: "2.007".
std::string FormatToolVersion(double version);

}  // namespace digin
