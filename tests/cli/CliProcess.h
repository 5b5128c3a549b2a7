// digin-cli (or digin-sim) as a child process: its standard output and error read as they
// come, extra environment variables, and a signal sent once its standard error shows a text.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace digin::test {

struct TCliRun {
  int Exit = -1;  // the exit status; -1 when it did not exit by itself
  std::string Out;
  std::string Err;
};

struct TCliRunOptions {
  std::vector<std::string> Environment;  // "NAME=value", added to the test's own
  std::vector<std::string> Unset;        // names taken out of it
  // Once standard error holds this text, the signal goes to the child (once).
  std::string SignalWhen;
  int Signal = SIGINT;
  int SignalCount = 1;  // how many times, 20 ms apart
  std::chrono::milliseconds Timeout{60000};
  // Both outputs go to /dev/null: a child that runs beside the test and is never read.
  bool Discard = false;
};

class TChildProcess {
 public:
  TChildProcess(std::vector<std::string> args, const TCliRunOptions& options = {}) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.Discard) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool dropped = false;
      for (const std::string& name : options.Unset) dropped |= entry.rfind(name + "=", 0) == 0;
      if (!dropped) environment.push_back(entry);
    }
    for (const std::string& entry : options.Environment) environment.push_back(entry);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    FOut = out[0];
    FErr = err[0];
  }
  ~TChildProcess() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, nullptr, 0);
    }
    if (FOut >= 0) ::close(FOut);
    if (FErr >= 0) ::close(FErr);
  }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  pid_t Pid() const { return FPid; }

  // Reads both outputs until the child closes them (or the time is up), then reaps it.
  TCliRun Finish(const TCliRunOptions& options = {}) {
    TCliRun run;
    const auto until = std::chrono::steady_clock::now() + options.Timeout;
    int signalsLeft = options.SignalWhen.empty() ? 0 : options.SignalCount;
    bool outOpen = FOut >= 0;
    bool errOpen = FErr >= 0;
    while ((outOpen || errOpen) && std::chrono::steady_clock::now() < until) {
      pollfd fds[2] = {{outOpen ? FOut : -1, POLLIN, 0}, {errOpen ? FErr : -1, POLLIN, 0}};
      ::poll(fds, 2, 20);
      outOpen = outOpen && Drain(FOut, fds[0].revents, run.Out);
      errOpen = errOpen && Drain(FErr, fds[1].revents, run.Err);
      if (signalsLeft > 0 && run.Err.find(options.SignalWhen) != std::string::npos) {
        ::kill(FPid, options.Signal);
        --signalsLeft;
      }
    }
    if (FPid <= 0) return run;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(FPid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < until) {
      ::poll(nullptr, 0, 10);
    }
    if (ended == 0) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, &status, 0);
    }
    FPid = -1;
    run.Exit = ended != 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

 private:
  // Appends what is there; false once the pipe is closed.
  static bool Drain(int fd, short revents, std::string& into) {
    if (!(revents & (POLLIN | POLLHUP | POLLERR))) return true;
    char block[4096];
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got <= 0) return false;
    into.append(block, static_cast<std::size_t>(got));
    return true;
  }

  pid_t FPid = -1;
  int FOut = -1;
  int FErr = -1;
};

inline TCliRun RunChild(std::vector<std::string> args, const TCliRunOptions& options = {}) {
  TChildProcess child(std::move(args), options);
  return child.Finish(options);
}

}  // namespace digin::test
