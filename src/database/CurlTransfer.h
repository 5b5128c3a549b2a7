// How one libcurl transfer runs: on a multi handle, so that a stop ends it at once, even in
// the middle of a connect. Asked on the main thread, the transfer runs on a worker thread
// while the main thread pumps its queue in the same step: the window paints and takes input,
// and the step after the request starts only when it has ended. Asked on any other thread,
// the transfer runs on that thread.
#pragma once

#include <curl/curl.h>

#include <functional>

namespace digin {

// What a transfer reports to the one who asked for it; both run on the asking thread.
struct TTransferHooks {
  // True ends the transfer at once. Asked while it runs: on the main thread at every pass of
  // its wait (and at least every few milliseconds), elsewhere from libcurl's progress call.
  const std::function<bool()>* StopRequested = nullptr;
  // Bytes received and the body's announced size (-1: none announced yet).
  const std::function<void(long long received, long long total)>* Progress = nullptr;
};

struct TTransferResult {
  CURLcode Code = CURLE_OK;
  bool Stopped = false;  // ended by the stop request
};

// Runs the transfer that `easy` is set up for on `multi` (which keeps the connections between
// the requests of one client). Sets the progress callback itself; the write callback is the
// caller's and runs on the transfer's thread, so it must touch nothing that the main thread
// uses while it pumps. A hook that throws counts as no stop, and as progress not shown.
TTransferResult RunTransfer(CURLM* multi, CURL* easy, const TTransferHooks& hooks);

}  // namespace digin
