// The state of the update engine that outlives one operation: the window model owns it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "firmware/DeviceVersion.h"
#include "update/Processors.h"
#include "update/UpdateResult.h"

namespace digin {

inline constexpr std::size_t kFirstApplicationPageSize = 32;

struct TEngineState {
  // The image's bytes for the controller's first application page, held back from the
  // program pass and handed to the bootloader by the signing.
  std::array<std::uint8_t, kFirstApplicationPageSize> FFirstApplicationFlashPage{};
  std::uint32_t FLinesInHEXFile = 0;
  std::uint32_t FLineCounter = 0;
  TUpdateResult FLastUpdateResult = ufNoFailure;
  bool FUpdateActive = false;
  std::string ResultText;  // the run's result text

  // What the module and its PWM DAC board hold, as last read.
  TVersionInfo FDeviceDiginUpdateInfo;
  TVersionInfo FDevicePicUpdateInfo;
  TVersionInfo FDeviceDspUpdateInfo;
  TVersionInfo FDeviceXmosUpdateInfo;
  TVersionInfo FDevicePWMDACPicUpdateInfo;
  TVersionInfo FDevicePWMDACDSPUpdateInfo;
};

// The module's own record of a processor's version.
inline const TVersionInfo& DeviceRecord(const TEngineState& s, TImageTarget target) {
  switch (target) {
    case TImageTarget::Controller:
      return s.FDevicePicUpdateInfo;
    case TImageTarget::Dsp:
      return s.FDeviceDspUpdateInfo;
    case TImageTarget::Xmos:
      return s.FDeviceXmosUpdateInfo;
    case TImageTarget::PwmdacController:
      return s.FDevicePWMDACPicUpdateInfo;
    case TImageTarget::PwmdacDsp:
      break;
  }
  return s.FDevicePWMDACDSPUpdateInfo;
}

}  // namespace digin
