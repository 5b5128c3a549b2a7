// The firmware index's sections and key names: which record of the database each section
// fills and the type letter of the images it lists, so that the readers, the writers and the
// import agree on them.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "firmware/DeviceVersion.h"

namespace digin {

// The six records an index fills, in the order ReadIndexFile and WriteIndexFile take them.
enum class TIndexRecord : std::size_t { irDigin, irPic, irDsp, irXmos, irPWMDACPic, irPWMDACDsp };
inline constexpr std::size_t kIndexRecordCount = 6;

constexpr std::size_t RecordIndex(TIndexRecord record) {
  return static_cast<std::size_t>(record);
}

struct TIndexSection {
  const char* Name;  // without its brackets
  TIndexRecord Record;
  // Of the images the section lists; the bundle's section lists none and has '\0'.
  char TypeLetter;
};

// In the order the index is read and written: the bundle, then the five images.
inline constexpr std::array<TIndexSection, kIndexRecordCount> kIndexSections = {{
    {"DIGIN_UPDATE", TIndexRecord::irDigin, '\0'},
    {"PIC_FIRMWARE", TIndexRecord::irPic, kControllerLetter},
    {"DSP_FIRMWARE", TIndexRecord::irDsp, kDspLetter},
    {"XMOS_FIRMWARE", TIndexRecord::irXmos, kXmosLetter},
    {"PWMDAC_PIC_FIRMWARE", TIndexRecord::irPWMDACPic, kPwmdacControllerLetter},
    {"PWMDAC_DSP_FIRMWARE", TIndexRecord::irPWMDACDsp, kPwmdacDspLetter},
}};
constexpr const TIndexSection& IndexSection(TIndexRecord record) {
  return kIndexSections[RecordIndex(record)];
}
inline constexpr const TIndexSection& kDiginSection = kIndexSections[0];
inline constexpr std::span<const TIndexSection> kImageSections =
    std::span(kIndexSections).subspan<1>();

constexpr bool SectionsFollowTheRecordOrder() {
  for (std::size_t i = 0; i < kIndexSections.size(); ++i) {
    if (RecordIndex(kIndexSections[i].Record) != i) return false;
    if ((i == 0) != (kIndexSections[i].TypeLetter == '\0')) return false;
    if (i > 0 && !IsTypeLetter(kIndexSections[i].TypeLetter)) return false;
  }
  return true;
}
static_assert(SectionsFollowTheRecordOrder(), "one section a record, in the records' order");

// The image section of a type letter; none for 'B', '?' and anything else.
constexpr const TIndexSection* ImageSectionOfLetter(char letter) {
  for (const TIndexSection& section : kImageSections)
    if (section.TypeLetter == letter) return &section;
  return nullptr;
}

// The tool's own section, which fills no record.
inline constexpr const char* kProgrammerSection = "PROGRAMMER";

// Keys; section and key names are matched without regard to letter case.
inline constexpr const char* kVersionKey = "Version";            // in [PROGRAMMER]: the newest tool
inline constexpr const char* kShortVersionKey = "ShortVersion";  // [DIGIN_UPDATE] only
inline constexpr const char* kFilenamePrefixKey = "FilenamePrefix";  // image sections only
inline constexpr const char* kInfoTitleKey = "InfoTitle";
inline constexpr const char* kInfoLinesKey = "InfoLines";
inline constexpr const char* kInfoLineKeyStem = "Info";  // "Info1" ... "Info"n
inline constexpr const char* kRtfInfoKey = "RtfInfo";
inline constexpr const char* kCurrentHelpVersionKey = "CurrentHelpVersion";  // [PROGRAMMER]

}  // namespace digin
