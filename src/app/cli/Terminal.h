// digin-cli's standard error: log lines, messages and diagnostics as lines, and on a terminal
// one status line below them (a progress bar, a moving line; update --all's table of rows)
// that is drawn again in place.
// Questions and the access word are asked on the terminal. Lines come from any thread
// (diagnostics); everything written goes through one lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace digin::cli {

enum class TAnswer { Yes, No, Cancel };

// How much standard error tells: only the errors, also the command's own lines and the
// warnings, or also the operation log's and the diagnostics' lines.
enum class TVerbosity { Quiet, Normal, Verbose };

class TTerminal {
 public:
  TTerminal();

  // Standard error is a terminal: progress bars and moving lines.
  bool Live() const { return FLive; }
  // Standard input and standard error are a terminal: questions can be asked.
  bool CanAsk() const { return FCanAsk; }

  void SetVerbosity(TVerbosity verbosity) { FVerbosity = verbosity; }
  TVerbosity Verbosity() const { return FVerbosity; }

  // One line (several when the text holds CR or LF) below the status line's place: the
  // command's own (not with --quiet).
  void Line(std::string_view text);
  // An error: said at every verbosity.
  void Error(std::string_view text);
  // A detail (a log line, a diagnostic): only with --verbose.
  void Detail(std::string_view text);
  // The status line (or block: rows separated by '\n'), drawn in place; empty removes it.
  // Nothing unless Live, nor with --quiet.
  void Status(const std::string& text);
  // The terminal's width in characters: its own, else COLUMNS, else 80.
  int Width() const;

  // Asks until the operator answers y(es), n(o) or, when allowed, c(ancel); none when the
  // input ends or a stop signal arrives.
  std::optional<TAnswer> Ask(const std::string& question, bool withCancel);
  // Reads one line from the controlling terminal without echo; none without a terminal or
  // when a stop signal arrives.
  std::optional<std::string> ReadSecret(const std::string& prompt);

 private:
  void WriteLocked(std::string_view bytes);
  void Write(std::string_view text);
  void ClearStatusLocked();

  bool FLive = false;
  bool FCanAsk = false;
  TVerbosity FVerbosity = TVerbosity::Normal;
  std::mutex FLock;
  std::string FStatus;  // shown now
};

}  // namespace digin::cli
