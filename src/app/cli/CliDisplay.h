// The window's display for digin-cli: the window model's log lines go to standard error, its
// progress bar becomes a progress bar per phase (or plain lines without a terminal), its
// dialogs become messages or questions on the terminal (--yes answers them), its file
// dialogs take the file named on the command line, and Ctrl-C becomes its stop request.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CliOptions.h"
#include "ProgressLine.h"
#include "Terminal.h"
#include "host/HostEvents.h"
#include "platform/Stopwatch.h"
#include "ui/model/OperatorDisplay.h"

namespace digin {
class TModuleHost;
}

namespace digin::cli {

// One dialog as the operator was shown it, and the answer it got.
struct TShownMessage {
  std::string Caption;
  std::string Title;
  std::string Text;
  std::string Answer;  // "yes", "no" or "cancel" for a question; empty for a message
};

class TCliDisplay : public TOperatorDisplay, public THostObserver {
 public:
  TCliDisplay(TTerminal& terminal, const TCliOptions& options);

  // The host whose operations it follows (its events come to it as its observer).
  void Follow(const TModuleHost* host);
  // What the progress bar counts in the current command ("lines", "bytes") where the engine
  // names no step of its own (the step's unit comes first).
  void SetProgressUnit(const std::string& unit) {
    FUnit = unit == "bytes" ? TProgressUnit::Bytes : TProgressUnit::Lines;
  }
  // The file the next file dialog returns.
  void SetDialogFile(std::string file) { FDialogFile = std::move(file); }
  // Runs on the main thread's timer: the moving line, the stop notice, a worker's progress.
  void Tick();
  // A worker of update --all hands the verb's result for people to its parent this way.
  void SendReport(const std::string& text);

  // What happened.
  const std::vector<TShownMessage>& Messages() const { return FMessages; }
  bool Declined() const { return FDeclined; }
  // The host's version loads that ended since it was built.
  std::uint64_t VersionLoads() const { return FVersionLoads; }
  // Whether the last version load read the module (false before the first).
  bool LastVersionLoadRead() const { return FLastVersionLoadRead; }
  // The window's log lines seen so far.
  const std::vector<std::string>& LogLines() const { return FLogLines; }

  // TOperatorDisplay
  TModalResult ShowModalDialog(TFrmMessageDialog& dialog) override;
  std::optional<std::string> OpenFileDialog(const TFileDialog& dialog) override;
  std::optional<std::string> SaveFileDialog(const TFileDialog& dialog) override;
  void ShowAbout(TAboutForm& about) override;
  bool OpenWithShell(const std::string& Target, std::function<void()> Failed) override;
  void ModelChanged() override {}
  bool StopRequested() override;

  // THostObserver
  void LogLine(const std::string& Text) override;
  void Progress(const THostProgress& Progress) override;
  void VersionsLoaded(bool Read) override;
  void Waiting(TUpdateState State, std::uint32_t Msec) override;
  void OperationBegan(TLongOperationKind) override { ++FOperations; }
  void OperationEnded(TLongOperationKind Kind, const TUpdateOutcome* Outcome) override;
  // What the last update run or restore did, as its end told it; none when the last restore
  // was refused before it began.
  const std::optional<TUpdateOutcome>& LastOutcome() const { return FLastOutcome; }

 private:
  struct TPhase {
    bool Active = false;
    int Row = 0;
    std::string File;  // a download's; empty for the engine's phases
    double Min = 0;
    double Max = 0;
    double Value = 0;  // what the phase has done: Min until the bar really moved
    double Start = 0;  // the bar's value when the phase (or its range) began
    TProgressUnit Unit = TProgressUnit::Lines;  // what the bar counts
    TStopwatch Watch;
    int PlainStep = 0;  // the last tenth printed without a terminal
    std::chrono::steady_clock::time_point Drawn{};
  };
  // "waiting for the module to come back, 3 s of 10"; empty when no wait is under way.
  std::string WaitLine() const;
  // Says "Stopping..." once for each new stop signal.
  void AcknowledgeStops();
  void FollowProgress(const THostProgress& bar);
  void EndPhase();
  // The phase's share done (0 to 1), its rate per second (0: none yet) and seconds left (< 0:
  // not known).
  struct TPhaseNumbers {
    double Fraction = 0;
    double Rate = 0;
    double SecondsLeft = -1;
  };
  TPhaseNumbers PhaseNumbers() const;
  TProgressLineParts PhaseParts() const;
  std::size_t Columns() const;  // the terminal's width
  void DrawPhase(bool force);
  // A worker's progress stream: what it is doing now, as a JSON line, when it changed and at
  // least once a second (the parent's sign of life).
  void SendProgress();
  void Send(const std::string& line);

  TTerminal& FTerminal;
  const TCliOptions& FOptions;
  const TModuleHost* FHost = nullptr;
  TProgressUnit FUnit = TProgressUnit::Lines;
  std::optional<std::string> FDialogFile;
  std::vector<TShownMessage> FMessages;
  bool FDeclined = false;
  std::uint64_t FVersionLoads = 0;
  bool FLastVersionLoadRead = false;
  std::vector<std::string> FLogLines;
  TStopwatch FSinceLogLine;
  TPhase FPhase;
  std::optional<TProgressStep> FStep;  // the engine's named step, while the bar shows
  int FStopsSeen = 0;
  int FOperations = 0;  // long operations under way
  std::optional<TUpdateOutcome> FLastOutcome;
  unsigned FSpin = 0;
  std::optional<TUpdateState> FWait;  // what the host waits for the module for
  std::uint32_t FWaitMsec = 0;
  TStopwatch FWaitWatch;
  std::string FSentProgress;
  TStopwatch FSinceSent;
};

}  // namespace digin::cli
