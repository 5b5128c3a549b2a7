// The operation log: one program-wide, time-stamped text file ("selvaronlog.txt") of what
// the tool did. Every line is on disk when its write returns; writers on any thread, and in
// other processes, are serialised by a lock on the file; a failing disk never throws into the
// caller, and the operator is told when lines are lost and when they are written again. Past
// 1 MiB the log moves to "selvaronlog.1.txt" (replacing the one before) and begins anew.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace digin {

inline constexpr const char* kLogFileName = "selvaronlog.txt";
inline constexpr const char* kOlderLogFileName = "selvaronlog.1.txt";
// The size the log never passes: a line that would take it further starts a new log.
inline constexpr std::size_t kLogRotateBytes = 1024 * 1024;

// Told (outside the log's lock, on the writing thread) when a line could not be written after
// the last one was, and when one is written again after that.
using TLogWriteNotice = std::function<void(const std::string& text)>;

class TKrvLog {
 public:
  TKrvLog() = default;
  ~TKrvLog();
  TKrvLog(const TKrvLog&) = delete;
  TKrvLog& operator=(const TKrvLog&) = delete;

  // Binds the log to LogFilePath/selvaronlog.txt (the working directory when empty),
  // appends "Log opened"; true when the log is open. A log that has no room for the line stays
  // open (and the notice tells): lines are written again once there is room.
  bool OpenLog(const std::string& LogFilePath);
  // One line: time stamp, ">> ", the text, CR LF, in one write. False when the log is closed or
  // the line could not be written (the log stays open and the next write tries again). A line
  // that a failed write (or a killed process) left cut short is ended before the next one.
  bool WriteToLog(std::string_view aStr);
  // Appends "Log closed" and closes; always true.
  bool CloseLog();
  // Copies the whole log to the destination, replacing it; true when the copy exists.
  bool SaveLogToFile(const std::string& aDestinationFilename);

  // Who is told when the log stops being written and when it is written again; none: nobody.
  void SetWriteNotice(TLogWriteNotice notice);

  bool UseMsec() const { return FUseMsec.load(std::memory_order_relaxed); }
  void SetUseMsec(bool value) { FUseMsec.store(value, std::memory_order_relaxed); }
  bool LogOpen() const { return FLogOpen.load(std::memory_order_acquire); }
  std::string LogFilename() const;

 private:
  // These three run under FCriticalSection. False with errno's cause in `err`.
  bool AppendLine(const std::string& line, int& err);
  bool WriteLine(std::string_view text, int& err);
  // Tells the notice of a change between written and lost lines; unlocks `lock`.
  void Tell(std::unique_lock<std::mutex>& lock, bool written, int err);

  std::string FLogFilename;
  bool FWriteFailing = false;  // the last line was lost; the operator knows
  TLogWriteNotice FNotice;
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
