// The module's version area in the controller's memory: where the versions of the update
// bundle and of the three processors lie, and the forms an erase leaves there. Facts only:
// reading and writing the area is the update engine's work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace digin {

// Addresses in the controller's own memory (memory selector false).
inline constexpr std::uint32_t kVersionAreaBase = 0xF00000;
// The part of the area the versions occupy, and what the simulated module holds of it.
inline constexpr std::uint32_t kVersionAreaSize = 0x100;

// Offsets from the base.
inline constexpr std::uint32_t kShortVersionOffset = 0x2F;  // one byte: the bundle's
inline constexpr std::uint32_t kBundleTextOffset = 0x30;    // a version text without prefix
inline constexpr std::uint32_t kControllerRecordOffset = 0x40;
inline constexpr std::uint32_t kDspRecordOffset = 0x80;
inline constexpr std::uint32_t kXmosRecordOffset = 0xC0;
// The processors' records in the order they are read: a failed read stops the ones after it.
inline constexpr std::array<std::uint32_t, 3> kProcessorRecordOffsets = {
    kControllerRecordOffset, kDspRecordOffset, kXmosRecordOffset};

constexpr std::uint32_t VersionAreaAddress(std::uint32_t offset) {
  return kVersionAreaBase + offset;
}

// A record is a version text followed by a file-name prefix; texts are one byte a character,
// padded with zero bytes, and end before the first 0x00 or 0xFF.
inline constexpr std::size_t kVersionTextSize = 16;     // bytes
inline constexpr std::size_t kFilenamePrefixSize = 32;  // bytes
inline constexpr std::size_t kVersionRecordSize = kVersionTextSize + kFilenamePrefixSize;

// The bundle is read in one go: its short-version byte and the text right after it.
inline constexpr std::uint32_t kBundleReadOffset = kShortVersionOffset;
inline constexpr std::size_t kBundleReadSize = 1 + kVersionTextSize;  // bytes

static_assert(kBundleReadOffset + kBundleReadSize == kBundleTextOffset + kVersionTextSize);
static_assert(kBundleTextOffset + kVersionTextSize <= kControllerRecordOffset);
static_assert(kControllerRecordOffset + kVersionRecordSize <= kDspRecordOffset);
static_assert(kDspRecordOffset + kVersionRecordSize <= kXmosRecordOffset);
static_assert(kXmosRecordOffset + kVersionRecordSize <= kVersionAreaSize);

// The module's own addresses and sizes: every reader and writer of the area, the simulated
// module's included, takes its addresses from here, so a slip would go unnoticed between them.
static_assert(VersionAreaAddress(kBundleReadOffset) == 0xF0002F && kBundleReadSize == 17);
static_assert(VersionAreaAddress(kShortVersionOffset) == 0xF0002F);
static_assert(VersionAreaAddress(kBundleTextOffset) == 0xF00030 && kVersionTextSize == 16);
static_assert(VersionAreaAddress(kControllerRecordOffset) == 0xF00040);
static_assert(VersionAreaAddress(kDspRecordOffset) == 0xF00080);
static_assert(VersionAreaAddress(kXmosRecordOffset) == 0xF000C0);
static_assert(kVersionRecordSize == 48 && kFilenamePrefixSize == 32);

// Erased forms. A text whose first byte is 0xFF reads as empty, so an erased record reads as
// having no version; its prefix field then reads as kErasedPrefix.
inline constexpr std::uint8_t kErasedTextByte = 0xFF;
inline constexpr std::uint8_t kErasedShortVersion = 0xFF;
inline constexpr std::string_view kErasedPrefix = "Erased";
static_assert(kErasedShortVersion == 0xFF);

using TVersionRecordBytes = std::array<std::uint8_t, kVersionRecordSize>;

// A record as an erase writes it: the text all 0xFF, "Erased" where the prefix goes, zeros
// after. An erased bundle text is its first kVersionTextSize bytes.
constexpr TVersionRecordBytes ErasedVersionRecord() {
  TVersionRecordBytes bytes{};
  for (std::size_t i = 0; i < kVersionTextSize; ++i) bytes[i] = kErasedTextByte;
  for (std::size_t i = 0; i < kErasedPrefix.size(); ++i)
    bytes[kVersionTextSize + i] = static_cast<std::uint8_t>(kErasedPrefix[i]);
  return bytes;
}

// The controller's record after a failed signing: every byte 0xFF, prefix included.
constexpr TVersionRecordBytes BlankVersionRecord() {
  TVersionRecordBytes bytes{};
  bytes.fill(kErasedTextByte);
  return bytes;
}

}  // namespace digin
