#pragma once

#include <string>

namespace digin {

// Where the update server is and how long a request may wait for it. Nothing is stored
// between runs: the values come from the build, with overrides from the environment.
struct TDatabaseSettings {
  // https base address ending in "/"; the model name and "DigIn/" follow it.
  std::string UpdateServerAddress;
  // A PEM file of certificates to trust instead of the system's store; empty for the
  // system's.
  std::string CaBundle;
  // An unreachable server must not hang the tool.
  long ConnectTimeoutMs = 15000;
  // A transfer that moves fewer than StallBytesPerSec bytes a second for StallTimeoutSec is
  // given up: a server that stops, or one that trickles a byte now and then, cannot hold
  // the tool. libcurl measures the rate over its last few seconds.
  long StallTimeoutSec = 30;
  long StallBytesPerSec = 1024;
  // A body larger than this is dropped unsaved: a broken or hostile server must not fill
  // the disk. The largest real item, a DSP image, is about 1.3 MB.
  long long MaxDownloadBytes = 16LL * 1024 * 1024;
};

// The build's settings, overridden by DIGIN_UPDATE_SERVER, DIGIN_CA_BUNDLE and
// DIGIN_MAX_DOWNLOAD_BYTES when set. A download limit that is not a positive decimal number
// is reported as a diagnostic and the build's value kept.
TDatabaseSettings DefaultDatabaseSettings();

}  // namespace digin
