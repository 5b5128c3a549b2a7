#include "CliDisplay.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "StopSignal.h"
#include "platform/Text.h"
#include "ui/model/MainForm.h"

namespace digin::cli {

namespace {

constexpr const char kSpinner[] = {'|', '/', '-', '\\'};
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// A moving line only once a step has taken this long: short steps would flicker.
constexpr std::int64_t kMovingLineAfterMsec = 300;

// A worker's progress: at most this often, and at least this often (its sign of life).
constexpr std::int64_t kProgressSendMsec = 200;
constexpr std::int64_t kAliveSendMsec = 1000;
using TProgressJson = nlohmann::json;

// A processor as a progress line names it: "Controller", "PWM DAC DSP".
std::string RowName(int row) {
  return UpperFirstAscii(Facts(static_cast<TImageTarget>(row)).Name);
}

// Texts of the model use CR between lines; one line each here.
std::string OneLine(const std::string& text) {
  std::string line = text;
  std::replace(line.begin(), line.end(), '\r', ' ');
  return line;
}

// The log lines standard error shows without --verbose: warnings and failures, which the
// operator has to know of (an update server that is not reachable among them: the offer is
// then the local database's); the rest (the versions loaded, each step) is the log's.
constexpr std::string_view kWarningWords[] = {"Warning", "Notice", "Error",  "error",
                                              "FAILED",  "Failed", "failed", "refused",
                                              "cannot",  "Unable", "unable", "not reachable"};

// What the host waits for the module for, as the moving line says it.
const char* WaitText(TUpdateState state) {
  switch (state) {
    case usDeviceBoot:
      return "waiting for the module to come back";
    case usInitUpdate:
      return "waiting for the module to start its bootloader";
    case usPwmDacCollect:
      return "waiting for the PWM DAC board to answer";
    case usUpdateActive:
      break;
  }
  return "waiting for the module";
}

bool IsWarning(const std::string& line) {
  return std::any_of(std::begin(kWarningWords), std::end(kWarningWords),
                     [&](std::string_view word) { return line.find(word) != std::string::npos; });
}

}  // namespace

TCliDisplay::TCliDisplay(TTerminal& terminal, const TCliOptions& options)
    : FTerminal(terminal), FOptions(options) {}

void TCliDisplay::Follow(const TModuleHost* host) {
  FHost = host;
}

bool TCliDisplay::StopRequested() {
  // The engine asks between commands: the operator hears of the stop at once, not at the
  // next tick, which may come only after the run's verdict.
  AcknowledgeStops();
  return StopSignalCount() > 0;
}

void TCliDisplay::AcknowledgeStops() {
  const int stops = StopSignalCount();
  if (stops <= FStopsSeen) return;
  FTerminal.Line(FStopsSeen == 0 ? "Stopping: the command in flight completes, then the step fails"
                                 : "Still stopping: a command is never cut in half");
  FStopsSeen = stops;
}

void TCliDisplay::LogLine(const std::string& line) {
  FLogLines.push_back(line);
  if (FTerminal.Verbosity() == TVerbosity::Verbose)
    FTerminal.Detail(line);
  else if (IsWarning(line))
    FTerminal.Line(line);
  FSinceLogLine.Restart();
}

void TCliDisplay::OperationEnded(TLongOperationKind Kind, const TUpdateOutcome* Outcome) {
  --FOperations;
  if (Kind != TLongOperationKind::UpdateRun) return;
  if (Outcome)
    FLastOutcome = *Outcome;
  else
    FLastOutcome.reset();
}

void TCliDisplay::VersionsLoaded(bool Read) {
  ++FVersionLoads;
  FLastVersionLoadRead = Read;
}

void TCliDisplay::Waiting(TUpdateState State, std::uint32_t Msec) {
  if (Msec == 0) {
    FWait.reset();
    if (!FPhase.Active) FTerminal.Status("");
    return;
  }
  FWait = State;
  FWaitMsec = Msec;
  FWaitWatch.Restart();
  // Without a terminal the wait is said once, with how long it may take.
  if (!FTerminal.Live()) {
    char text[96];
    std::snprintf(text, sizeof text, "%s (up to %.0f s)", WaitText(State),
                  std::ceil(static_cast<double>(Msec) / 1000));
    FTerminal.Line(text);
  }
}

std::string TCliDisplay::WaitLine() const {
  if (!FWait) return {};
  char text[128];
  std::snprintf(text, sizeof text, "%s, %lld s of %.0f", WaitText(*FWait),
                static_cast<long long>(FWaitWatch.ElapsedMilliseconds() / 1000),
                std::ceil(static_cast<double>(FWaitMsec) / 1000));
  return text;
}

void TCliDisplay::Progress(const THostProgress& bar) {
  FollowProgress(bar);
}

void TCliDisplay::FollowProgress(const THostProgress& bar) {
  // A phase that ends is summed up with the step it had, in that step's unit.
  if (!bar.Shown) {
    if (FPhase.Active) EndPhase();
    FStep = bar.Step;
    return;
  }
  const int row = static_cast<int>(IndexOf(bar.Processor));
  const double min = static_cast<double>(bar.Min);
  const double max = static_cast<double>(bar.Max);
  const bool moved =
      row != FPhase.Row || min != FPhase.Min || max != FPhase.Max || bar.File != FPhase.File;
  const auto clamped = [&] {
    return std::clamp(static_cast<double>(bar.Value), FPhase.Min, std::max(FPhase.Min, FPhase.Max));
  };
  if (FPhase.Active && moved) {
    // The bar shows before the engine announces the range of its work (still holding the
    // last phase's value): that is the phase's start, not a phase of its own.
    if (row == FPhase.Row && bar.File == FPhase.File && FPhase.Value <= FPhase.Min) {
      FPhase.Min = min;
      FPhase.Max = max;
      FPhase.Start = clamped();
      FPhase.Value = FPhase.Min;
      FPhase.PlainStep = 0;
      FPhase.Watch.Restart();
    } else {
      EndPhase();
    }
  }
  FStep = bar.Step;
  if (!FPhase.Active) {
    FPhase = TPhase{};
    FPhase.Active = true;
    FPhase.Row = row;
    FPhase.File = bar.File;
    FPhase.Min = min;
    FPhase.Max = max;
    // A download starts from its first byte, however late its first report comes (a small
    // file's only one tells it whole).
    FPhase.Start = bar.File.empty() ? clamped() : FPhase.Min;
    FPhase.Value = FPhase.Min;
    FPhase.Unit = FStep ? FStep->Unit : FUnit;
  }
  // Only what the bar reached by moving counts: not the value it showed before the work
  // began, and nothing it is set to after a stop, when the pass only winds up.
  const double now = clamped();
  // A bar set back below the value the phase began with showed the last phase's end until
  // then (the same range again): its work starts from here.
  if (now < FPhase.Start) FPhase.Start = now;
  if (StopSignalCount() == 0 && now != FPhase.Start) {
    // The bar counts in the unit of the step that moves it, not of one named while it stands
    // (a version record after the verify's lines).
    if (now != FPhase.Value && FStep) FPhase.Unit = FStep->Unit;
    FPhase.Value = now;
  }
  DrawPhase(false);
}

TCliDisplay::TPhaseNumbers TCliDisplay::PhaseNumbers() const {
  TPhaseNumbers numbers;
  const double span = FPhase.Max - FPhase.Min;
  const double done = FPhase.Value - FPhase.Min;
  numbers.Fraction = span > 0 ? done / span : 0;
  const double seconds = static_cast<double>(FPhase.Watch.ElapsedMilliseconds()) / 1000;
  numbers.Rate = seconds > 0 ? done / seconds : 0;
  if (numbers.Rate > 0 && numbers.Fraction < 1) numbers.SecondsLeft = (span - done) / numbers.Rate;
  return numbers;
}

TProgressLineParts TCliDisplay::PhaseParts() const {
  const TPhaseNumbers n = PhaseNumbers();
  TProgressLineParts parts;
  parts.Name = FPhase.File.empty() ? RowName(FPhase.Row) : FPhase.File;
  parts.NameIsFile = !FPhase.File.empty();
  parts.Fraction = n.Fraction;
  parts.Rate = n.Rate;
  parts.SecondsLeft = n.SecondsLeft;
  parts.Unit = FPhase.Unit;
  // The run's step under way: "step 4 of 14: verify".
  if (FStep) {
    parts.Step = FStep->Step;
    parts.Steps = FStep->Steps;
    parts.Phase = PhaseName(FStep->Phase);
  }
  if (!FLogLines.empty()) parts.LogLine = OneLine(FLogLines.back());
  return parts;
}

void TCliDisplay::DrawPhase(bool force) {
  if (FTerminal.Live()) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - FPhase.Drawn < kRedrawInterval) return;
    FPhase.Drawn = now;
    FTerminal.Status(TerminalProgressLine(PhaseParts(), Columns()));
    return;
  }
  // Without a terminal: a line at every tenth.
  const double span = FPhase.Max - FPhase.Min;
  if (span <= 0) return;
  const int step = static_cast<int>((FPhase.Value - FPhase.Min) / span * 10);
  if (step <= FPhase.PlainStep) return;
  FPhase.PlainStep = step;
  FTerminal.Line("progress: " + PlainProgressLine(PhaseParts()));
}

std::size_t TCliDisplay::Columns() const {
  return static_cast<std::size_t>(std::max(FTerminal.Width(), 20));
}

void TCliDisplay::EndPhase() {
  FTerminal.Status("");
  // A phase that never moved has no summary: no "100 %" it did not reach.
  if (FPhase.Max > FPhase.Min && FPhase.Value > FPhase.Min) {
    char took[48];
    std::snprintf(took, sizeof took, " in %.1f s",
                  static_cast<double>(FPhase.Watch.ElapsedMilliseconds()) / 1000);
    TProgressLineParts summary = PhaseParts();
    summary.Took = took;
    const std::string prefix = "progress: ";
    // On a terminal the summary fits its width, as the bar did.
    FTerminal.Line(prefix + (FTerminal.Live()
                                 ? TerminalProgressLine(summary, Columns() - prefix.size())
                                 : PlainProgressLine(summary)));
  }
  FPhase.Active = false;
}

void TCliDisplay::Tick() {
  AcknowledgeStops();
  SendProgress();
  if (!FHost || !FTerminal.Live()) return;
  if (FPhase.Active) {
    DrawPhase(false);
    return;
  }
  // A wait for the module: what for, and until when.
  if (FWait) {
    FTerminal.Status(std::string(1, kSpinner[FSpin++ % sizeof kSpinner]) + " " + WaitLine());
    return;
  }
  // A long step without a bar (an erase, a restart): a line that keeps moving.
  if (FOperations > 0 && FSinceLogLine.ElapsedMilliseconds() > kMovingLineAfterMsec &&
      !FLogLines.empty()) {
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "  %.1f s",
                  static_cast<double>(FSinceLogLine.ElapsedMilliseconds()) / 1000);
    FTerminal.Status(std::string(1, kSpinner[FSpin++ % sizeof kSpinner]) + " " +
                     OneLine(FLogLines.back()) + elapsed);
  } else {
    FTerminal.Status("");
  }
}

void TCliDisplay::SendProgress() {
  if (FOptions.ProgressFd < 0) return;
  const auto sinceSent = FSinceSent.ElapsedMilliseconds();
  if (sinceSent < kProgressSendMsec) return;
  TProgressJson progress = {{"processor", nullptr}, {"percent", nullptr}, {"left_s", nullptr}};
  if (FPhase.Active) {
    const TPhaseNumbers n = PhaseNumbers();
    progress["processor"] = PhaseParts().Name;
    progress["percent"] = static_cast<int>(n.Fraction * 100);
    if (n.SecondsLeft >= 0) progress["left_s"] = std::lround(n.SecondsLeft);
  }
  progress["step"] = FLogLines.empty() ? std::string() : OneLine(FLogLines.back());
  std::string line = progress.dump(-1, ' ', false, TProgressJson::error_handler_t::replace);
  if (line == FSentProgress && sinceSent < kAliveSendMsec) return;
  FSinceSent.Restart();
  FSentProgress = line;
  Send(line);
}

void TCliDisplay::SendReport(const std::string& text) {
  if (FOptions.ProgressFd < 0) return;
  Send(TProgressJson{{"report", text}}.dump(-1, ' ', false,
                                            TProgressJson::error_handler_t::replace));
}

void TCliDisplay::Send(const std::string& line) {
  // A line at a time through the pipe; a parent that went away takes nothing more.
  const std::string whole = line + "\n";
  std::string_view bytes = whole;
  while (!bytes.empty()) {
    const ssize_t put = ::write(FOptions.ProgressFd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

TModalResult TCliDisplay::ShowModalDialog(TFrmMessageDialog& dialog) {
  TShownMessage shown{dialog.Caption, dialog.lblTitle.Text(), dialog.LblInfo.Text(), {}};
  const bool question = dialog.bNo.Visible();
  // An error, and the question about to be asked, are said also with --quiet.
  const std::string said = shown.Caption + ": " + shown.Title + "\r" + shown.Text;
  if (question || shown.Caption == "Error")
    FTerminal.Error(said);
  else
    FTerminal.Line(said);
  TButton* pressed = &dialog.bOk;
  if (question) {
    std::optional<TAnswer> answer;
    if (FOptions.Yes) {
      answer = TAnswer::Yes;
      FTerminal.Line("(answered yes: --yes)");
    } else if (FTerminal.CanAsk()) {
      answer = FTerminal.Ask(OneLine(shown.Title) + "?", dialog.bCancel.Visible());
    } else {
      FTerminal.Line("(answered no: give --yes to answer yes without a terminal)");
    }
    if (!answer) answer = TAnswer::No;
    if (*answer != TAnswer::Yes) FDeclined = true;
    pressed = *answer == TAnswer::Yes  ? &dialog.bOk
              : *answer == TAnswer::No ? &dialog.bNo
                                       : &dialog.bCancel;
    shown.Answer = *answer == TAnswer::Yes ? "yes" : *answer == TAnswer::No ? "no" : "cancel";
  }
  FMessages.push_back(shown);
  pressed->Click();
  return dialog.ModalResult;
}

std::optional<std::string> TCliDisplay::OpenFileDialog(const TFileDialog&) {
  auto file = std::move(FDialogFile);
  FDialogFile.reset();
  return file;
}

std::optional<std::string> TCliDisplay::SaveFileDialog(const TFileDialog&) {
  auto file = std::move(FDialogFile);
  FDialogFile.reset();
  return file;
}

void TCliDisplay::ShowAbout(TAboutForm& about) {
  FTerminal.Line(about.lblProduct.Text() + " " + about.lblSoftwareVersion.Text());
  about.bClose.Click();
}

bool TCliDisplay::OpenWithShell(const std::string& Target, std::function<void()>) {
  // A command-line tool starts no desktop program; it says where the document is.
  FTerminal.Line("See " + Target);
  return true;
}

}  // namespace digin::cli
