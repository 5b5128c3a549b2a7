// The lock of a module: the process that has a module open holds a lock file named by its
// serial number, with its program name and process id in it, so that a second process says
// who has the module instead of mixing its commands into theirs. Users in one process share
// the hold.
#pragma once

#include <optional>
#include <string>

#include "platform/FileLock.h"

namespace digin {

// $XDG_RUNTIME_DIR, else /run/lock, else the system's temporary folder; with a trailing '/'.
std::string ModuleLockFolder();
// The lock file of the module with this serial number; `scope` (THidLibrary::ModuleLockScope)
// tells apart modules of one serial number on different device sockets.
std::string ModuleLockPath(const std::string& serial, const std::string& scope = "");
// "the module SERIAL is in use by HOLDER"
std::string ModuleBusyText(const std::string& serial, const std::string& holder);

struct TModuleLockResult {
  TFileLock Lock;      // held
  std::string Holder;  // busy: "digin-cli (process 1234)", or "another process"
  std::string Error;   // neither: why the lock file could not be used
  bool Busy() const { return !Lock && !Holder.empty(); }
};

// Takes the module's lock at once or says who holds it; never waits. The program's name
// (SetLockProgramName) and this process's id go into the lock file.
TModuleLockResult TakeModuleLock(const std::string& serial, const std::string& scope = "");
// Who holds the module's lock, none when it is free or held by this process (it is not
// taken).
std::optional<std::string> ModuleLockHolder(const std::string& serial,
                                            const std::string& scope = "");

// This program's name for the lock files it holds ("digin-cli"); "digin" until set.
void SetLockProgramName(const std::string& program);
const std::string& LockProgramName();

}  // namespace digin
