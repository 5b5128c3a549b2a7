// A program run as a child process without a shell: its standard output and error read as
// they come, extra or removed environment variables, a signal sent once its standard error
// shows a text, a time limit, and its exit status.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace digin::test {

struct TChildRun {
  int Exit = -1;  // the exit status; -1 when it did not exit by itself
  std::string Out;
  std::string Err;
};

// Where one of the child's outputs goes: read by the test, /dev/null (a child that runs
// beside the test and is never read), or the test's own.
enum class TChildOutput { Read, Discard, Inherit };

struct TChildOptions {
  std::vector<std::string> Environment;  // "NAME=value", added to the test's own
  std::vector<std::string> Unset;        // names taken out of it
  // Once standard error holds this text, the signal goes to the child (once).
  std::string SignalWhen;
  int Signal = SIGINT;
  int SignalCount = 1;  // how many times, 20 ms apart
  std::chrono::milliseconds Timeout{60000};
  TChildOutput Out = TChildOutput::Read;
  TChildOutput Err = TChildOutput::Read;
};

class TChildProcess {
 public:
  // args[0] is the program: a path, or a name looked up on PATH.
  explicit TChildProcess(std::vector<std::string> args, const TChildOptions& options = {});
  ~TChildProcess();  // kills and reaps a child still running
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  pid_t Pid() const { return FPid; }
  bool Started() const { return FPid > 0; }

  // Reads both outputs until the child closes them (or the time is up), then reaps it.
  TChildRun Finish(const TChildOptions& options = {});
  // The next line of standard output without its '\n'; empty at its end or after `timeout`.
  std::string ReadLine(std::chrono::milliseconds timeout);
  // Sends `signal` (0: none) and waits for the end, at most `timeout` before killing it: the
  // exit status, or -1 when it did not exit by itself.
  int Stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  int Reap(std::chrono::steady_clock::time_point until);

  pid_t FPid = -1;
  int FOut = -1;
  int FErr = -1;
  std::string FLineBuffer;
};

// Runs the program to its end with these options.
TChildRun RunChild(std::vector<std::string> args, const TChildOptions& options = {});

// Runs an outside tool (objcopy, srec_cat, ...) found on PATH, its outputs left to the
// caller's: true when it ran and exited with 0.
bool RunTool(std::vector<std::string> args);

}  // namespace digin::test
