/*
 * Puts together the settings of a database run and derives from them what a single request may
 * take. The values compiled in through macros come first, then non-empty environment variables
 * replace them, so an empty variable counts as unset. The two limit functions only read a finished
 * settings object and keep no state.
 */
#include "database/DatabaseSettings.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "database/TrustedKeys.h"
#include "platform/Diagnostics.h"

#ifndef DIGIN_UPDATE_SERVER_ADDRESS
#error "DIGIN_UPDATE_SERVER_ADDRESS is set by the build"
#endif
#ifndef DIGIN_MAX_DOWNLOAD_BYTES
#error "DIGIN_MAX_DOWNLOAD_BYTES is set by the build"
#endif

namespace digin {

namespace {

// Decimal digits only, more than 0; no sign, blank, unit or exponent.
bool ParseByteCount(std::string_view text, long long& value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end test refuses "16M"; a
  // number too big for long long comes back as an error code.
  return ec == std::errc() && end == text.data() + text.size() && value > 0;
}

}  // namespace

TDatabaseSettings DefaultDatabaseSettings() {
  TDatabaseSettings settings;
  settings.UpdateServerAddress = DIGIN_UPDATE_SERVER_ADDRESS;
  settings.MaxDownloadBytes = DIGIN_MAX_DOWNLOAD_BYTES;
  settings.TrustedKeys = BuildTrustedKeys();
  if (const char* server = std::getenv("DIGIN_UPDATE_SERVER"); server && *server)
    settings.UpdateServerAddress = server;
  if (const char* bundle = std::getenv("DIGIN_CA_BUNDLE"); bundle && *bundle)
    settings.CaBundle = bundle;
  // The quoted name is the environment variable; the preprocessor leaves strings alone, so the
  // macro of the same name does not replace it.
  if (const char* limit = std::getenv("DIGIN_MAX_DOWNLOAD_BYTES"); limit && *limit) {
    long long bytes = 0;
    if (ParseByteCount(limit, bytes)) {
      settings.MaxDownloadBytes = bytes;
    } else {
      ReportDiagnostic("DIGIN_MAX_DOWNLOAD_BYTES is not a positive number of bytes (\"" +
                       std::string(limit) + "\"); the download limit stays " +
                       std::to_string(settings.MaxDownloadBytes) + " bytes");
    }
  }
  return settings;
}

TTransferLimits IndexTransferLimits(const TDatabaseSettings& settings) {
  return {std::min(settings.MaxIndexBytes, settings.MaxDownloadBytes), settings.IndexTimeoutMs};
}

// An unknown size (-1) is clamped to 0 and gets ImageTimeoutMs alone.
TTransferLimits ImageTransferLimits(const TDatabaseSettings& settings, long long announcedBytes) {
  // A size past the download limit is refused anyway; clamped, the product cannot overflow.
  const long long bytes = std::clamp(announcedBytes, 0LL, settings.MaxDownloadBytes);
  const long long rate = settings.ImageMinBytesPerSec;
  // Whole seconds and the rest are scaled apart: 1,300,000 bytes at 16,384 a second give 79,000 +
  // 345 ms, so 109,345 ms with the base time. A rate of 0 adds nothing and is never divided by.
  const long long forSize = rate > 0 ? bytes / rate * 1000 + bytes % rate * 1000 / rate : 0;
  const long long total = std::min<long long>(settings.ImageTimeoutMs + forSize, LONG_MAX);
  return {settings.MaxDownloadBytes, static_cast<long>(total)};
}

}  // namespace digin
