/*
 * Reads the version records a module keeps in its version area into TEngineState, writes or erases
 * them there, and asks the PWM DAC board for its versions by command. A record is set to its
 * default before it is read, so a failed read shows no older version in its place. The writers
 * send their bytes and then call ReadDeviceVersions, so the state follows the module and not the
 * text that was sent. RecordBytes and BytesToText are the two directions of one field layout, and
 * WrittenRecord runs one after the other to tell how a written record should read back.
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
  // Bytes past the text keep what the caller put there, the zeros of RecordBytes. A text that
  // fills the field has no zero after it, and BytesToText then stops at the field's end.
  std::copy_n(deviceBytes.begin(), std::min(deviceBytes.size(), length), bytes.begin() + first);
}

bool ReadRecord(std::uint32_t offset, TVersionInfo& record) {
  TOperandArray bytes(kVersionRecordSize);
  std::string text;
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
  // The second call is made only when the first fails. ReadPWMDACVersions passes false before its
  // queries and true after them.
  return UsbFrontTransmission(Enable, text) || UsbFrontTransmission(Enable, text);
}

}  // namespace

std::string BytesToText(std::span<const std::uint8_t> Bytes, std::size_t First,
                        std::size_t Length) {
  if (First >= Bytes.size()) return {};
  // Length is clamped against what is left after First, which cannot overflow as First + Length
  // could: 10 bytes with First 8 and Length 5 give min(5, 2) and an end of 10.
  const std::size_t end = First + std::min(Length, Bytes.size() - First);
  std::size_t stop = First;
  while (stop < end && Bytes[stop] != 0x00 && Bytes[stop] != kErasedTextByte) ++stop;
  return DeviceBytesToText(Bytes.data() + First, stop - First);
}

// The return value speaks for the three processor records only. A failed bundle read shows in
// Reads->Bundle and does not stop them.
bool ReadDeviceVersions(TUpdateContext& Context, TVersionReads* Reads) {
  TEngineState& s = Context.State;
  TOperandArray bundle(kBundleReadSize);
  std::string text;
  s.FDeviceDiginUpdateInfo.DefaultVersion();
  const bool bundleRead = UsbReadMemory(kControllerMemory, VersionAreaAddress(kBundleReadOffset),
                                        kBundleReadSize, bundle, text);
  if (bundleRead) {
    s.FDeviceDiginUpdateInfo.SetShortVersion(bundle[0]);
    s.FDeviceDiginUpdateInfo.SetVersion(BytesToText(bundle, 1, kVersionTextSize));
  }
  if (Reads) Reads->Bundle = bundleRead;
  TVersionInfo* const records[] = {&s.FDevicePicUpdateInfo, &s.FDeviceDspUpdateInfo,
                                   &s.FDeviceXmosUpdateInfo};
  constexpr TImageTarget targets[] = {TImageTarget::Controller, TImageTarget::Dsp,
                                      TImageTarget::Xmos};
  bool read = true;
  // Offsets, records and targets are matched by index and must stay in the same order. After a
  // failed record no more are read: if the DSP's fails, the flags are true, false, false and the
  // XMOS record is left at its default.
  for (std::size_t i = 0; i < kProcessorRecordOffsets.size(); ++i) {
    if (read) {
      read = ReadRecord(kProcessorRecordOffsets[i], *records[i]);
    } else {
      records[i]->DefaultVersion();  // not read after a failed read before it
    }
    if (Reads) Reads->Processors[IndexOf(targets[i])] = read;
  }
  return read;
}

// Returns true on every path; whether a board version was read shows only in Reads. A null Reads
// is replaced by a local, so the flags can be set without a test.
bool ReadPWMDACVersions(TUpdateContext& Context, TVersionReads* Reads) {
  TVersionReads unused;
  TVersionReads& reads = Reads ? *Reads : unused;
  reads.Processors[IndexOf(TImageTarget::PwmdacController)] = false;
  reads.Processors[IndexOf(TImageTarget::PwmdacDsp)] = false;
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
      reads.Processors[IndexOf(TImageTarget::PwmdacController)] = true;
    } else {
      ReportDiagnostic("failed to get PWMDAC controller version");
    }
    SleepMsec(Context.Timing.PwmdacReadPauseMsec);
    if (UsbPwmdacVersion(kPwmdacQueryDspVersion, text)) {
      s.FDevicePWMDACDSPUpdateInfo.SetVersion(text);
      reads.Processors[IndexOf(TImageTarget::PwmdacDsp)] = true;
    }
  }
  SleepMsec(Context.Timing.PwmdacReadPauseMsec);
  // Reached whatever the queries gave, so the transmission stopped above is started again after a
  // failed one too.
  FrontTransmissionTwice(true);
  return true;
}

namespace {

TVersionRecordBytes RecordBytes(const TVersionInfo& Record, bool WithPrefix) {
  TVersionRecordBytes bytes{};
  PutText(bytes, 0, kVersionTextSize, Record.VersionStr());
  if (WithPrefix) PutText(bytes, kVersionTextSize, kFilenamePrefixSize, Record.FilenamePrefix());
  return bytes;
}

}  // namespace

TVersionInfo WrittenRecord(const TVersionInfo& Record, bool WithPrefix) {
  const TVersionRecordBytes bytes = RecordBytes(Record, WithPrefix);
  TVersionInfo written;
  written.SetVersion(BytesToText(bytes, 0, kVersionTextSize));
  if (WithPrefix)
    written.SetFilenamePrefix(BytesToText(bytes, kVersionTextSize, kFilenamePrefixSize));
  // The short version is not part of the record's bytes, so it is carried over directly.
  written.SetShortVersion(Record.ShortVersion());
  return written;
}

// True means written and the processor records read again; the bytes are not compared here.
// Without the prefix only kVersionTextSize bytes go out, and what follows the text in the module
// stays untouched. With Erase, the contents of Record are not used.
bool WriteVersionInfo(TUpdateContext& Context, const TVersionInfo& Record, std::uint32_t Offset,
                      bool WithPrefix, bool Erase) {
  const TVersionRecordBytes bytes = Erase ? ErasedVersionRecord() : RecordBytes(Record, WithPrefix);
  const std::size_t count = WithPrefix ? kVersionRecordSize : kVersionTextSize;
  std::string text;
  if (!UsbWriteMemory(kControllerMemory, VersionAreaAddress(Offset), std::uint8_t(count),
                      TOperandArray(bytes.begin(), bytes.begin() + count), text)) {
    return false;
  }
  return ReadDeviceVersions(Context);
}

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
  const TOperandArray shortVersion{Erase ? kErasedShortVersion : Record.ShortVersion()};
  std::string text;
  // The short version is a write of its own, one byte at its own offset; the text follows only
  // once this write and the read after it have succeeded.
  if (!UsbWriteMemory(kControllerMemory, VersionAreaAddress(kShortVersionOffset), 1, shortVersion,
                      text) ||
      !ReadDeviceVersions(Context)) {
    return false;
  }
  return WriteVersionInfo(Context, Record, kBundleTextOffset, false, Erase);
}

}  // namespace digin
