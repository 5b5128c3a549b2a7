// digin-sample-server as a second process, its standard output read line by line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace digin::test {

class TServerProcess {
 public:
  explicit TServerProcess(std::vector<std::string> args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FOut = out[0];
  }
  ~TServerProcess() {
    if (FPid > 0) Stop(SIGKILL, std::chrono::milliseconds(0));
    if (FOut >= 0) ::close(FOut);
  }
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  bool Started() const { return FPid > 0; }

  // The next line of standard output without its '\n'; empty at its end or after `timeout`.
  std::string ReadLine(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto end = FBuffer.find('\n'); end != std::string::npos) {
        std::string line = FBuffer.substr(0, end);
        FBuffer.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd ready{FOut, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
      char block[512];
      const ssize_t got = ::read(FOut, block, sizeof block);
      if (got <= 0) return {};
      FBuffer.append(block, static_cast<std::size_t>(got));
    }
  }

  // Sends `signal` (0: none) and waits for the end, at most `timeout` before killing it: the
  // exit status, or -1 when it did not exit by itself.
  int Stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (FPid <= 0) return -1;
    if (signal != 0) ::kill(FPid, signal);
    const auto until = std::chrono::steady_clock::now() + timeout;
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
    return ended == 0 || !WIFEXITED(status) ? -1 : WEXITSTATUS(status);
  }

 private:
  pid_t FPid = -1;
  int FOut = -1;
  std::string FBuffer;
};

}  // namespace digin::test
