// The verbs of digin-cli, each one operation of the module host: the host decides, the verb
// asks for the operation and reads its outcome back.
#pragma once

#include <string>

#include "CliSession.h"
#include "ExitCodes.h"

namespace digin::cli {

TExitCode RunList(TCliSession& session);
TExitCode RunStatus(TCliSession& session);
TExitCode RunUpdate(TCliSession& session);
// update --all: a worker process for each attached module (UpdateAllVerb.cpp).
TExitCode RunUpdateAll(TCliSession& session);
TExitCode RunVerify(TCliSession& session);
TExitCode RunExport(TCliSession& session);
TExitCode RunImport(TCliSession& session);
TExitCode RunSync(TCliSession& session);
TExitCode RunSaveLog(TCliSession& session);
TExitCode RunSwitch(TCliSession& session);
TExitCode RunRestore(TCliSession& session);
TExitCode RunBackups(TCliSession& session);
TExitCode RunHistory(TCliSession& session);
TExitCode RunDoctor(TCliSession& session);

// The result for people on standard output: nothing with --json, where the JSON object
// stands there alone. A worker of update --all also hands it to its parent.
void Report(TCliSession& session, const std::string& text);
// The data folder as the window makes it: Selvaron/ below --data-dir or the documents folder.
std::string DataFolderOf(const TCliOptions& options);

}  // namespace digin::cli
