#include "database/CurlTransfer.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/MainThread.h"

namespace digin {

namespace {

// The longest the main thread waits without asking the stop request: digin-cli's Ctrl-C sets a
// flag and wakes nobody.
constexpr std::uint32_t kStopPollMsec = 20;
// The longest the transfer sleeps in curl_multi_poll when libcurl has no earlier timer.
constexpr int kPollMsec = 1000;

// What the transfer's thread and the asking thread share.
struct TShared {
  const TTransferHooks* Hooks = nullptr;
  bool OnCaller = false;  // the transfer runs on the asking thread: hooks are called directly
  std::atomic<bool> Stop{false};
  // The latest progress, for the main thread to deliver; Pending is set once per delivery.
  std::atomic<long long> Received{-1};
  std::atomic<long long> Total{-1};
  std::atomic<bool> ProgressPending{false};
  std::atomic<bool> Done{false};
};

bool AskStop(const TTransferHooks& hooks) noexcept {
  try {
    return hooks.StopRequested && *hooks.StopRequested && (*hooks.StopRequested)();
  } catch (...) {
    return false;
  }
}

void ShowProgress(const TTransferHooks& hooks, long long received, long long total) noexcept {
  try {
    if (hooks.Progress && *hooks.Progress) (*hooks.Progress)(received, total);
  } catch (...) {
  }
}

// libcurl calls this whenever bytes arrive and about once a second while none do, in every
// phase of a request. On a worker it only notes the progress and wakes the main thread when
// there is something new to show.
int OnProgress(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) noexcept {
  auto& shared = *static_cast<TShared*>(user);
  const long long announced = total > 0 ? static_cast<long long>(total) : -1;
  if (shared.OnCaller) {
    if (AskStop(*shared.Hooks)) {
      shared.Stop.store(true);
    } else {
      ShowProgress(*shared.Hooks, received, announced);
    }
  } else if (shared.Received.load() != received || shared.Total.load() != announced) {
    shared.Received.store(received);
    shared.Total.store(announced);
    if (!shared.ProgressPending.exchange(true)) WakeMainThread();
  }
  return shared.Stop.load() ? 1 : 0;  // 1 ends the transfer: CURLE_ABORTED_BY_CALLBACK
}

void DeliverProgress(TShared& shared) {
  if (shared.ProgressPending.exchange(false))
    ShowProgress(*shared.Hooks, shared.Received.load(), shared.Total.load());
}

CURLcode Finished(CURLM* multi, CURL* easy) {
  int left = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  }
  return CURLE_FAILED_INIT;  // libcurl said it ended, yet gave no result
}

// The transfer itself, on whichever thread runs it; a stop ends the poll through
// curl_multi_wakeup, so a hanging connect ends at once too.
TTransferResult Drive(CURLM* multi, CURL* easy, TShared& shared) noexcept {
  TTransferResult result;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return {CURLE_FAILED_INIT, false};
  for (;;) {
    if (shared.Stop.load()) {
      result.Code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result.Code = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      result.Code = Finished(multi, easy);
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, kPollMsec, nullptr) != CURLM_OK) {
      result.Code = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(multi, easy);
  result.Stopped = result.Code != CURLE_OK && shared.Stop.load();
  return result;
}

// The worker of one transfer, stopped and joined however its owner's wait is left.
class TTransferThread {
 public:
  TTransferThread(CURLM* multi, CURL* easy, TShared& shared, TTransferResult& result)
      : FMulti(multi), FShared(shared) {
    FThread = std::thread([multi, easy, &shared, &result] {
      result = Drive(multi, easy, shared);
      shared.Done.store(true);
      WakeMainThread();
    });
  }
  ~TTransferThread() {
    FShared.Stop.store(true);
    curl_multi_wakeup(FMulti);
    FThread.join();
  }
  TTransferThread(const TTransferThread&) = delete;
  TTransferThread& operator=(const TTransferThread&) = delete;

 private:
  CURLM* FMulti;
  TShared& FShared;
  std::thread FThread;
};

}  // namespace

TTransferResult RunTransfer(CURLM* multi, CURL* easy, const TTransferHooks& hooks) {
  TShared shared;
  shared.Hooks = &hooks;
  shared.OnCaller = !IsMainThread();
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &shared);
  if (shared.OnCaller) return Drive(multi, easy, shared);

  TTransferResult result;
  std::optional<TTransferThread> worker;
  try {
    worker.emplace(multi, easy, shared, result);
  } catch (const std::system_error&) {
    // No thread to be had: the transfer holds the main thread, as it would elsewhere.
    shared.OnCaller = true;
    return Drive(multi, easy, shared);
  }
  // The stop request is asked before every pass of the wait: a stop asked for by a handler
  // the wait runs (the window's close box) reaches the transfer at once.
  bool stop = AskStop(hooks);
  while (!shared.Done.load()) {
    if (stop && !shared.Stop.exchange(true)) curl_multi_wakeup(multi);
    DeliverProgress(shared);
    PumpUntil(
        [&] {
          if (!stop) stop = AskStop(hooks);
          return shared.Done.load() || shared.ProgressPending.load() ||
                 (stop && !shared.Stop.load());
        },
        kStopPollMsec);
  }
  worker.reset();
  DeliverProgress(shared);
  return result;
}

}  // namespace digin
