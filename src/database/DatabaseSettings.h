#pragma once

#include <functional>
#include <string>
#include <vector>

#include "database/Signature.h"

namespace digin {

// What one request may take: the bytes of its body and its whole time, from the connection
// to the last byte (0: no time limit).
struct TTransferLimits {
  long long MaxBytes = 0;
  long TimeoutMs = 0;
};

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
  // A real index has about 1 KiB. A larger one is neither downloaded nor read, local or
  // remote: every start reads the index, and a padded one would cost time at each.
  long long MaxIndexBytes = 64 * 1024;
  // However a server paces its bytes, a request ends in bounded time: a HEAD or an index
  // within IndexTimeoutMs; an image or the help document within ImageTimeoutMs plus the time
  // its announced size takes at ImageMinBytesPerSec (a DSP image of 1.3 MB: 109 s). Both
  // include the connection.
  long IndexTimeoutMs = 30000;
  long ImageTimeoutMs = 30000;
  long ImageMinBytesPerSec = 16 * 1024;
  // The operator's stop request (Ctrl-C, SIGTERM, the window's close box), which the programs
  // set. A request made on the main thread asks it there while it pumps, before every pass of
  // its wait; elsewhere it is asked whenever bytes arrive and about once a second without. True
  // ends the request at once as a failed one (its temporary file removed). Empty: nothing
  // stops a request.
  std::function<bool()> StopRequested;
  // The keys whose signatures the operator trusts (database/TrustedKeys.h). With at least one,
  // signatures are required: a remote index, an image to program and an import need a good
  // one. Without any the database is unsigned and works as it did before signatures.
  std::vector<TPublicKey> TrustedKeys;
  bool SignaturesRequired() const { return !TrustedKeys.empty(); }
};

// The build's settings (its trusted key too), overridden by DIGIN_UPDATE_SERVER, DIGIN_CA_BUNDLE
// and DIGIN_MAX_DOWNLOAD_BYTES when set. A download limit that is not a positive decimal number is
// reported as a diagnostic and the build's value kept.
TDatabaseSettings DefaultDatabaseSettings();

// The limits of an index download: MaxIndexBytes (never more than MaxDownloadBytes) within
// IndexTimeoutMs.
TTransferLimits IndexTransferLimits(const TDatabaseSettings& settings);
// The limits of an image's or the help document's download, whose HEAD announced
// `announcedBytes`: MaxDownloadBytes within ImageTimeoutMs and the time of its size.
TTransferLimits ImageTransferLimits(const TDatabaseSettings& settings, long long announcedBytes);

}  // namespace digin
