// history: the records every update run and restore left in the data folder, newest first.
#include <cstdio>

#include "Verbs.h"
#include "platform/Text.h"
#include "update/UpdateHistory.h"

namespace digin::cli {

namespace {

// Fills up with spaces but never cuts: a longer text keeps its whole length and pushes the rest of
// its row to the right.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// One line of the table: a record's fields are whatever the file holds, so the line is made
// printable as a whole.
std::string Line(const std::string& text) {
  return PrintableText(text) + "\n";
}

// One decimal, rounded by snprintf: 83460 ms gives "83.5 s". The buffer has room for the largest
// count of milliseconds.
std::string Seconds(std::int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
  return text;
}

// One processor's line: its versions and how it ended.
std::string ProcessorLine(const THistoryProcessor& p) {
  const std::string before = p.Before.empty() ? "none" : p.Before;
  std::string versions = before;
  std::string how;
  if (p.State == "updated") {
    versions += " -> " + p.After;
    how = "updated";
  } else if (p.State == "failed") {
    // Unknown only when it failed on the module; one whose image never came keeps its version.
    if (p.After.empty()) versions += " -> ?";
    how = "FAILED (" + p.Result + (p.Step.empty() ? "" : " in " + p.Step) + ")";
    if (!p.Detail.empty()) how += ": " + p.Detail;
  } else {
    how = p.State == "chosen" ? "not reached" : "not chosen";
  }
  return Line("  " + Padded(p.Name, 18) + " " + Padded(versions, 28) + " " + how);
}

std::string RecordText(const THistoryRecord& r) {
  std::string text =
      Line(r.Time + "  " + r.Kind + "  " + r.Serial + "  " + r.Model + "  " + r.Verdict +
           " after " + Seconds(r.DurationMs) + "  (tool " + r.ToolVersion + ")");
  for (const THistoryProcessor& p : r.Processors) text += ProcessorLine(p);
  if (!r.Result.empty()) {
    text += Line("  failure: " + r.ResultText + " (" + r.Result +
                 (r.Step.empty() ? "" : ", step " + r.Step) + ")" +
                 (r.Detail.empty() ? "" : ": " + r.Detail));
  }
  if (!r.BackupFolder.empty()) text += Line("  backup: " + r.BackupFolder);
  return text;
}

}  // namespace

TExitCode RunHistory(TCliSession& session) {
  const TCliOptions& options = session.Options();
  const std::string data = DataFolderOf(options);
  const std::string file = HistoryFile(data);
  const THistory history = ReadHistory(data, options.Serial);
  TJson& result = session.Result();
  result["file"] = file;
  TJson records = TJson::array();
  for (const THistoryRecord& record : history.Records)
    records.push_back(TJson::parse(HistoryLine(record)));
  result["records"] = std::move(records);
  result["skipped_lines"] = history.Skipped;
  if (!history.Error.empty()) return session.Fail(TExitCode::Failed, history.Error);
  if (history.Skipped > 0)
    session.Terminal().Line("Passed over " + std::to_string(history.Skipped) + " line" +
                            (history.Skipped == 1 ? "" : "s") + " of " + file +
                            " that hold no whole record (cut short when a run was killed)");
  if (history.Records.empty()) {
    Report(session, options.Serial.empty()
                        ? "No update or restore recorded in " + file + "\n"
                        : "No update or restore of module " + PrintableText(options.Serial) +
                              " recorded in " + file + "\n");
    return TExitCode::Success;
  }
  std::string text;
  for (const THistoryRecord& record : history.Records)
    text += (text.empty() ? "" : "\n") + RecordText(record);
  Report(session, text);
  return TExitCode::Success;
}

}  // namespace digin::cli
