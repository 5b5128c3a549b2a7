// history: the records every update run and restore left in the data folder, newest first.
#include <cstdio>

#include "Verbs.h"
#include "update/UpdateHistory.h"

namespace digin::cli {

namespace {

// Fills up with spaces but never cuts: a longer text keeps its whole length and pushes the rest of
// its row to the right.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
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
  // Two states have their own wording. In the last branch "chosen" means the run ended before this
  // processor's turn, and every other state, an unknown one too, reads as "not chosen".
  if (p.State == "updated") {
    versions += " -> " + p.After;
    how = "updated";
  } else if (p.State == "failed") {
    versions += " -> ?";
    // With result R, step S and detail D this gives "FAILED (R in S): D"; an empty step or detail
    // drops out together with its joining words.
    how = "FAILED (" + p.Result + (p.Step.empty() ? "" : " in " + p.Step) + ")";
    if (!p.Detail.empty()) how += ": " + p.Detail;
  } else {
    how = p.State == "chosen" ? "not reached" : "not chosen";
  }
  return "  " + Padded(p.Name, 18) + " " + Padded(versions, 28) + " " + how + "\n";
}

std::string RecordText(const THistoryRecord& r) {
  std::string text = r.Time + "  " + r.Kind + "  " + r.Serial + "  " + r.Model + "  " + r.Verdict +
                     " after " + Seconds(r.DurationMs) + "  (tool " + r.ToolVersion + ")\n";
  for (const THistoryProcessor& p : r.Processors) text += ProcessorLine(p);
  // An empty Result means the record has no failure to tell, so the failure line is left out.
  if (!r.Result.empty()) {
    text += "  failure: " + r.ResultText + " (" + r.Result +
            (r.Step.empty() ? "" : ", step " + r.Step) + ")";
    text += r.Detail.empty() ? "\n" : ": " + r.Detail + "\n";
  }
  if (!r.BackupFolder.empty()) text += "  backup: " + r.BackupFolder + "\n";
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
  // Each record is written as its history line and parsed back, so the JSON carries the same
  // fields as that line.
  for (const THistoryRecord& record : history.Records)
    records.push_back(TJson::parse(HistoryLine(record)));
  result["records"] = std::move(records);
  result["skipped_lines"] = history.Skipped;
  // Tested after the result is filled, so a failed read still gives the file, the records read and
  // the skipped count.
  if (!history.Error.empty()) return session.Fail(TExitCode::Failed, history.Error);
  if (history.Skipped > 0)
    session.Terminal().Line("Passed over " + std::to_string(history.Skipped) + " line" +
                            (history.Skipped == 1 ? "" : "s") + " of " + file +
                            " that hold no whole record (cut short when a run was killed)");
  if (history.Records.empty()) {
    Report(session, options.Serial.empty() ? "No update or restore recorded in " + file + "\n"
                                           : "No update or restore of module " + options.Serial +
                                                 " recorded in " + file + "\n");
    return TExitCode::Success;
  }
  std::string text;
  // A record's text ends with its own line break, so the one put before each later record makes a
  // blank line between them.
  for (const THistoryRecord& record : history.Records)
    text += (text.empty() ? "" : "\n") + RecordText(record);
  Report(session, text);
  return TExitCode::Success;
}

}  // namespace digin::cli
