/*
 * Spawns a program with its outputs on pipes, in a session of its own, and collects what it writes
 * and how it ends. The constructor sets up the pipes, environment and arguments; Finish or
 * ReadLine then reads the parent's ends, and Finish and Stop both end in Reap, which clears FPid
 * so that the destructor leaves an ended child alone. RunChild does all this in one call, while
 * RunTool uses no pipes and waits without a time limit.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace digin::test {
namespace {

// The test's environment without the names to unset, with the extra entries after it.
std::vector<std::string> ChildEnvironment(const TChildOptions& options) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool dropped = false;
    // The "=" makes the whole name match: unsetting HOME drops "HOME=/x" but keeps "HOMEPAGE=y".
    for (const std::string& name : options.Unset) dropped |= entry.rfind(name + "=", 0) == 0;
    if (!dropped) environment.push_back(entry);
  }
  for (const std::string& entry : options.Environment) environment.push_back(entry);
  return environment;
}

// The pointers borrow the strings' storage, so the strings must outlive them unchanged; the null
// at the end terminates the list for the spawn call.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Appends what is there; false once the pipe is closed.
bool Drain(int fd, short revents, std::string& into) {
  // Without an event a read could block. A hangup is read too, since the pipe may still hold
  // output; its end shows as a read of 0.
  if (!(revents & (POLLIN | POLLHUP | POLLERR))) return true;
  char block[4096];
  const ssize_t got = ::read(fd, block, sizeof block);
  if (got <= 0) return false;
  into.append(block, static_cast<std::size_t>(got));
  return true;
}

}  // namespace

TChildProcess::TChildProcess(std::vector<std::string> args, const TChildOptions& options) {
  int out[2];
  int err[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 stay open
  // there.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const auto direct = [&](TChildOutput output, int pipeEnd, int fd) {
    // Inherit matches neither case, so the child keeps the test's own descriptor.
    if (output == TChildOutput::Read) posix_spawn_file_actions_adddup2(&actions, pipeEnd, fd);
    if (output == TChildOutput::Discard)
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
  };
  direct(options.Out, out[1], STDOUT_FILENO);
  direct(options.Err, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> environment = ChildEnvironment(options);
  std::vector<char*> envp = Pointers(environment);
  std::vector<char*> argv = Pointers(args);
  // A session of its own has no controlling terminal: a program under test that would ask
  // on the terminal (the access word) finds none, as from a script, and never waits there.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  if (::posix_spawnp(&FPid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
    FPid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // The write ends are closed here first, as an open copy in this process would keep reads from
  // ever reaching the end.
  FOut = out[0];
  FErr = err[0];
}

TChildProcess::~TChildProcess() {
  if (FPid > 0) {
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
  }
  if (FOut >= 0) ::close(FOut);
  if (FErr >= 0) ::close(FErr);
}

// Only the timeout and signal options matter here; the others took effect when the child was
// spawned.
TChildRun TChildProcess::Finish(const TChildOptions& options) {
  TChildRun run;
  const auto until = std::chrono::steady_clock::now() + options.Timeout;
  int signalsLeft = options.SignalWhen.empty() ? 0 : options.SignalCount;
  bool outOpen = FOut >= 0;
  bool errOpen = FErr >= 0;
  while ((outOpen || errOpen) && std::chrono::steady_clock::now() < until) {
    // poll skips a descriptor of -1, so a closed output no longer wakes the loop.
    pollfd fds[2] = {{outOpen ? FOut : -1, POLLIN, 0}, {errOpen ? FErr : -1, POLLIN, 0}};
    ::poll(fds, 2, 20);
    outOpen = outOpen && Drain(FOut, fds[0].revents, run.Out);
    errOpen = errOpen && Drain(FErr, fds[1].revents, run.Err);
    // The text stays in run.Err once seen, so each further pass sends one more signal until the
    // count is used up.
    if (signalsLeft > 0 && run.Err.find(options.SignalWhen) != std::string::npos) {
      ::kill(FPid, options.Signal);
      --signalsLeft;
    }
  }
  if (FPid <= 0) return run;
  // Reaping shares the deadline: if the outputs close after 10 of 60 seconds, 50 remain for the
  // exit.
  run.Exit = Reap(until);
  return run;
}

std::string TChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto end = FLineBuffer.find('\n'); end != std::string::npos) {
      std::string line = FLineBuffer.substr(0, end);
      FLineBuffer.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd ready{FOut, POLLIN, 0};
    // The remaining time is checked first because poll takes a negative timeout as no limit.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
    char block[512];
    const ssize_t got = ::read(FOut, block, sizeof block);
    if (got <= 0) return {};
    FLineBuffer.append(block, static_cast<std::size_t>(got));
  }
}

int TChildProcess::Stop(int signal, std::chrono::milliseconds timeout) {
  if (FPid <= 0) return -1;
  if (signal != 0) ::kill(FPid, signal);
  return Reap(std::chrono::steady_clock::now() + timeout);
}

int TChildProcess::Reap(std::chrono::steady_clock::time_point until) {
  int status = 0;
  pid_t ended = 0;
  // waitpid gives 0 while the child runs; it is asked at least once, even when the time is already
  // up.
  while ((ended = ::waitpid(FPid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < until) {
    ::poll(nullptr, 0, 10);
  }
  if (ended == 0) {
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, &status, 0);
  }
  // Once reaped, the process number may be reused, so it must not be signalled again.
  FPid = -1;
  // After a kill for lateness ended is still 0, which gives -1.
  return ended != 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TChildRun RunChild(std::vector<std::string> args, const TChildOptions& options) {
  TChildProcess child(std::move(args), options);
  return child.Finish(options);
}

bool RunTool(std::vector<std::string> args) {
  std::vector<char*> argv = Pointers(args);
  pid_t pid = 0;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  const bool spawned =
      ::posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ) == 0;
  posix_spawnattr_destroy(&attributes);
  if (!spawned) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace digin::test
