// update --dry-run: what the run would do, read from the same plan, and touching nothing: no
// command that changes the module, no backup, no history record.
#pragma once

#include <string>

#include "CliSession.h"
#include "InstallPlan.h"

namespace digin::cli {

struct TDryRun {
  TJson Json;        // processors (before, after, image), backup, estimated_s
  std::string Text;  // the same for people
};

// Backup: whether the run would back up what it rewrites (not with --no-backup).
TDryRun PlanDryRun(TCliSession& session, const TInstallPlan& plan, bool backup);

}  // namespace digin::cli
