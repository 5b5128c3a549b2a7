// The operation log: one program-wide, time-stamped text file ("selvaronlog.txt") of what
// the tool did. Every line is on disk when its write returns; writers on any thread are
// serialised; a failing disk never throws into the caller.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace digin {

inline constexpr const char* kLogFileName = "selvaronlog.txt";

class TKrvLog {
 public:
  TKrvLog() = default;
  ~TKrvLog();
  TKrvLog(const TKrvLog&) = delete;
  TKrvLog& operator=(const TKrvLog&) = delete;

  // Binds the log to LogFilePath/selvaronlog.txt (the working directory when empty),
  // appends "Log opened"; true when the log is open.
  bool OpenLog(const std::string& LogFilePath);
  // One line: time stamp, ">> ", the text, CR LF. False when the log is closed or the
  // line could not be written (the log stays open and the next write tries again).
  bool WriteToLog(std::string_view aStr);
  // Appends "Log closed" and closes; always true.
  bool CloseLog();
  // Copies the whole log to the destination, replacing it; true when the copy exists.
  bool SaveLogToFile(const std::string& aDestinationFilename);

  bool UseMsec() const { return FUseMsec.load(std::memory_order_relaxed); }
  void SetUseMsec(bool value) { FUseMsec.store(value, std::memory_order_relaxed); }
  bool LogOpen() const { return FLogOpen.load(std::memory_order_acquire); }
  std::string LogFilename() const;

 private:
  bool AppendLine(const std::string& line);

  std::string FLogFilename;
  std::atomic<bool> FLogOpen{false};
  mutable std::mutex FCriticalSection;
  std::atomic<bool> FUseMsec{false};
};

// The one log of the program; created closed, opened by the window's start-up.
extern TKrvLog GlobalKrvLog;

// The diagnostic sink of a program with an operation log (install it with a
// TScopedDiagnosticSink): "-- " and the text, in the log file alone. While the log is closed
// the line goes to standard error instead.
void DiagnosticToLog(std::string_view text);

// The time stamp of a line written now, as the regional settings give it.
std::string LogTimeStamp(bool useMsec);

}  // namespace digin
