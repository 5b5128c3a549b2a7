#include "platform/DataFolderLock.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/Diagnostics.h"
#include "platform/MainThread.h"
#include "platform/NoFollowOpen.h"
#include "platform/Stopwatch.h"

namespace digin {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRetryMsec = 20;

std::string WithSlash(std::string folder) {
  if (folder.empty()) folder = "./";
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string DataFolderWaitText(const std::string& folder) {
  return "waiting for another digin process to finish with the data folder " + folder;
}

TDataFolderLock::TDataFolderLock(const std::string& folder, const TDataFolderWait& wait) {
  const std::string dir = WithSlash(folder);
  // Made as the tool makes every folder of its own: 0700, and not through a link.
  std::string madeError;
  MakePrivateFolders(dir, madeError);
  std::error_code ec;
  // One name for the folder, however the caller spelt it; the lock file itself is never
  // resolved, as a link there must not be followed.
  std::string key = fs::weakly_canonical(fs::path(dir), ec).string();
  key = ec || key.empty() ? dir + kDataFolderLockName
                          : (fs::path(key) / kDataFolderLockName).string();
  const TStopwatch waited;
  bool told = false;
  for (;;) {
    TLockAttempt attempt = TryFileLock(key, 0600);
    if (attempt.Result == TLockTry::Taken) {
      FLock = std::move(attempt.Lock);
      return;
    }
    if (attempt.Result == TLockTry::Failed) {
      FError = attempt.Error;
      return;
    }
    if (wait.StopRequested && wait.StopRequested()) {
      FError = "stopped while another digin process had the data folder " + dir;
      return;
    }
    const auto elapsed = waited.ElapsedMilliseconds();
    if (elapsed >= std::int64_t{wait.LimitMsec}) {
      FError = "another digin process still has the data folder " + dir;
      return;
    }
    if (!told && elapsed >= std::int64_t{wait.NoticeMsec}) {
      told = true;
      if (wait.Say)
        wait.Say(DataFolderWaitText(dir));
      else
        ReportDiagnostic(DataFolderWaitText(dir));
    }
    // The main thread's queue keeps running while another process has the folder.
    if (IsMainThread())
      PumpFor(kRetryMsec);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMsec));
  }
}

}  // namespace digin
