// digin-cli: the update engine and the window model from the command line, for scripts and
// production benches. One verb a run, one module a process.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "CliOptions.h"
#include "CliSession.h"
#include "ExitCodes.h"
#include "JsonResult.h"
#include "StopSignal.h"
#include "Terminal.h"
#include "Verbs.h"
#include "platform/DataFolder.h"
#include "platform/Diagnostics.h"
#include "platform/MainThread.h"
#include "platform/ModuleLock.h"

namespace {

using namespace digin::cli;

// Hands the session to the function of its verb and passes that function's exit code back
// unchanged. It catches nothing itself: an exception from a verb goes up to main, which turns it
// into a failed result.
TExitCode RunVerb(TCliSession& session) {
  // Nothing is written in a data folder that others could write; history only reads it, and
  // doctor reports what is wrong with it.
  const TVerb verb = session.Options().Verb;
  // Combine in CliOptions.cpp leaves out the same two verbs before MakeDataFolder, so a change to
  // this pair of exceptions has to be made in both places.
  if (verb != TVerb::History && verb != TVerb::Doctor) {
    const digin::TDataFolderVerdict folder =
        digin::PrepareDataFolder(DataFolderOf(session.Options()));
    if (!folder.Fit()) return session.Fail(TExitCode::BadUsage, folder.Text());
  }
  switch (verb) {
    case TVerb::List:
      return RunList(session);
    case TVerb::Status:
      return RunStatus(session);
    case TVerb::Update:
      return session.Options().All ? RunUpdateAll(session) : RunUpdate(session);
    case TVerb::Verify:
      return RunVerify(session);
    case TVerb::Export:
      return RunExport(session);
    case TVerb::Import:
      return RunImport(session);
    case TVerb::Sync:
      return RunSync(session);
    case TVerb::SaveLog:
      return RunSaveLog(session);
    case TVerb::Restore:
      return RunRestore(session);
    case TVerb::Backups:
      return RunBackups(session);
    case TVerb::History:
      return RunHistory(session);
    case TVerb::Doctor:
      return RunDoctor(session);
    // Switch leaves the switch statement and is run by the last line, so the function ends in a
    // return whatever value verb holds. Without a default label a compiler can still warn about a
    // verb that has no case.
    case TVerb::Switch:
      break;
  }
  return RunSwitch(session);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread has the handlers.
  InstallStopSignals();
  digin::BindMainThread();
  digin::SetLockProgramName("digin-cli");
  const TParsedCommandLine parsed =
      ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  // No options means the run ends here. Help and version texts arrive in Output with an empty
  // Error; a bad usage arrives the other way round, and its JSON is printed only if the arguments
  // asked for it.
  if (!parsed.Options) {
    std::fputs(parsed.Output.c_str(), stdout);
    if (!parsed.Error.empty()) {
      std::fprintf(stderr, "digin-cli: %s\n", parsed.Error.c_str());
      if (parsed.Json) {
        TExitCode code = parsed.Exit;
        const std::string out = JsonResultText(parsed.Command, parsed.All, code,
                                               TJson{{"error", parsed.Error}}, TJson::array());
        std::fputs(out.c_str(), stdout);
        return ExitStatus(code);
      }
    }
    return ExitStatus(parsed.Exit);
  }
  const TCliOptions& options = *parsed.Options;
  TTerminal terminal;
  terminal.SetVerbosity(options.Verbosity);
  // The sink's lambda holds terminal by reference, so terminal has to be declared before it and
  // thereby destroyed after it.
  const digin::TScopedDiagnosticSink diagnostics(
      [&terminal](std::string_view text) { terminal.Detail("-- " + std::string(text)); });
  // These three stand outside the session's block because the JSON result is built from them once
  // the session is gone.
  TJson verbResult = TJson::object();
  TJson messages = TJson::array();
  TExitCode code = TExitCode::Failed;
  {
    TCliSession session(options, terminal, verbResult);
    try {
      code = RunVerb(session);
    } catch (const std::exception& e) {
      // The handlers sit inside the session's block because Fail and the display's messages need a
      // live session. Messages shown before the exception therefore still reach the JSON.
      code = session.Fail(TExitCode::Failed, std::string("unexpected error: ") + e.what());
    } catch (...) {
      code = session.Fail(TExitCode::Failed, "unexpected error");
    }
    for (const TShownMessage& shown : session.Display().Messages()) {
      TJson message = {{"caption", shown.Caption}, {"title", shown.Title}, {"text", shown.Text}};
      // A message that asked nothing has no answer: null.
      message["answer"] = shown.Answer.empty() ? TJson(nullptr) : TJson(shown.Answer);
      messages.push_back(std::move(message));
    }
  }

  if (options.Json) {
    const std::string out =
        JsonResultText(VerbName(options.Verb), options.All, code, verbResult, std::move(messages));
    std::fputs(out.c_str(), stdout);
  }
  return ExitStatus(code);
}
