#include "platform/Diagnostics.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

namespace digin {
namespace {

std::mutex gSinkLock;
TDiagnosticSink gSink;  // empty: standard error

// Set while this thread is inside a sink: a sink that reports in turn must not wait for
// the lock it holds.
thread_local bool tInSink = false;

}  // namespace

void DiagnosticToStderr(std::string_view text) {
  std::string line = "-- ";
  line += text;
  line += '\n';
  // One write, so that the lines of several threads stay whole.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void ReportDiagnostic(std::string_view text) noexcept {
  try {
    if (tInSink) {
      DiagnosticToStderr(text);
      return;
    }
    std::lock_guard<std::mutex> guard(gSinkLock);
    struct TInSink {
      TInSink() { tInSink = true; }
      ~TInSink() { tInSink = false; }
    } inSink;
    try {
      if (gSink) {
        gSink(text);
      } else {
        DiagnosticToStderr(text);
      }
    } catch (...) {
      DiagnosticToStderr(text);  // the sink failed; the line is not lost
    }
  } catch (...) {
    // Out of memory, or standard error is broken: the line has nowhere left to go.
  }
}

void ReportCurrentException(std::string_view where) noexcept {
  try {
    std::string what = "unknown error";
    try {
      if (const std::exception_ptr current = std::current_exception()) {
        std::rethrow_exception(current);
      }
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    ReportDiagnostic(std::string(where) + " failed: " + what);
  } catch (...) {
  }
}

TScopedDiagnosticSink::TScopedDiagnosticSink(TDiagnosticSink sink) {
  std::lock_guard<std::mutex> guard(gSinkLock);
  FPrevious = std::exchange(gSink, std::move(sink));
}

TScopedDiagnosticSink::~TScopedDiagnosticSink() {
  std::lock_guard<std::mutex> guard(gSinkLock);
  gSink = std::move(FPrevious);
}

}  // namespace digin
