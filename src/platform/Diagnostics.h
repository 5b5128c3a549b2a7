// Diagnostics: one-line notes for whoever looks into what the program did ("-- " lines of
// the operation log in the tool, standard error elsewhere). Every layer reports through
// ReportDiagnostic; the program decides where the lines go by installing a sink.
#pragma once

#include <functional>
#include <string_view>

namespace digin {

// Takes one diagnostic, without the "-- " that the sink adds where it writes.
using TDiagnosticSink = std::function<void(std::string_view text)>;

// Reports one diagnostic to the current sink; any thread, never throws. Sinks are called
// one at a time, so a sink needs no lock of its own.
void ReportDiagnostic(std::string_view text) noexcept;
// Inside a catch block: reports "<where> failed: " and what the exception says ("unknown
// error" when it is no std::exception).
void ReportCurrentException(std::string_view where) noexcept;
// "-- text" on standard error: the sink while no other is installed.
void DiagnosticToStderr(std::string_view text);

// Installs a sink for its lifetime and then restores the one before; scopes nest. Once the
// destructor has returned, no report is still inside the sink it installed.
class TScopedDiagnosticSink {
 public:
  explicit TScopedDiagnosticSink(TDiagnosticSink sink);
  ~TScopedDiagnosticSink();
  TScopedDiagnosticSink(const TScopedDiagnosticSink&) = delete;
  TScopedDiagnosticSink& operator=(const TScopedDiagnosticSink&) = delete;

 private:
  TDiagnosticSink FPrevious;
};

}  // namespace digin
