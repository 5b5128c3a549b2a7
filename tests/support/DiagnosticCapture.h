// Collects the diagnostics reported while it lives, from any thread, in place of the
// program's sink. Each line wakes a pumping wait, so a test can pump until one arrives.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Diagnostics.h"
#include "platform/MainThread.h"

namespace digin::test {

class TDiagnosticCapture {
 public:
  TDiagnosticCapture() : FScope([this](std::string_view text) { Add(text); }) {}

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FLines;
  }
  // True when a line holds `part`.
  bool Contains(std::string_view part) const {
    std::lock_guard<std::mutex> guard(FLock);
    for (const std::string& line : FLines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(FLock);
    FLines.clear();
  }

 private:
  void Add(std::string_view text) {
    {
      std::lock_guard<std::mutex> guard(FLock);
      FLines.emplace_back(text);
    }
    WakeMainThread();
  }

  mutable std::mutex FLock;
  std::vector<std::string> FLines;
  TScopedDiagnosticSink FScope;  // last: installed once the lines exist, removed first
};

}  // namespace digin::test
