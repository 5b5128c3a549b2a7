#include "update/PreflightCheck.h"

#include <sys/stat.h>

#include <cstdio>

#include "driver/USBDriverTypes.h"
#include "firmware/HexRecordWalk.h"
#include "platform/Text.h"

namespace digin {
namespace {

struct TTargetRange {
  const char* Name;
  std::uint32_t First;
  std::uint32_t Last;
  bool HasRange;  // the PWM DAC board's parts are limited by record size, not by address
};

TTargetRange RangeOf(TImageTarget target) {
  switch (target) {
    case TImageTarget::Controller:
      return {"controller", 0x0000, 0xFFFF, true};
    case TImageTarget::Dsp:
      return {"DSP", 0x10000, 0x7FFFF, true};
    case TImageTarget::Xmos:
      return {"XMOS", 0x0000, 0xFFFF, true};
    case TImageTarget::PwmdacController:
      return {"PWM DAC controller", 0, 0, false};
    case TImageTarget::PwmdacDsp:
      return {"PWM DAC DSP", 0, 0, false};
  }
  return {"unknown target", 0, 0, false};
}

bool IsPwmdac(TImageTarget target) {
  return target == TImageTarget::PwmdacController || target == TImageTarget::PwmdacDsp;
}

std::string HexAddress(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(value));
  return text;
}

TPreflightResult Fail(const std::string& fileName, std::uint32_t line, const std::string& what) {
  TPreflightResult result;
  result.Line = line;
  result.Reason = fileName + (line == 0 ? "" : " line " + std::to_string(line)) + ": " + what;
  return result;
}

// The first byte of a data record outside the target's range, or none. Controller records
// that start above 0xFFFF are never programmed, so they are allowed; one that starts inside
// and runs past the end is not.
bool OutsideRange(const TTargetRange& range, TImageTarget target, const THexRecord& record,
                  std::uint64_t& outside) {
  if (!range.HasRange || record.Data.empty()) return false;
  const std::uint64_t first = record.Address;
  const std::uint64_t last = first + record.Data.size() - 1;
  if (target == TImageTarget::Controller && first > range.Last) return false;
  if (first < range.First) {
    outside = first;
    return true;
  }
  if (last > range.Last) {
    outside = first > range.Last ? first : std::uint64_t(range.Last) + 1;
    return true;
  }
  return false;
}

}  // namespace

TPreflightResult CheckFirmwareImage(const std::string& DatabaseFolder, const std::string& FileName,
                                    TImageTarget Target) {
  if (FileName.empty()) {
    TPreflightResult result;
    result.Reason = "No firmware file name given";
    return result;
  }
  if (!IsPlainFileName(FileName)) {
    return Fail(FileName, 0, "not a plain file name; it must name a file in the database folder");
  }
  std::string path = DatabaseFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += FileName;

  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return Fail(FileName, 0, "no such file in the database folder");
  }
  if (!S_ISREG(info.st_mode)) return Fail(FileName, 0, "not a regular file");

  THexRecordWalk walk;
  if (!walk.Open(path)) return Fail(FileName, 0, "the file cannot be opened");

  const TTargetRange range = RangeOf(Target);
  std::size_t dataBytes = 0;
  THexRecord record;
  while (walk.Next(record)) {
    if (!record.ChecksumOk) {
      return Fail(FileName, record.LineNumber,
                  "damaged record (wrong checksum, cut short or too long)");
    }
    if (record.Type != kHexData) continue;
    if (IsPwmdac(Target) && record.Data.size() > kMaxPwmdacWriteCount) {
      return Fail(FileName, record.LineNumber,
                  "a record of " + std::to_string(record.Data.size()) +
                      " data bytes; the PWM DAC board takes at most " +
                      std::to_string(kMaxPwmdacWriteCount) + " a record");
    }
    std::uint64_t outside = 0;
    if (OutsideRange(range, Target, record, outside)) {
      return Fail(FileName, record.LineNumber,
                  "data at " + HexAddress(outside) + " lies outside the " + range.Name +
                      "'s range " + HexAddress(range.First) + "-" + HexAddress(range.Last));
    }
    dataBytes += record.Data.size();
  }
  if (walk.ReadFailed()) {
    return Fail(FileName, 0,
                "the file could not be read to its end (after line " +
                    std::to_string(walk.LineNumber()) + ")");
  }
  if (dataBytes == 0) return Fail(FileName, 0, "the file holds no data");

  TPreflightResult result;
  result.Ok = true;
  return result;
}

}  // namespace digin
