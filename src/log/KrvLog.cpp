#include "log/KrvLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/Diagnostics.h"
#include "platform/FileWrite.h"
#include "platform/Locale.h"
#include "platform/NoFollowOpen.h"

namespace digin {

TKrvLog GlobalKrvLog;

namespace {

// Whether the open file is the one that stands at `path` now (a link there is not followed).
bool StandsAt(int fd, const std::string& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// ".../selvaronlog.1.txt" beside ".../selvaronlog.txt".
std::string OlderLogOf(const std::string& logFile) {
  return logFile.substr(0, logFile.size() - std::strlen(kLogFileName)) + kOlderLogFileName;
}

}  // namespace

std::string LogTimeStamp(bool useMsec) {
  const TFormatSettings settings = CurrentFormatSettings();
  std::string pattern = settings.ShortDateFormat + " " + settings.LongTimeFormat;
  if (useMsec) pattern += ",zzz";
  return FormatDateTime(pattern, LocalNow(), settings);
}

TKrvLog::~TKrvLog() {
  CloseLog();
}

std::string TKrvLog::LogFilename() const {
  std::lock_guard lock(FCriticalSection);
  return FLogFilename;
}

bool TKrvLog::AppendLine(const std::string& line, int& err) {
  // Opened and closed per line so that the line is on disk when the call returns and the file
  // is free between lines. A link planted in place of the log would have the log written
  // wherever it points. The operator's alone: it tells what was done to which module.
  // A few rounds at most: each one after the first follows another process's rotation.
  for (int round = 0; round < 4; ++round) {
    std::string error;
    TUniqueFd fd =
        OpenRegularFile(FLogFilename, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW, 0600, error);
    if (!fd.Valid()) {
      err = errno;
      return false;
    }
    TightenOwnFile(fd.Get());
    // The lock keeps the lines of other processes apart and makes the look at the end, the
    // rotation and the write one step; it goes with the descriptor.
    while (::flock(fd.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        err = errno;
        return false;
      }
    }
    // Another process moved this file aside while this one waited: the line goes to the new.
    if (!StandsAt(fd.Get(), FLogFilename)) continue;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
      err = errno;
      return false;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size > 0 && size + line.size() > kLogRotateBytes) {
      // Under the lock: nobody writes to it once renamed, as each writer checks the above.
      if (::rename(FLogFilename.c_str(), OlderLogOf(FLogFilename).c_str()) != 0) {
        err = errno;
        return false;
      }
      continue;
    }
    // A line a full disk or a killed process cut short is ended first: the next one starts on
    // a line of its own.
    std::string bytes;
    char last = '\n';
    if (size > 0 && ::pread(fd.Get(), &last, 1, st.st_size - 1) == 1 && last != '\n')
      bytes = "\r\n";
    bytes += line;
    if (!WriteAllToFile(fd.Get(), bytes) || ::close(fd.Release()) != 0) {
      err = errno;
      return false;
    }
    return true;
  }
  err = EBUSY;
  return false;
}

bool TKrvLog::WriteLine(std::string_view aStr, int& err) {
  // Stamped inside the lock, so that the lines of several writers stay in time order.
  try {
    std::string line = LogTimeStamp(UseMsec());
    line += ">> ";
    line += aStr;
    line += "\r\n";
    return AppendLine(line, err);
  } catch (...) {
    err = ENOMEM;
    return false;
  }
}

void TKrvLog::Tell(std::unique_lock<std::mutex>& lock, bool written, int err) {
  if (written != FWriteFailing) return;  // no change
  FWriteFailing = !written;
  const std::string text =
      written ? "Notice: the operation log " + FLogFilename + " is written again"
              : "Warning: the operation log " + FLogFilename +
                    " cannot be written: " + std::strerror(err) + "; lines are lost until it can";
  const TLogWriteNotice notice = FNotice;
  // Outside the lock: the one told may well write to the log.
  lock.unlock();
  if (!notice) return;
  try {
    notice(text);
  } catch (...) {
  }
}

void TKrvLog::SetWriteNotice(TLogWriteNotice notice) {
  std::lock_guard lock(FCriticalSection);
  FNotice = std::move(notice);
}

bool TKrvLog::OpenLog(const std::string& LogFilePath) {
  std::unique_lock lock(FCriticalSection);
  if (LogFilePath.empty()) {
    FLogFilename = kLogFileName;
  } else {
    FLogFilename = LogFilePath;
    if (FLogFilename.back() != '/') FLogFilename += '/';
    FLogFilename += kLogFileName;
  }
  FWriteFailing = false;
  int err = 0;
  const bool written = WriteLine("Log opened", err);
  // A log that is there but has no room stays open: its lines come again with the room.
  if (!written && !NoRoomLeft(err)) {
    FLogOpen.store(false, std::memory_order_release);
    // Closed for the rest of the run: whoever listens learns that nothing is logged.
    const TLogWriteNotice notice = FNotice;
    const std::string text = "Warning: the operation log " + FLogFilename +
                             " cannot be opened: " + std::strerror(err) +
                             "; nothing of this run is logged";
    lock.unlock();
    if (notice) {
      try {
        notice(text);
      } catch (...) {
      }
    }
    return false;
  }
  FLogOpen.store(true, std::memory_order_release);
  Tell(lock, written, err);
  return true;
}

bool TKrvLog::WriteToLog(std::string_view aStr) {
  if (!LogOpen()) return false;
  std::unique_lock lock(FCriticalSection);
  int err = 0;
  const bool written = WriteLine(aStr, err);
  Tell(lock, written, err);
  return written;
}

bool TKrvLog::CloseLog() {
  WriteToLog("Log closed");
  FLogOpen.store(false, std::memory_order_release);
  std::lock_guard lock(FCriticalSection);
  FLogFilename.clear();
  FWriteFailing = false;
  return true;
}

bool TKrvLog::SaveLogToFile(const std::string& aDestinationFilename) {
  namespace fs = std::filesystem;
  std::lock_guard lock(FCriticalSection);  // no line is half in the copy
  if (FLogFilename.empty() || aDestinationFilename.empty()) return false;
  std::error_code ec;
  // The destination may be the log itself under another name: then the copy exists
  // already, and deleting the destination first would lose the log.
  if (fs::equivalent(FLogFilename, aDestinationFilename, ec) && !ec) return true;
  if (!fs::is_regular_file(FLogFilename, ec)) return false;

  // An existing destination is replaced only by a complete copy.
  std::string error;
  return CopyFileAtomically(FLogFilename, aDestinationFilename, error, TSourceLinks::Refuse);
}

void DiagnosticToLog(std::string_view text) {
  std::string line = "-- ";
  line += text;
  if (!GlobalKrvLog.WriteToLog(line)) DiagnosticToStderr(text);
}

}  // namespace digin
