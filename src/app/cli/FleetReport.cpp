/*
 * Turns the records of a fleet update into what people and scripts read: a progress table, a
 * verdict for each module, a closing summary, a combined exit code and a JSON entry. Each function
 * works only from the records passed in and keeps nothing between calls, so the table can be drawn
 * again at any time. State supplies the wording that the table and the verdict share. A worker's
 * result may be missing or malformed, so its type is checked before it is read.
 */
#include "FleetReport.h"

#include <cstdio>

namespace digin::cli {

namespace {

// Pads but never cuts: a text longer than the width stays whole and pushes the rest of its row to
// the right. The extra space keeps neighbouring columns apart.
std::string Column(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text + " ";
}

// Minutes are not folded into hours: 125 seconds show as "2:05" and 3600 as "60:00".
std::string Left(long seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
  return text;
}

// What became of the module, in a few words.
std::string State(const TFleetModule& m) {
  // Until the module has ended its Code is not looked at, so a default value cannot pass for an
  // outcome.
  if (!m.Ended) return "";
  // Success alone does not mean something was written: only a result with "ran" true reads as
  // "updated". Without a result object it reads as "up to date".
  if (m.Code == TExitCode::Success)
    return m.Result.is_object() && m.Result.value("ran", false) ? "updated" : "up to date";
  if (m.Code == TExitCode::Stopped) return "stopped";
  // The run's failure in words where the worker gave it ("verify failure"), else the code's.
  const bool said = m.Result.is_object() && m.Result.contains("failure") &&
                    m.Result["failure"].is_object() && m.Result["failure"]["text"].is_string();
  return "FAILED: " +
         (said ? m.Result["failure"]["text"].get<std::string>() : ExitCodeName(m.Code));
}

}  // namespace

std::string FleetTable(const std::vector<TFleetModule>& modules) {
  std::string table = Column("SERIAL", 16) + Column("MODEL", 9) + Column("PROCESSOR", 17) +
                      Column("DONE", 4) + Column("LEFT", 6) + "STEP";
  // The line break comes before each row, so the table ends without one, unlike the verdict and
  // the summary.
  for (const TFleetModule& m : modules) {
    table += "\n" + Column(m.Serial, 16) + Column(m.Model, 9);
    // The blank columns keep their widths, so the outcome lands under STEP.
    if (m.Ended) {
      table += Column("", 17) + Column("", 4) + Column("", 6) + State(m);
      continue;
    }
    // A percentage or time that is not known yet leaves its column blank rather than showing a
    // zero.
    table += Column(m.Processor, 17) +
             Column(m.Percent ? std::to_string(*m.Percent) + "%" : std::string(), 4) +
             Column(m.SecondsLeft ? Left(*m.SecondsLeft) : std::string(), 6) + m.Step;
  }
  return table;
}

std::string FleetVerdict(const TFleetModule& m) {
  std::string text = Column(m.Serial, 16) + Column(m.Model, 9) + State(m);
  if (m.Code != TExitCode::Success)
    text += std::string(" (exit ") + std::to_string(ExitStatus(m.Code)) + ", " +
            ExitCodeName(m.Code) + ")";
  text += "\n";
  std::string details = m.Report;
  // The worker's error is a fallback for an empty report, while the parent's Reason is added in
  // either case.
  if (details.empty() && m.Result.is_object() && m.Result.contains("error") &&
      m.Result["error"].is_string())
    details = m.Result["error"].get<std::string>() + "\n";
  if (!m.Reason.empty()) details += m.Reason + "\n";
  // Indents line by line. For "a\nb" the first pass takes "a" and moves to 2; the second finds no
  // newline, so substr stops at the end of the text and the loop finishes. A trailing newline adds
  // no empty line.
  for (std::size_t at = 0; at < details.size();) {
    const std::size_t end = details.find('\n', at);
    text += "    " + details.substr(at, end - at) + "\n";
    at = end == std::string::npos ? details.size() : end + 1;
  }
  return text;
}

// With three modules of which S1 fails its verify, this gives "3 modules: 2 succeeded, 1 did not:
// S1 (verify-failed)". A stopped module counts among those that did not.
std::string FleetSummary(const std::vector<TFleetModule>& modules) {
  std::size_t succeeded = 0;
  std::string failed;
  for (const TFleetModule& m : modules) {
    if (m.Code == TExitCode::Success) {
      ++succeeded;
      continue;
    }
    failed += (failed.empty() ? "" : ", ") + m.Serial + " (" + ExitCodeName(m.Code) + ")";
  }
  std::string text = std::to_string(modules.size()) +
                     (modules.size() == 1 ? " module" : " modules") + ": " +
                     std::to_string(succeeded) + " succeeded";
  if (!failed.empty())
    text += ", " + std::to_string(modules.size() - succeeded) + " did not: " + failed;
  return text + "\n";
}

// Successes are ignored and failures must agree: two stopped modules and a success give Stopped,
// while a stopped and a failed verify give SeveralFailures. An empty list gives Success.
TExitCode FleetExitCode(const std::vector<TFleetModule>& modules) {
  std::optional<TExitCode> kind;
  for (const TFleetModule& m : modules) {
    if (m.Code == TExitCode::Success) continue;
    if (kind && *kind != m.Code) return TExitCode::SeveralFailures;
    kind = m.Code;
  }
  return kind.value_or(TExitCode::Success);
}

TJson FleetModuleJson(const TFleetModule& m) {
  TJson json;
  json["serial_number"] = m.Serial;
  json["model"] = m.Model;
  json["exit"] = ExitCodeName(m.Code);
  json["exit_code"] = ExitStatus(m.Code);
  const bool result = m.Result.is_object();
  // The key is looked for first because reading an absent key from a const JSON object is not
  // allowed.
  json["outcome"] = result && m.Result.contains("outcome") ? m.Result["outcome"] : TJson(nullptr);
  // The worker's own reason, and what the parent knows beside it (a crash, a hint).
  std::string error = result && m.Result.contains("error") && m.Result["error"].is_string()
                          ? m.Result["error"].get<std::string>()
                          : std::string();
  // Both reasons are kept, joined as "worker's; parent's", and null stands for neither.
  if (!m.Reason.empty()) error += (error.empty() ? "" : "; ") + m.Reason;
  json["error"] = error.empty() ? TJson(nullptr) : TJson(error);
  if (m.End) {
    // A negative exit status or a signal of 0 means there was none, and is written as null so that
    // a script does not take it for a value.
    json["worker"] = {{"exit_status", m.End->ExitStatus >= 0 ? TJson(m.End->ExitStatus) : nullptr},
                      {"signal", m.End->Signal != 0 ? TJson(m.End->Signal) : nullptr},
                      {"cpu_s", m.End->CpuSeconds},
                      {"max_rss_kib", m.End->MaxRssKib}};
  } else {
    json["worker"] = nullptr;
  }
  // Everything else the worker said: the module before and after, the backup, the plan.
  json["result"] = result ? m.Result : TJson(nullptr);
  return json;
}

}  // namespace digin::cli
