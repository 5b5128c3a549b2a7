/*
 * Starts a program as a child process with its output, errors and progress on three pipes, and
 * lets the parent read, signal and reap it. The constructor does the whole start; on failure it
 * leaves the reason in FError and no process id. The caller then keeps calling Read on each stream
 * until Closed, and Reap collects the exit status and resource use. FPid ties these together: it
 * is set by a successful start and cleared by Reap, and without it Signal, Reap and the destructor
 * do nothing.
 */
#include "WorkerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace digin::cli {

namespace {

// Descriptors at or above this number: the worker's 0 to 3 are dup2'ed from them, and dup2
// onto the same number would keep its close-on-exec flag.
constexpr int kLowestParentFd = 10;

// A pipe whose ends close on exec; false with the reason in `error`.
bool MakePipe(TUniqueFd& read, TUniqueFd& write, std::string& error) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // Low ends move up, for example 5 and 6 to 10 and 11 when those are free. Otherwise an error
  // pipe sitting on descriptor 1 would be overwritten by the output's dup2 before its own turn. A
  // failed move leaves -1, which the validity check below catches.
  for (int& end : ends) {
    if (end >= kLowestParentFd) continue;
    const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, kLowestParentFd);
    ::close(end);
    end = moved;
  }
  read.Reset(ends[0]);
  write.Reset(ends[1]);
  if (!read.Valid() || !write.Valid()) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  ::fcntl(read.Get(), F_SETFL, ::fcntl(read.Get(), F_GETFL) | O_NONBLOCK);
  return true;
}

// The parent's environment with `added` put in place of variables of the same names.
std::vector<std::string> Environment(const std::vector<std::string>& added) {
  std::vector<std::string> all;
  for (char** variable = environ; variable && *variable; ++variable) {
    const std::string entry = *variable;
    // The name keeps its '=', so an added "PATH=/x" replaces "PATH=/bin" but not "PATHEXT=a".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& mine : added) replaced = replaced || mine.rfind(name, 0) == 0;
    if (!replaced) all.push_back(entry);
  }
  all.insert(all.end(), added.begin(), added.end());
  return all;
}

// The pointers lead into the strings themselves, so `texts` must outlive them and stay unchanged.
// The null at the end is how posix_spawn finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string OwnExecutable() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "digin-cli";
  return std::string(path, static_cast<std::size_t>(length));
}

TWorkerProcess::TWorkerProcess(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& environment) {
  // The parent's copies of the write ends last only as long as this constructor. If one stayed
  // open, Read would never see the end of that stream.
  TUniqueFd childEnds[kStreams];
  for (int stream = 0; stream < kStreams; ++stream)
    if (!MakePipe(FFds[stream], childEnds[stream], FError)) return;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is empty, so a read from it ends at once. The dup2 copies survive exec, while
  // the original pipe ends close.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, childEnds[Out].Get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, childEnds[Err].Get(), STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, childEnds[Progress].Get(), kWorkerProgressFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, and so does a blocked one; the worker must start
  // with neither or a forwarded SIGINT could be lost.
  for (const int signal : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // A session of its own: the terminal's Ctrl-C goes to the parent alone, and a worker can
  // never read the terminal (no question, no access word asked sixteen times at once).
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = Environment(environment);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envpPointers = Pointers(envp);
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno.
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes,
                                   argvPointers.data(), envpPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    FError = "cannot start " + program + ": " + std::strerror(failed);
    for (TUniqueFd& fd : FFds) fd.Reset();
    return;
  }
  FPid = pid;
  // Silence counts from the start, so a worker that never writes anything is measured too.
  FLastOutput = std::chrono::steady_clock::now();
}

// A worker not yet reaped is killed and waited for, so neither a running process nor a zombie
// outlives this object.
TWorkerProcess::~TWorkerProcess() {
  if (FPid <= 0) return;
  ::kill(FPid, SIGKILL);
  ::waitpid(FPid, nullptr, 0);
}

// Takes everything the pipe holds now without waiting, appending to `into`. True means the stream
// is still open, even if nothing came; false means it has ended.
bool TWorkerProcess::Read(TStream stream, std::string& into) {
  TUniqueFd& fd = FFds[stream];
  if (!fd.Valid()) return false;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), chunk, sizeof chunk);
    if (got > 0) {
      into.append(chunk, static_cast<std::size_t>(got));
      // Output on any of the streams ends the silence.
      FLastOutput = std::chrono::steady_clock::now();
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    fd.Reset();  // its end (or an error: the stream is lost either way)
    return false;
  }
}

// Tells that the streams have ended, not that the process has: it may still be exiting, so Reap
// may have to wait.
bool TWorkerProcess::Closed() const {
  for (const TUniqueFd& fd : FFds)
    if (fd.Valid()) return false;
  return true;
}

// The guard matters: kill with 0 or -1 would reach a whole group of processes instead of one.
void TWorkerProcess::Signal(int signal) {
  if (FPid > 0) ::kill(FPid, signal);
}

// wait4 gives the resource use of this one child along with its status. With `wait` false, a
// worker still running gives none and can be asked again.
std::optional<TWorkerEnd> TWorkerProcess::Reap(bool wait) {
  if (FPid <= 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  pid_t ended = 0;
  do {
    ended = ::wait4(FPid, &status, wait ? 0 : WNOHANG, &usage);
  } while (ended < 0 && errno == EINTR);
  if (ended == 0) return std::nullopt;
  // The system may reuse the number once the child is reaped, so it is forgotten at once, also
  // when wait4 failed; the result then keeps its defaults.
  FPid = -1;
  TWorkerEnd end;
  if (ended > 0 && WIFEXITED(status)) end.ExitStatus = WEXITSTATUS(status);
  if (ended > 0 && WIFSIGNALED(status)) end.Signal = WTERMSIG(status);
  const auto seconds = [](const timeval& t) {
    // For example, 2 s and 500000 microseconds give 2.5.
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  end.CpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  end.MaxRssKib = usage.ru_maxrss;
  return end;
}

// The steady clock keeps a change of the system time from looking like silence.
std::chrono::steady_clock::duration TWorkerProcess::Silent() const {
  return std::chrono::steady_clock::now() - FLastOutput;
}

}  // namespace digin::cli
