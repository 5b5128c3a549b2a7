#pragma once

#include <string>

namespace digin {

// What the firmware database tells its host while it works; the module's host implements it,
// tests use a fake. Called on the thread that runs the database operation.
class TDatabaseEvents {
 public:
  virtual ~TDatabaseEvents() = default;
  // Bytes of `name` received so far; `total` is the size the reply announced (its HEAD's until
  // the body's own), -1 while none is known. Every file but a signature, whose few hundred
  // bytes make no progress of their own.
  virtual void DownloadProgress(const std::string& name, long long received, long long total) = 0;
  // The download of `name` ended, however it ended (told after any progress of it).
  virtual void DownloadEnded(const std::string& name) { (void)name; }
};

}  // namespace digin
