/*
 * Turns the outcome of an update or restore into one line of JSON in the history file, and turns
 * those lines back into records. StartHistory is called before the run, because HistoryRecordOf
 * later needs its clocks and its earlier versions beside the outcome. AppendHistory then writes
 * the line while it holds the data folder's lock, and ReadHistory parses the file line by line.
 * Between these steps a missing value is an empty string, written as null or left out and read
 * back as empty.
 */
#include "update/UpdateHistory.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

#include "database/ToolVersion.h"
#include "database/UpdateDatabase.h"
#include "platform/AppendFile.h"
#include "platform/DataFolderLock.h"
#include "platform/NoFollowOpen.h"
#include "update/FailureDetailJson.h"
#include "update/UpdateResult.h"

namespace digin {

namespace {

using TJson = nlohmann::ordered_json;

// gmtime_r fills the local tm, so no static buffer is shared with other callers. The text has
// whole seconds and, with a four-digit year, 20 characters, well within the buffer.
std::string UtcText(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// A text of the record, or null where it is empty.
TJson OrNull(const std::string& text) {
  return text.empty() ? TJson(nullptr) : TJson(text);
}

// A missing key, a null and a value of another type all give an empty string. This undoes OrNull,
// and no odd value in a line makes the reader throw.
std::string Text(const TJson& json, const char* key) {
  const auto it = json.find(key);
  return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The scratch record only judges the text; what is returned is the text as given, not a
// reformatted version.
std::string ValidVersionText(const std::string& version) {
  TVersionInfo record;
  record.SetVersion(version);
  return record.ValidVersion() ? version : std::string();
}

// The detail as written: an object now; records before held its words only.
TJson DetailOf(const std::string& words, const std::string& data) {
  // With exceptions off, text that does not parse gives a discarded value, which is no object, so
  // the last line falls back to an object built from the words.
  const TJson json =
      TJson::parse(data.empty() ? FailureDetailJsonText(words) : data, nullptr, false);
  return json.is_object() ? json : TJson::parse(FailureDetailJsonText(words));
}

// The older string form fills only the words and leaves data empty, which makes DetailOf build the
// object from the words if the record is written again. With no detail, or one of another type,
// both outputs stay as they were.
void ReadDetail(const TJson& failure, std::string& words, std::string& data) {
  const auto d = failure.find("detail");
  if (d == failure.end()) return;
  if (d->is_string()) {
    words = d->get<std::string>();
  } else if (d->is_object()) {
    words = Text(*d, "text");
    data = d->dump(-1, ' ', false, TJson::error_handler_t::replace);
  }
}

}  // namespace

THistoryStart StartHistory(const TEngineState& State) {
  THistoryStart start;
  // The wall clock dates the record; the steady clock measures the duration, so setting the
  // computer's time during a run does not distort it.
  start.Time = std::chrono::system_clock::now();
  start.Began = std::chrono::steady_clock::now();
  for (const TImageTarget target : kImageTargets) {
    const TVersionInfo& record = DeviceRecord(State, target);
    if (record.ValidVersion()) start.Before[IndexOf(target)] = record.VersionStr();
  }
  return start;
}

THistoryRecord HistoryRecordOf(const TUpdateOutcome& Outcome, THistoryKind Kind,
                               TSelvaronDevice Model, const THistoryStart& Start) {
  THistoryRecord r;
  r.Time = UtcText(Start.Time);
  char version[32];
  std::snprintf(version, sizeof version, "%.3f", ToolVersion);
  r.ToolVersion = version;
  r.Kind = Kind == THistoryKind::Update ? "update" : "restore";
  r.Serial = Outcome.Serial;
  r.Model = ModelName(Model).empty() ? "unknown" : ModelName(Model);
  r.Verdict = Outcome.Succeeded ? "succeeded" : Outcome.Stopped ? "stopped" : "failed";
  // These fields need a failed step as well as a failure. Without one Result stays empty, and
  // HistoryLine takes an empty Result as the sign to write a null failure.
  if (!Outcome.Succeeded && Outcome.FailedStep) {
    r.Result = UpdateResultName(Outcome.Code);
    r.ResultText = UpdateResultText(Outcome.Code);
    r.Step = UpdateStepName(*Outcome.FailedStep);
    r.Detail = FailureDetailText(Outcome.Detail);
    r.DetailJson = FailureDetailJsonText(Outcome.Detail);
  }
  // The duration ends at this call, so the record has to be built as soon as the run is over;
  // anything done in between is counted.
  r.DurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - Start.Began)
                     .count();
  r.BackupFolder = Outcome.BackupFolder;
  // A backup is read back from the module: it has no signature, its SHA-256 is checked instead.
  r.Signatures = Kind == THistoryKind::Restore ? "backup"
                 : Outcome.SignaturesChecked   ? "checked"
                                               : "unsigned";
  for (const TImageTarget target : kImageTargets) {
    const TProcessorOutcome& o = Outcome.Processor(target);
    const std::string& before = Start.Before[IndexOf(target)];
    // A processor that was not chosen and held no valid version leaves no entry. One that was
    // skipped but held a version stays, with the same version before and after.
    if (o.State == TProcessorState::Skipped && before.empty()) continue;
    THistoryProcessor p;
    p.Name = ImageTargetName(target);
    p.State = ProcessorStateName(o.State);
    p.Before = before;
    if (o.State == TProcessorState::Updated) p.KeyId = o.KeyId;
    // A restore puts back a processor that held no valid version as it was: none to name.
    if (o.State == TProcessorState::Updated) p.After = ValidVersionText(o.Version);
    // A processor that failed before the module was written to (its image missing or refused)
    // holds what it held.
    const bool untouched =
        o.State == TProcessorState::Skipped || o.State == TProcessorState::Chosen ||
        (o.State == TProcessorState::Failed && o.Step &&
         (*o.Step == TUpdateStep::Gathering || *o.Step == TUpdateStep::ImageCheck));
    // Untouched and updated exclude each other, so this never replaces the version set above. For
    // example, with "1.20" before, a failure at the image check records "1.20" after, while a
    // failure at a later step leaves it empty, written as null.
    if (untouched) p.After = before;
    if (o.State == TProcessorState::Failed) {
      p.Result = UpdateResultName(o.Code);
      if (o.Step) p.Step = UpdateStepName(*o.Step);
      p.Detail = FailureDetailText(o.Detail);
      p.DetailJson = FailureDetailJsonText(o.Detail);
    }
    r.Processors.push_back(std::move(p));
  }
  return r;
}

// The dump has no indentation and escapes line breaks inside strings, so a record stays on one
// line, which ReadHistory relies on when it splits the file.
std::string HistoryLine(const THistoryRecord& r) {
  TJson processors = TJson::array();
  for (const THistoryProcessor& p : r.Processors) {
    TJson entry = {{"processor", p.Name},
                   {"state", p.State},
                   {"before", OrNull(p.Before)},
                   {"after", OrNull(p.After)},
                   {"key_id", OrNull(p.KeyId)}};
    // The key is left out when there is no failure, while the run's own failure below is written
    // as null. ParseHistoryLine accepts both, as it looks for an object.
    if (!p.Result.empty())
      entry["failure"] = {{"code", p.Result},
                          {"step", OrNull(p.Step)},
                          {"detail", DetailOf(p.Detail, p.DetailJson)}};
    processors.push_back(std::move(entry));
  }
  TJson failure = r.Result.empty() ? TJson(nullptr)
                                   : TJson{{"code", r.Result},
                                           {"text", r.ResultText},
                                           {"step", OrNull(r.Step)},
                                           {"detail", DetailOf(r.Detail, r.DetailJson)}};
  const TJson json = {{"time", r.Time},
                      {"tool_version", r.ToolVersion},
                      {"kind", r.Kind},
                      {"serial_number", r.Serial},
                      {"model", r.Model},
                      {"verdict", r.Verdict},
                      {"failure", std::move(failure)},
                      {"processors", std::move(processors)},
                      {"duration_ms", r.DurationMs},
                      {"backup", OrNull(r.BackupFolder)},
                      {"signatures", r.Signatures}};
  // Bytes that are not UTF-8 (a module's serial number) are replaced, never a lost record.
  return json.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

// Only the time and the serial number must be present. Any other field that is missing or of
// another type keeps its default, so records with fewer fields still load.
std::optional<THistoryRecord> ParseHistoryLine(std::string_view Line) {
  const TJson json = TJson::parse(Line, nullptr, false);
  // A line cut short does not parse; anything else that is no record is passed over too.
  if (!json.is_object() || !json.contains("time") || !json.contains("serial_number"))
    return std::nullopt;
  THistoryRecord r;
  r.Time = Text(json, "time");
  r.ToolVersion = Text(json, "tool_version");
  r.Kind = Text(json, "kind");
  r.Serial = Text(json, "serial_number");
  r.Model = Text(json, "model");
  r.Verdict = Text(json, "verdict");
  if (const auto f = json.find("failure"); f != json.end() && f->is_object()) {
    r.Result = Text(*f, "code");
    r.ResultText = Text(*f, "text");
    r.Step = Text(*f, "step");
    ReadDetail(*f, r.Detail, r.DetailJson);
  }
  if (const auto d = json.find("duration_ms"); d != json.end() && d->is_number_integer())
    r.DurationMs = d->get<std::int64_t>();
  r.BackupFolder = Text(json, "backup");
  r.Signatures = Text(json, "signatures");
  if (const auto ps = json.find("processors"); ps != json.end() && ps->is_array()) {
    for (const TJson& entry : *ps) {
      // A malformed entry is dropped alone; the rest of the record is kept.
      if (!entry.is_object()) continue;
      THistoryProcessor p;
      p.Name = Text(entry, "processor");
      p.State = Text(entry, "state");
      p.Before = Text(entry, "before");
      p.After = Text(entry, "after");
      p.KeyId = Text(entry, "key_id");
      if (const auto f = entry.find("failure"); f != entry.end() && f->is_object()) {
        p.Result = Text(*f, "code");
        p.Step = Text(*f, "step");
        ReadDetail(*f, p.Detail, p.DetailJson);
      }
      r.Processors.push_back(std::move(p));
    }
  }
  return r;
}

// "data/Selvaron" and "data/Selvaron/" both give "data/Selvaron/history.jsonl".
std::string HistoryFile(const std::string& DataFolder) {
  const bool slash = !DataFolder.empty() && DataFolder.back() == '/';
  return DataFolder + (slash ? "" : "/") + kHistoryFileName;
}

void AppendHistory(const std::string& DataFolder, const THistoryRecord& Record,
                   TUpdateOperator& Operator) {
  TDataFolderWait wait;
  wait.Say = [&Operator](const std::string& text) { Operator.AddLogLine(text); };
  // The lock object lives to the end of the function, so the append below happens while it is
  // held.
  const TDataFolderLock folderLock(DataFolder, wait);
  if (!folderLock.Held()) {
    Operator.AddLogLine("Warning: the update history was not written: " + folderLock.Error());
    return;
  }
  std::string error;
  // The module is not at fault: say whose fault it is, and what mends it.
  if (!AppendLine(HistoryFile(DataFolder), HistoryLine(Record), error))
    Operator.AddLogLine("Warning: the update history was not written: " + error +
                        " (this computer's disk, not the module: make room on it, or give the "
                        "file back to your user; the run's verdict stands)");
}

THistory ReadHistory(const std::string& DataFolder, const std::string& Serial) {
  THistory history;
  const std::string file = HistoryFile(DataFolder);
  // The history is the tool's own file: a link planted in its place is not read through.
  std::string error;
  const TUniqueFd fd = OpenRegularFile(file, O_RDONLY | O_NOFOLLOW, 0, error);
  if (!fd.Valid()) {
    // errno is copied before the strings below are built, as their allocations may change it. A
    // missing file is no error: it gives an empty history.
    const int err = errno;
    if (err != ENOENT)
      history.Error = "cannot read \"" + file + "\": " +
                      (err == ELOOP    ? std::string("a link, not a file: not followed")
                       : err == EINVAL ? std::string("not a regular file")
                                       : std::string(std::strerror(err)));
    return history;
  }
  std::string bytes;
  // The error is kept for the end, so lines that arrived before a failed read are still parsed;
  // Records and Error can both be filled.
  const int readError = ReadToEnd(fd.Get(), bytes) ? 0 : errno;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines are not counted as skipped.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::optional<THistoryRecord> record = ParseHistoryLine(line);
    if (!record) {
      ++history.Skipped;
      continue;
    }
    // An empty Serial keeps every record. A record of another module is left out without counting
    // as skipped.
    if (Serial.empty() || record->Serial == Serial) history.Records.push_back(std::move(*record));
  }
  if (readError != 0) history.Error = "cannot read \"" + file + "\": " + std::strerror(readError);
  // Appended as the runs ended: the newest last.
  std::reverse(history.Records.begin(), history.Records.end());
  return history;
}

}  // namespace digin
