#pragma once

#include <string>

namespace digin {

// What the firmware database tells the window while it works; the window implements it,
// tests use a fake. Called on the thread that runs the database operation.
class TDatabaseEvents {
 public:
  virtual ~TDatabaseEvents() = default;
  // Bytes of `name` received so far; `total` is -1 while the size is unknown.
  virtual void DownloadProgress(const std::string& name, long long received, long long total) = 0;
};

}  // namespace digin
