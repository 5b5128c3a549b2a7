/*
 * Reads and writes the version records in the controller's memory and asks the PWM DAC board for
 * its versions. Successful writes are followed by ReadDeviceVersions, so the device records in
 * TEngineState show what the module holds and not what was sent. Records are set to their default
 * before a read, which keeps values of an earlier read from passing as current.
 */
#include "update/VersionAreaAccess.h"

#include <algorithm>

#include "driver/FlashCommands.h"
#include "driver/PwmdacCommands.h"
#include "firmware/VersionArea.h"
#include "platform/Diagnostics.h"
#include "platform/Stopwatch.h"
#include "platform/Text.h"

namespace digin {
namespace {

constexpr bool kControllerMemory = false;  // the memory selector of the version area

// A text as a zero-padded field of one byte a character, cut to the field.
void PutText(TVersionRecordBytes& bytes, std::size_t first, std::size_t length,
             const std::string& text) {
  const std::string deviceBytes = TextToDeviceBytes(text);
  // Bytes past the text keep the caller's zeros: "1.2" in an eight-byte field fills three and
  // leaves five. A text as long as the field has no terminating zero, which BytesToText allows for
  // by stopping at the field's end.
  std::copy_n(deviceBytes.begin(), std::min(deviceBytes.size(), length), bytes.begin() + first);
}

bool ReadRecord(std::uint32_t offset, TVersionInfo& record) {
  TOperandArray bytes(kVersionRecordSize);
  std::string text;
  // Set first, so a failed read leaves the default.
  record.DefaultVersion();
  if (!UsbReadMemory(kControllerMemory, VersionAreaAddress(offset), kVersionRecordSize, bytes,
                     text)) {
    return false;
  }
  record.SetVersion(BytesToText(bytes, 0, kVersionTextSize));
  record.SetFilenamePrefix(BytesToText(bytes, kVersionTextSize, kFilenamePrefixSize));
  return true;
}

// Stops the board's front transmission, trying twice.
bool FrontTransmissionTwice(bool Enable) {
  std::string text;
  // The second call is made just when the first fails; Enable picks the direction for both.
  return UsbFrontTransmission(Enable, text) || UsbFrontTransmission(Enable, text);
}

}  // namespace

std::string BytesToText(std::span<const std::uint8_t> Bytes, std::size_t First,
                        std::size_t Length) {
  if (First >= Bytes.size()) return {};
  // Taking the minimum against what is left keeps the range inside Bytes: with 10 bytes, First 4
  // and Length 20, end is 4 + 6 = 10.
  const std::size_t end = First + std::min(Length, Bytes.size() - First);
  // A zero or an erased byte ends the text, so an erased field reads as empty.
  std::size_t stop = First;
  while (stop < end && Bytes[stop] != 0x00 && Bytes[stop] != kErasedTextByte) ++stop;
  return DeviceBytesToText(Bytes.data() + First, stop - First);
}

// The result speaks for the three processor records; a failed bundle read leaves the bundle's
// default and does not change it. If the second record fails, the first keeps its value and the
// other two are at their default.
bool ReadDeviceVersions(TUpdateContext& Context) {
  TEngineState& s = Context.State;
  TOperandArray bundle(kBundleReadSize);
  std::string text;
  s.FDeviceDiginUpdateInfo.DefaultVersion();
  if (UsbReadMemory(kControllerMemory, VersionAreaAddress(kBundleReadOffset), kBundleReadSize,
                    bundle, text)) {
    // Byte 0 of this block is the short version, and the version text starts at byte 1.
    s.FDeviceDiginUpdateInfo.SetShortVersion(bundle[0]);
    s.FDeviceDiginUpdateInfo.SetVersion(BytesToText(bundle, 1, kVersionTextSize));
  }
  // The order must match kProcessorRecordOffsets, which is walked with the same index.
  TVersionInfo* const records[] = {&s.FDevicePicUpdateInfo, &s.FDeviceDspUpdateInfo,
                                   &s.FDeviceXmosUpdateInfo};
  bool read = true;
  for (std::size_t i = 0; i < kProcessorRecordOffsets.size(); ++i) {
    if (read) {
      read = ReadRecord(kProcessorRecordOffsets[i], *records[i]);
    } else {
      records[i]->DefaultVersion();  // not read after a failed read before it
    }
  }
  return read;
}

// Returns true on each path, so versions that could not be read show up as default records and not
// as a failure.
bool ReadPWMDACVersions(TUpdateContext& Context) {
  if (Context.Job.Model != TSelvaronDevice::mdRundamer) return true;
  TEngineState& s = Context.State;
  s.FDevicePWMDACPicUpdateInfo.DefaultVersion();
  s.FDevicePWMDACDSPUpdateInfo.DefaultVersion();
  if (!FrontTransmissionTwice(false)) return true;
  TPWMDACActive mode = TPWMDACActive::pwmNone;
  std::string text;
  if (UsbPwmdacMode(mode, text)) {
    SleepMsec(Context.Timing.PwmdacReadPauseMsec);
    if (UsbPwmdacVersion(kPwmdacQueryControllerVersion, text)) {
      s.FDevicePWMDACPicUpdateInfo.SetVersion(text);
    } else {
      ReportDiagnostic("failed to get PWMDAC controller version");
    }
    SleepMsec(Context.Timing.PwmdacReadPauseMsec);
    if (UsbPwmdacVersion(kPwmdacQueryDspVersion, text)) {
      s.FDevicePWMDACDSPUpdateInfo.SetVersion(text);
    }
  }
  SleepMsec(Context.Timing.PwmdacReadPauseMsec);
  // Reached after a failed mode or version query too, so a stopped transmission is asked to start
  // again.
  FrontTransmissionTwice(true);
  return true;
}

// With Erase set, Record is ignored. True means that the write and the reading back of the
// processor records both worked.
bool WriteVersionInfo(TUpdateContext& Context, const TVersionInfo& Record, std::uint32_t Offset,
                      bool WithPrefix, bool Erase) {
  TVersionRecordBytes bytes{};
  if (Erase) {
    bytes = ErasedVersionRecord();
  } else {
    PutText(bytes, 0, kVersionTextSize, Record.VersionStr());
    if (WithPrefix) PutText(bytes, kVersionTextSize, kFilenamePrefixSize, Record.FilenamePrefix());
  }
  // Without the prefix the write ends after the version text, leaving the bytes behind it
  // untouched.
  const std::size_t count = WithPrefix ? kVersionRecordSize : kVersionTextSize;
  std::string text;
  if (!UsbWriteMemory(kControllerMemory, VersionAreaAddress(Offset), std::uint8_t(count),
                      TOperandArray(bytes.begin(), bytes.begin() + count), text)) {
    return false;
  }
  return ReadDeviceVersions(Context);
}

// Overwrites the controller's whole record, prefix included, with the blank pattern.
bool EraseControllerVersionInfo(TUpdateContext& Context) {
  const TVersionRecordBytes bytes = BlankVersionRecord();
  std::string text;
  if (!UsbWriteMemory(kControllerMemory, VersionAreaAddress(kControllerRecordOffset),
                      kVersionRecordSize, TOperandArray(bytes.begin(), bytes.end()), text)) {
    return false;
  }
  return ReadDeviceVersions(Context);
}

bool WriteBundleVersion(TUpdateContext& Context, const TVersionInfo& Record, bool Erase) {
  // The text goes first; if it fails, the short version is not written.
  if (!WriteVersionInfo(Context, Record, kBundleTextOffset, false, Erase)) return false;
  const TOperandArray shortVersion{Erase ? kErasedShortVersion : Record.ShortVersion()};
  std::string text;
  if (!UsbWriteMemory(kControllerMemory, VersionAreaAddress(kShortVersionOffset), 1, shortVersion,
                      text)) {
    return false;
  }
  // WriteVersionInfo read the module before the short version changed, so a second read is needed
  // to pick it up.
  return ReadDeviceVersions(Context);
}

}  // namespace digin
