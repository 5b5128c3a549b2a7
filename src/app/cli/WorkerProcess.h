// One worker of `update --all`: the same digin-cli for one module, in a session of its own
// (so the terminal's Ctrl-C reaches only the parent, which forwards it), its standard input
// /dev/null, its standard output (the --json result), its standard error (log lines) and its
// progress stream (fd 3) read by the parent without blocking.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace digin::cli {

// The descriptor the worker writes its progress stream to.
inline constexpr int kWorkerProgressFd = 3;

// How a worker ended.
struct TWorkerEnd {
  int ExitStatus = -1;  // -1: ended by a signal
  int Signal = 0;
  double CpuSeconds = 0;  // user + system
  long MaxRssKib = 0;     // peak resident memory
};

class TWorkerProcess {
 public:
  enum TStream { Out, Err, Progress, kStreams };

  // Starts `program` with `args` (without the program's name) and the parent's environment
  // with `environment` ("NAME=value") added; Started() says whether it runs, Error() why not.
  TWorkerProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment);
  ~TWorkerProcess();  // kills and reaps a worker still running
  TWorkerProcess(const TWorkerProcess&) = delete;
  TWorkerProcess& operator=(const TWorkerProcess&) = delete;

  bool Started() const { return FPid > 0; }
  const std::string& Error() const { return FError; }
  // The stream's descriptor while it is open, else -1 (for poll).
  int Fd(TStream stream) const { return FFds[stream].Get(); }
  // Reads what the stream holds now; false once it has ended (it is closed then).
  bool Read(TStream stream, std::string& into);
  // Every stream ended.
  bool Closed() const;
  void Signal(int signal);
  // The worker's end once it has ended (every stream closed, then reaped); none before.
  std::optional<TWorkerEnd> Reap(bool wait);
  // Time since the worker last wrote anything.
  std::chrono::steady_clock::duration Silent() const;

 private:
  pid_t FPid = -1;
  std::string FError;
  TUniqueFd FFds[kStreams];
  std::chrono::steady_clock::time_point FLastOutput;
};

// The program's own executable, for starting workers of the same build.
std::string OwnExecutable();

}  // namespace digin::cli
