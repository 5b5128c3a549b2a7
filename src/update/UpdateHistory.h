// The update history: every update run and restore, in the window and in digin-cli, leaves one
// record in Selvaron/history.jsonl of the data folder, one JSON object a line: when, with which
// tool, on which module, each processor's version before and after and how it ended, the
// failure, the duration and the backup. Several processes may append at once (a bench's
// workers); a line a crash cut short is passed over when the file is read. An append that fails
// (a full disk) takes back what it wrote, so a cut line tells of a process killed mid-write.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/DeviceVersion.h"
#include "update/EngineState.h"
#include "update/UpdateOperator.h"
#include "update/UpdateOutcome.h"

namespace digin {

inline constexpr const char* kHistoryFileName = "history.jsonl";

enum class THistoryKind : std::uint8_t { Update, Restore };

struct THistoryProcessor {
  std::string Name;    // "controller", ... (ImageTargetName)
  std::string State;   // "skipped", "chosen" (not reached), "updated", "failed"
  std::string Before;  // the version the module held; empty: none
  // What the run left: the version given when updated, the one before when untouched (also
  // when it failed before the module was written to: its image missing or refused); empty when
  // unknown (a processor that failed on the module may hold part of an image) or none.
  std::string After;
  std::string Result;  // a failed processor's: its code ("program"), step and detail
  std::string Step;
  std::string Detail;      // in words
  std::string DetailJson;  // as data (FailureDetailJson.h); empty with no failure
  std::string KeyId;       // the key ID of the image's signature; empty: unsigned
};

struct THistoryRecord {
  std::string Time;  // UTC, "2026-12-16T10:35:56Z"
  std::string ToolVersion;
  std::string Kind;  // "update" or "restore"
  std::string Serial;
  std::string Model;    // "Rundamer", "Pelto", "unknown"
  std::string Verdict;  // "succeeded", "failed" or "stopped"
  std::string Result;   // the run's failure: its code, words, step and detail; empty when none
  std::string ResultText;
  std::string Step;
  std::string Detail;      // in words
  std::string DetailJson;  // as data (FailureDetailJson.h); empty with no failure
  std::int64_t DurationMs = 0;
  std::string BackupFolder;  // empty: none made
  std::string Signatures;    // "checked", "unsigned" (no key trusted) or "backup" (a restore)
  std::vector<THistoryProcessor> Processors;  // those the module has or the run chose
};

// What a run's record needs of the time before it: when it began and what the module held.
struct THistoryStart {
  std::chrono::system_clock::time_point Time;
  std::chrono::steady_clock::time_point Began;
  std::array<std::string, kImageTargetCount> Before;  // by TImageTarget; empty: none
};

// Taken when the run begins, from the versions the engine last read of the module.
THistoryStart StartHistory(const TEngineState& State);
THistoryRecord HistoryRecordOf(const TUpdateOutcome& Outcome, THistoryKind Kind,
                               TSelvaronDevice Model, const THistoryStart& Start);

// The record as one line of JSON (no line break), and back; none when the line is no whole
// record (a line cut short).
std::string HistoryLine(const THistoryRecord& Record);
std::optional<THistoryRecord> ParseHistoryLine(std::string_view Line);

// DataFolder: the window's data folder (".../Selvaron/").
std::string HistoryFile(const std::string& DataFolder);
// Appends the run's record; a failure is said to the operator as a warning and changes
// nothing else: the run's verdict stands.
void AppendHistory(const std::string& DataFolder, const THistoryRecord& Record,
                   TUpdateOperator& Operator);

struct THistory {
  std::vector<THistoryRecord> Records;  // newest first
  int Skipped = 0;                      // lines that are no record (cut short by a crash)
  std::string Error;                    // the file is there but cannot be read
};
// The records of the file (none when it is missing), newest first; with Serial, that
// module's only.
THistory ReadHistory(const std::string& DataFolder, const std::string& Serial = "");

}  // namespace digin
