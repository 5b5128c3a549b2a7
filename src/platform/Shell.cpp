#include "platform/Shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace digin {

bool OpenWithShell(const std::string& Target, const std::string& opener,
                   std::function<void(int Status)> Failed) {
  std::string program = opener;
  std::string target = Target;
  char* argv[] = {program.data(), target.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // The opener hands the target on and ends; reaping it off the main thread leaves no zombie
  // and never makes the window wait for the desktop.
  // xdg-open may wait for the viewer it starts; its failure comes when it ends.
  std::thread([pid, failed = std::move(Failed)] {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok && failed) failed(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }).detach();
  return true;
}

}  // namespace digin
