// The module this program talks to, taken for itself: its lock file by serial number and,
// where the backend can lock it, its device node. Another program's module is left alone.
#pragma once

#include <string>

#include "platform/FileLock.h"
#include "platform/HidLibrary.h"

namespace digin {

class TModuleClaim {
 public:
  explicit TModuleClaim(THidLibrary& library) : FLibrary(library) {}
  ~TModuleClaim() { Release(); }
  TModuleClaim(const TModuleClaim&) = delete;
  TModuleClaim& operator=(const TModuleClaim&) = delete;

  // Takes the module with this serial number, letting go of another one taken before; a
  // module taken already stays taken. Empty when taken, else "the module SERIAL is in use by
  // digin-cli (process 1234)". A lock file that cannot be made is a diagnostic, not a refusal.
  std::string Take(const std::string& serial);
  void Release();
  // The serial number of the module taken; empty when none.
  const std::string& Serial() const { return FSerial; }

 private:
  THidLibrary& FLibrary;
  std::string FSerial;
  TFileLock FLock;
};

}  // namespace digin
