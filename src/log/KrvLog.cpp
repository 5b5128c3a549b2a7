#include "log/KrvLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/Diagnostics.h"
#include "platform/Locale.h"
#include "platform/NoFollowOpen.h"

namespace digin {

TKrvLog GlobalKrvLog;

namespace {

// Writes all of `data` to fd; false on any error.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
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

bool TKrvLog::AppendLine(const std::string& line) {
  // Opened and closed per line so that the line is on disk when the call returns and
  // the file is free between lines; one write() keeps concurrent appends whole.
  // A link planted in place of the log would have the log written wherever it points.
  // The operator's alone: it tells what was done to which module.
  std::string error;
  TUniqueFd fd =
      OpenRegularFile(FLogFilename, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600, error);
  if (!fd.Valid()) return false;
  TightenOwnFile(fd.Get());
  const bool written = WriteAll(fd.Get(), line.data(), line.size());
  const bool closed = ::close(fd.Release()) == 0;
  return written && closed;
}

bool TKrvLog::OpenLog(const std::string& LogFilePath) {
  {
    std::lock_guard lock(FCriticalSection);
    if (LogFilePath.empty()) {
      FLogFilename = kLogFileName;
    } else {
      FLogFilename = LogFilePath;
      if (FLogFilename.back() != '/') FLogFilename += '/';
      FLogFilename += kLogFileName;
    }
  }
  FLogOpen.store(true, std::memory_order_release);
  if (!WriteToLog("Log opened")) FLogOpen.store(false, std::memory_order_release);
  return LogOpen();
}

bool TKrvLog::WriteToLog(std::string_view aStr) {
  if (!LogOpen()) return false;
  std::lock_guard lock(FCriticalSection);
  try {
    // Stamped inside the lock, so that the lines of several writers stay in time order.
    std::string line = LogTimeStamp(UseMsec());
    line += ">> ";
    line += aStr;
    line += "\r\n";
    return AppendLine(line);
  } catch (...) {
    return false;
  }
}

bool TKrvLog::CloseLog() {
  WriteToLog("Log closed");
  FLogOpen.store(false, std::memory_order_release);
  std::lock_guard lock(FCriticalSection);
  FLogFilename.clear();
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
