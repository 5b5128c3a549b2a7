// What "Update!" would install on the attached module and why, from the host's install plan
// (the window's Install boxes as it presets them) and the versions it compares: what status
// shows and update reports.
#pragma once

#include <string>
#include <vector>

#include "CliSession.h"
#include "update/UpdateContext.h"

namespace digin::cli {

struct TPlannedProcessor {
  int Row = 0;           // the window's row (a TImageTarget)
  bool Install = false;  // the run takes it
  TJson Module;          // the module's version, or null
  TJson Database;        // the offered version, or null
  std::string Reason;
  // The offered image's signature: {"state", "key_id", "reason"}; null when none is offered.
  TJson Signature;
};

struct TInstallPlan {
  bool WouldRun = false;           // "Update!" could be pressed
  bool DatabaseAvailable = false;  // a database offers at least one version
  std::string DatabaseReason;      // why none does: the server and the empty local database
  std::string DatabaseSource;
  // The offer is the last copy of the server's index: when it was fetched; else empty.
  std::string CacheFetched;
  TJson ModuleBundle;
  TJson DatabaseBundle;
  bool NewerBundle = false;
  bool SignaturesRequired = false;      // a key is trusted: every image needs a good signature
  std::string SignatureRefusal;         // why the remote index (or a file of it) was refused
  std::vector<TPlannedProcessor> Rows;  // the rows the module has
};

// What to do about a server that cannot be used, said after its reason: the options that name
// another, and for an HTML page in place of the index the network's sign-in page it mostly is.
std::string ServerAdvice(const std::string& reason);
// Choice, when given, is the run's choice in place of the preset one.
TInstallPlan ReadInstallPlan(TCliSession& session, const TUpdateJob* choice = nullptr);
TJson InstallPlanJson(const TInstallPlan& plan);
// The plan's database for --json: available, its reason when not, source and bundle.
TJson DatabaseJson(const TInstallPlan& plan);
// Ends a command that needs firmware when no database offers any: says why and what to do
// on standard error; DownloadFailed, or SignatureRefused when the remote index was refused.
TExitCode FailWithoutDatabase(TCliSession& session, const TInstallPlan& plan);
// The processors that would be installed, "controller, dsp"; "nothing" when none.
std::string InstallList(const TInstallPlan& plan);

}  // namespace digin::cli
