// update --all: every attached module at once, each by a worker process of its own (this same
// digin-cli with --serial, --json and a progress stream), so that a crash or a stuck module
// touches no other. The parent lists the modules, lets them go, starts the workers, shows
// their progress, forwards Ctrl-C to each and gives a verdict per module and one exit code.
#include <poll.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <set>

#include "FleetReport.h"
#include "StopSignal.h"
#include "Verbs.h"
#include "WorkerProcess.h"
#include "host/ModuleIdentity.h"
#include "platform/HidSocketPath.h"
#include "platform/Stopwatch.h"
#include "platform/Text.h"

namespace digin::cli {

namespace {

constexpr int kPollMsec = 100;
constexpr std::int64_t kRedrawMsec = 200;
// A worker says what it does at least once a second; one that said nothing at all for this
// long hangs, and is ended as that module's failure. The longest a worker is silent by design
// is a download that holds its main thread, bounded by the database's time limits.
constexpr auto kWorkerSilenceLimit = std::chrono::minutes(5);

// The worker's arguments: the parent's own without --all and --json, the module's serial
// number (after '=': a serial number that starts with '-' is no option), on the device socket
// the module's own socket, the JSON result and the progress stream.
std::vector<std::string> WorkerArguments(const TCliOptions& options, const std::string& serial,
                                         const std::string& socket) {
  std::vector<std::string> args;
  const auto given = [](const std::string& arg, const char* option) {
    return arg.rfind(std::string(option) + "=", 0) == 0;
  };
  for (std::size_t i = 0; i < options.Arguments.size(); ++i) {
    const std::string& arg = options.Arguments[i];
    if (arg == "--all" || arg == "--json" || given(arg, "--progress-fd")) continue;
    if (arg == "--progress-fd" || (!socket.empty() && arg == "--device-socket")) {
      ++i;  // and its value
      continue;
    }
    if (!socket.empty() && given(arg, "--device-socket")) continue;
    args.push_back(arg);
  }
  if (!socket.empty()) args.push_back("--device-socket=" + socket);
  args.push_back("--serial=" + serial);
  args.push_back("--json");
  args.push_back("--progress-fd=" + std::to_string(kWorkerProgressFd));
  return args;
}

// Complete lines taken off the front of `buffer`.
std::vector<std::string> TakeLines(std::string& buffer) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(buffer.substr(start, end - start));
  buffer.erase(0, start);
  return lines;
}

// One line of a worker's progress stream into its row.
void TakeProgress(TFleetModule& module, const std::string& line) {
  const TJson progress = TJson::parse(line, nullptr, false);
  if (!progress.is_object()) return;
  if (const auto report = progress.find("report"); report != progress.end()) {
    if (report->is_string()) module.Report += report->get<std::string>();
    return;
  }
  const auto text = [&](const char* key) {
    const auto found = progress.find(key);
    return found != progress.end() && found->is_string() ? PrintableText(found->get<std::string>())
                                                         : std::string();
  };
  const auto number = [&](const char* key) -> std::optional<long> {
    const auto found = progress.find(key);
    if (found == progress.end() || !found->is_number_integer()) return std::nullopt;
    return found->get<long>();
  };
  module.Processor = text("processor");
  module.Step = text("step");
  const auto percent = number("percent");
  module.Percent = percent ? std::optional<int>(static_cast<int>(*percent)) : std::nullopt;
  module.SecondsLeft = number("left_s");
}

// The module's verdict from how its worker ended and what it said.
void EndModule(TFleetModule& module, const TWorkerEnd& end, const std::string& out) {
  module.Ended = true;
  module.End = end;
  module.Result = TJson::parse(out, nullptr, false);
  if (!module.Result.is_object()) module.Result = nullptr;
  if (end.Signal != 0) {
    module.Code = TExitCode::Failed;
    if (module.Reason.empty())
      module.Reason = "its worker ended on signal " + std::to_string(end.Signal) + " (" +
                      strsignal(end.Signal) + ")";
    return;
  }
  module.Code = end.ExitStatus >= 0 && end.ExitStatus <= ExitStatus(TExitCode::SeveralFailures)
                    ? static_cast<TExitCode>(end.ExitStatus)
                    : TExitCode::Failed;
  if (module.Code != TExitCode::Success && !module.Result.is_object() && module.Reason.empty())
    module.Reason = "its worker ended with exit status " + std::to_string(end.ExitStatus) +
                    " and gave no result";
}

// Modules that their serial numbers do not tell apart (the same one, none, or the same socket
// name); empty when every one is distinct.
std::string Indistinct(const std::vector<THidDeviceIdentity>& devices) {
  std::set<std::string> names;
  std::string clash;
  for (const THidDeviceIdentity& device : devices) {
    if (device.SerialNumber.empty()) {
      clash += (clash.empty() ? "" : ", ") + std::string("a module without a serial number");
    } else if (!names.insert(SafeSerialName(device.SerialNumber)).second) {
      clash += (clash.empty() ? "" : ", ") + PrintableText(device.SerialNumber);
    }
  }
  return clash;
}

}  // namespace

TExitCode RunUpdateAll(TCliSession& session) {
  const TCliOptions& options = session.Options();
  TTerminal& terminal = session.Terminal();
  std::vector<std::string> environment;
  if (!options.Only.empty()) {
    // Asked once here: a worker has no terminal. Each worker checks it, as update --only does.
    std::optional<std::string> word = session.AccessWord();
    if (session.Stopped()) return TExitCode::Stopped;
    if (!word)
      return session.Fail(TExitCode::AccessDenied,
                          "update --all --only needs the super-user access word: set "
                          "DIGIN_ACCESS_WORD or run on a terminal");
    environment.push_back("DIGIN_ACCESS_WORD=" + *word);
    word->assign(word->size(), '\0');
  }

  std::string socket;
  if (options.Shared.Device == TDeviceSource::Socket) {
    std::string error;
    socket =
        options.Shared.SocketPath.empty() ? DefaultHidSocketPath(error) : options.Shared.SocketPath;
    if (socket.empty()) return session.Fail(TExitCode::NoModule, error);
  }
  if (const TExitCode opened = session.OpenDevice(); opened != TExitCode::Success) return opened;
  std::vector<THidDeviceIdentity> devices = session.SettledDeviceList();
  // In the order of their serial numbers, whatever order they came in.
  std::sort(devices.begin(), devices.end(),
            [](const auto& a, const auto& b) { return a.SerialNumber < b.SerialNumber; });
  if (session.Stopped()) return TExitCode::Stopped;
  if (devices.empty()) return session.Fail(TExitCode::NoModule, session.NoModuleReason());
  if (const std::string clash = Indistinct(devices); !clash.empty())
    return session.Fail(TExitCode::SeveralModules,
                        "update --all chooses each module by its serial number, and these "
                        "cannot be told apart: " +
                            clash + "; update them one at a time");

  std::vector<TFleetModule> modules;
  std::vector<std::string> sockets;
  for (const THidDeviceIdentity& device : devices) {
    TFleetModule module;
    module.Serial = device.SerialNumber;
    module.Model = ModelText(ModelOfSerialNumber(device.SerialNumber));
    modules.push_back(std::move(module));
    sockets.push_back(socket.empty() ? std::string()
                                     : ModuleHidSocketPath(socket, device.SerialNumber));
    if (const std::string bad = CheckHidSocketPath(sockets.back()); !socket.empty() && !bad.empty())
      return session.Fail(TExitCode::BadUsage,
                          "module " + PrintableText(device.SerialNumber) + "'s own socket: " + bad);
  }
  // On the device socket the modules come back, each on its own socket, to their workers.
  session.CloseDevice();

  const std::string program = OwnExecutable();
  std::vector<std::unique_ptr<TWorkerProcess>> workers;
  std::vector<std::string> outs(modules.size()), errs(modules.size()), streams(modules.size());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    workers.push_back(std::make_unique<TWorkerProcess>(
        program, WorkerArguments(options, modules[i].Serial, sockets[i]), environment));
    if (!workers.back()->Started()) {
      modules[i].Ended = true;
      modules[i].Reason = workers.back()->Error();
    }
  }
  if (!terminal.Live())
    terminal.Line("Updating " + std::to_string(modules.size()) + " modules, a worker each");

  int stopsForwarded = 0;
  TStopwatch sinceDrawn;
  for (;;) {
    if (const int stops = StopSignalCount(); stops > stopsForwarded) {
      terminal.Line(stopsForwarded == 0
                        ? "Stopping every module: each finishes its command in flight, then its "
                          "step fails"
                        : "Still stopping: a command is never cut in half");
      for (const auto& worker : workers) worker->Signal(SIGINT);
      stopsForwarded = stops;
    }
    std::vector<pollfd> fds;
    for (const auto& worker : workers)
      for (int stream = 0; stream < TWorkerProcess::kStreams; ++stream)
        if (const int fd = worker->Fd(static_cast<TWorkerProcess::TStream>(stream)); fd >= 0)
          fds.push_back({fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), kPollMsec);

    bool running = false;
    for (std::size_t i = 0; i < workers.size(); ++i) {
      TWorkerProcess& worker = *workers[i];
      TFleetModule& module = modules[i];
      if (module.Ended) continue;
      worker.Read(TWorkerProcess::Out, outs[i]);
      worker.Read(TWorkerProcess::Err, errs[i]);
      worker.Read(TWorkerProcess::Progress, streams[i]);
      for (const std::string& line : TakeLines(streams[i])) TakeProgress(module, line);
      for (const std::string& line : TakeLines(errs[i]))
        if (!terminal.Live()) terminal.Line(module.Serial + ": " + PrintableText(line));
      if (worker.Silent() > kWorkerSilenceLimit && module.Reason.empty()) {
        module.Reason =
            "its worker said nothing for " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::seconds>(kWorkerSilenceLimit).count()) +
            " s: ended as hung";
        worker.Signal(SIGKILL);
      }
      if (worker.Closed()) {
        if (!errs[i].empty() && !terminal.Live())
          terminal.Line(module.Serial + ": " + PrintableText(errs[i]));
        if (const auto end = worker.Reap(true)) EndModule(module, *end, outs[i]);
      }
      running = running || !module.Ended;
    }
    if (terminal.Live() && (!running || sinceDrawn.ElapsedMilliseconds() >= kRedrawMsec)) {
      terminal.Status(FleetTable(modules));
      sinceDrawn.Restart();
    }
    if (!running) break;
  }
  terminal.Status("");

  TJson entries = TJson::array();
  TJson failed = TJson::array();
  std::string verdicts;
  for (TFleetModule& module : modules) {
    if (module.Code == TExitCode::NoModule && !socket.empty() && module.Reason.empty())
      module.Reason = "on the device socket a module comes back to its worker on " +
                      ModuleHidSocketPath(socket, module.Serial) +
                      ": run digin-sim with --stay so that it does";
    entries.push_back(FleetModuleJson(module));
    if (module.Code != TExitCode::Success) failed.push_back(module.Serial);
    verdicts += FleetVerdict(module);
  }
  TJson& result = session.Result();
  result["modules"] = std::move(entries);
  result["failed"] = std::move(failed);
  Report(session, verdicts + FleetSummary(modules));
  return FleetExitCode(modules);
}

}  // namespace digin::cli
