/*
 * Turns the host's offer and its update rules into one plan, and that plan into the JSON and the
 * texts the verbs show. ReadInstallPlan gathers everything in one pass, and the other functions
 * mostly read the finished plan, so a verb's table, JSON and error agree with one another. Each
 * row carries the offered image's signature state as judged from the local database folder. When
 * no version is offered, FailWithoutDatabase picks the exit code and the advice from the reasons
 * the plan holds.
 */
#include "InstallPlan.h"

#include <ctime>
#include <filesystem>

#include "database/Signature.h"
#include "host/InstallPlan.h"
#include "host/ModuleHost.h"

namespace digin::cli {

namespace {

// These names are the "state" values scripts read in the JSON. Malformed and BadSignature share
// one name; what tells them apart is the check's Reason, which SignatureJson passes on beside it.
const char* SignatureStateName(TSignatureFault fault) {
  switch (fault) {
    case TSignatureFault::None:
      return "good";
    case TSignatureFault::NoSignature:
      return "no-signature";
    case TSignatureFault::Malformed:
    case TSignatureFault::BadSignature:
      return "bad-signature";
    case TSignatureFault::UntrustedKey:
      return "untrusted-key";
    case TSignatureFault::OtherFile:
      return "other-file";
  }
  // Reached only by a value that no case names, so the function returns a string for those too.
  return "unknown";
}

// The offered image's signature as the local database folder holds it. An image still on the
// server is checked once it is downloaded, on the update's bytes.
TJson SignatureJson(const TUpdateFirwmareVersion& db, const TVersionInfo* offered) {
  // The order of the tests decides the state: no usable offer gives null, a missing file
  // "not-downloaded" even where no signature is required, and only a file that is there under
  // required signatures is really checked.
  if (!offered || !offered->ValidVersion()) return nullptr;
  const std::string file = offered->FullFilename();
  std::error_code ec;
  // With an error code the test does not throw; a folder that cannot be read counts as a file that
  // is not there. Folder and name are joined as they are, without a separator added.
  if (!std::filesystem::exists(db.LocalDatabasePath() + file, ec))
    return {{"state", "not-downloaded"}, {"key_id", nullptr}, {"reason", nullptr}};
  if (!db.SignaturesRequired())
    return {{"state", "unsigned"}, {"key_id", nullptr}, {"reason", nullptr}};
  const TSignatureCheck check = db.LocalSignature(file);
  return {{"state", SignatureStateName(check.Fault)},
          {"key_id", check.KeyId.empty() ? TJson(nullptr) : TJson(check.KeyId)},
          {"reason", check.Good() ? TJson(nullptr) : TJson(check.Reason)}};
}

}  // namespace

// The offer is taken once, and the inputs and rules are built from that same offer, so versions,
// reasons and signatures in the rows describe one state of the database. A null choice means the
// preset one.
TInstallPlan ReadInstallPlan(TCliSession& session, const TUpdateJob* choice) {
  TInstallPlan plan;
  const TModuleHost& host = session.Host();
  const TEngineState& s = host.Engine();
  const TFirmwareOffer offer = session.Offer();
  const TPlanInputs inputs = session.PlanInputs(offer);
  const TPlan rules = MakePlan(inputs);
  // The window's own choice, as it presets its Install boxes.
  const TProcessorChoice preset = PresetChoice(rules);
  // Judged on the preset choice even when the caller gave its own; that one changes only Install
  // and Reason of the rows below.
  plan.WouldRun = WouldRun(rules, inputs, AnyProcessorChosen(preset), host.UpdateStarted());
  for (const TVersionInfo* offered : offer.Processors)
    plan.DatabaseAvailable |= offered && offered->ValidVersion();
  if (!plan.DatabaseAvailable) {
    // The reason is set only when nothing is offered, and then it is never empty:
    // FailWithoutDatabase builds its sentences on it.
    plan.DatabaseReason = host.NoFirmwareReason();
    if (plan.DatabaseReason.empty()) plan.DatabaseReason = "no firmware database offers a version";
  }
  plan.DatabaseSource = offer.Source.empty() ? "No firmware versions available" : offer.Source;
  plan.CacheFetched = offer.CacheFetched;
  plan.SignaturesRequired = host.Database().SignaturesRequired();
  plan.SignatureRefusal = host.Database().SignatureRefusal();
  plan.ModuleBundle = VersionJson(s.FDeviceDiginUpdateInfo);
  plan.DatabaseBundle = offer.Bundle ? VersionJson(*offer.Bundle) : TJson(nullptr);
  plan.NewerBundle = rules.NewerBundle;

  for (TImageTarget target : kImageTargets) {
    const TPlannedRow& row = rules.Row(target);
    if (!row.Shown) continue;
    TPlannedProcessor p;
    // Rows the module does not have are skipped, so a position in plan.Rows is not a target's
    // index. With the second target hidden, the third stands at Rows[1] but keeps Row 2, which
    // ProcessorName needs.
    p.Row = static_cast<int>(IndexOf(target));
    const bool shown = preset[IndexOf(target)];
    p.Install = choice ? choice->Chosen(target) : shown;
    p.Module = VersionJson(DeviceRecord(s, target));
    p.Database = row.Offered ? VersionJson(*row.Offered) : TJson(nullptr);
    p.Signature = SignatureJson(host.Database(), row.Offered);
    // Takes both the run's choice and the preset one, which differ only when the caller passed a
    // choice.
    p.Reason = InstallReason(rules, inputs, target, p.Install, shown);
    plan.Rows.push_back(std::move(p));
  }
  return plan;
}

TJson InstallPlanJson(const TInstallPlan& plan) {
  TJson json;
  json["would_run"] = plan.WouldRun;
  json["newer_bundle"] = plan.NewerBundle;
  TJson rows = TJson::array();
  for (const TPlannedProcessor& p : plan.Rows) {
    rows.push_back({{"processor", ProcessorName(p.Row)},
                    {"install", p.Install},
                    {"module", p.Module},
                    {"database", p.Database},
                    {"reason", p.Reason},
                    {"signature", p.Signature}});
  }
  json["processors"] = std::move(rows);
  return json;
}

// The window's local "2026-03-14 09:26" as UTC "2026-03-14T08:26:00Z"; null when unreadable.
TJson UtcJson(const std::string& local) {
  std::tm tm{};
  // strptime returns the first character it did not read, so anything left after the minutes makes
  // the whole text unreadable rather than half understood.
  const char* end = ::strptime(local.c_str(), "%Y-%m-%d %H:%M", &tm);
  if (!end || *end != '\0') return nullptr;
  // Minus one lets mktime find out whether summer time held at that date; zero would put summer
  // times an hour off. In a zone one hour ahead of UTC, 09:26 in March's winter time becomes
  // 08:26Z.
  tm.tm_isdst = -1;
  const std::time_t time = std::mktime(&tm);
  std::tm utc{};
  if (time == -1 || !gmtime_r(&time, &utc)) return nullptr;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

TJson DatabaseJson(const TInstallPlan& plan) {
  TJson database;
  database["available"] = plan.DatabaseAvailable;
  database["reason"] = plan.DatabaseAvailable ? TJson(nullptr) : TJson(plan.DatabaseReason);
  // A filled CacheFetched marks the offer as the cached index: the source is then the fixed word
  // "cache" and "fetched" tells its age. Otherwise the source is the host's own text and "fetched"
  // is null.
  database["source"] = plan.CacheFetched.empty() ? plan.DatabaseSource : "cache";
  database["fetched"] = plan.CacheFetched.empty() ? TJson(nullptr) : UtcJson(plan.CacheFetched);
  database["bundle"] = plan.DatabaseBundle;
  database["signatures"] = plan.SignaturesRequired ? "required" : "unsigned";
  database["signature_refused"] =
      plan.SignatureRefusal.empty() ? TJson(nullptr) : TJson(plan.SignatureRefusal);
  return database;
}

// The text ends without a full stop because FailWithoutDatabase continues the sentence after it.
std::string ServerAdvice(const std::string& reason) {
  const std::string another =
      "name a reachable server with --server URL (and --ca-bundle FILE when its certificate is "
      "not trusted by the system)";
  // The page is recognised by the wording of the reason, so this phrase must stay the same as
  // where the reason is made. Without it the advice stands alone, and its first letter is made a
  // capital: "name a" becomes "Name a".
  if (reason.find("answered with an HTML page") == std::string::npos)
    return "N" + another.substr(1);
  return "An HTML page in place of the index is mostly a network's sign-in page (a hotel's, a "
         "guest network's): sign in with a browser and try again, or " +
         another;
}

// A refused signature comes first, also under a forced local database, so that it keeps its own
// exit code instead of passing for a failed download.
TExitCode FailWithoutDatabase(TCliSession& session, const TInstallPlan& plan) {
  if (!plan.SignatureRefusal.empty())
    return session.Fail(TExitCode::SignatureRefused,
                        "the update server's database was refused: signature refused: " +
                            plan.SignatureRefusal + "; " + plan.DatabaseReason);
  // Working from the local database already, the advice is how to fill it.
  if (session.LocalDatabaseForced())
    return session.Fail(TExitCode::DownloadFailed,
                        "the local firmware database offers no version (--force-local). Fill it "
                        "with `digin-cli sync` while the update server is reachable, or import "
                        "the images with `digin-cli import FILE`");
  return session.Fail(TExitCode::DownloadFailed,
                      plan.DatabaseReason + ". " + ServerAdvice(plan.DatabaseReason) +
                          ", or import the images with `digin-cli import FILE` and work from "
                          "the local database with --force-local");
}

std::string InstallList(const TInstallPlan& plan) {
  std::string list;
  for (const TPlannedProcessor& p : plan.Rows)
    if (p.Install) list += (list.empty() ? "" : ", ") + std::string(ProcessorName(p.Row));
  return list.empty() ? "nothing" : list;
}

}  // namespace digin::cli
