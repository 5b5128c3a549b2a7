// The log lines that tests expect of a run step by step, with "%d" for a time.
#pragma once

#include <string>
#include <vector>

namespace digin::test {

// Both parts of the PWM DAC board updated, to P002.01.000 and W002.01.000.
inline std::vector<std::string> PwmdacUpdateLog() {
  return {
      "Preparing PWMDAC for programming...",
      "PWMDAC bootloader active (%d msec)",
      "PWMDAC controller versioninfo erased",
      "Programming PWMDAC controller...",
      "Programming complete (%d msec)",
      "Verify ...",
      "Verify OK",
      "Writing new controller versioninfo to PWMDAC...",
      "PWMDAC controller versioninfo updated with P002.01.000",
      "PWMDAC DSP versioninfo erased",
      "Programming PWMDAC DSP's...",
      "Programming complete (%d msec)",
      "Verify ...",
      "Verify OK",
      "Writing new DSP versioninfo to PWMDAC...",
      "PWMDAC DSP versioninfo updated W002.01.000",
      "Rebooting PWMDAC...",
      "PWMDAC application active",
  };
}

}  // namespace digin::test
