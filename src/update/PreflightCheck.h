// The check of one image before anything on the module is touched.
#pragma once

#include <cstdint>
#include <string>

namespace digin {

enum class TImageTarget { Controller, Dsp, Xmos, PwmdacController, PwmdacDsp };

struct TPreflightResult {
  bool Ok = false;
  std::uint32_t Line = 0;  // the line at fault, 0 when the fault is not a line's
  std::string Reason;      // names the file, the line and what is wrong
};

// The file name is a plain name of a regular file in the folder; the whole file walks with
// good checksums and holds at least one data record; every data byte lies in its target's
// range; PWM DAC records carry at most 33 data bytes.
TPreflightResult CheckFirmwareImage(const std::string& DatabaseFolder, const std::string& FileName,
                                    TImageTarget Target);

}  // namespace digin
