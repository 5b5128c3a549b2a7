// Whether the module's version of a target is out of date against the offered one: the rule
// of the window's rows, which digin-cli's plan reads too.
#pragma once

#include "firmware/DeviceVersion.h"

namespace digin {

// A processor's version is out of date when it is below the offered one.
inline bool OutOfDate(const TVersionInfo& device, const TVersionInfo* offered) {
  return offered && device.VersionInt() < offered->VersionInt();
}

// The bundle's record is current only when both its text and its short version are the
// offered bundle's (or it is newer): a record torn between its two writes is out of date, so
// the next update writes it again.
inline bool BundleOutOfDate(const TVersionInfo& device, const TVersionInfo* offered) {
  if (!offered) return false;
  if (device.VersionInt() != offered->VersionInt())
    return device.VersionInt() < offered->VersionInt();
  return device.VersionStr() != offered->VersionStr() ||
         device.ShortVersion() != offered->ShortVersion();
}

}  // namespace digin
