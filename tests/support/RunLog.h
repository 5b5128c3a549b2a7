// An update run as its log and its reports tell it, from the line (or report) where it
// began: the run's own lines, the version loads in it, and what it sent after its last restart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/RecordingOperator.h"
#include "support/TracingSimHidLibrary.h"

namespace digin::test {

inline bool IsVerdictLine(const std::string& line) {
  return line == "Update completed successfully" || line == "Update failed";
}
inline bool IsVersionLoadEnd(const std::string& line) {
  return line == "Firmware versions loaded:" || line == "failed to read firmware versions";
}
inline bool IsVersionLoadLine(const std::string& line) {
  return IsVersionLoadEnd(line) ||
         (line.starts_with("- ") && line.find(" version: ") != std::string::npos);
}

// The version loads logged from a line on.
inline std::size_t LoadsFrom(const std::vector<std::string>& lines, std::size_t from) {
  std::size_t loads = 0;
  for (std::size_t i = from; i < lines.size(); ++i) loads += IsVersionLoadEnd(lines[i]) ? 1 : 0;
  return loads;
}
// The version loads from a line to the verdict line: a successful run's final one only.
inline std::size_t LoadsBeforeVerdictFrom(const std::vector<std::string>& lines, std::size_t from) {
  std::size_t loads = 0;
  for (std::size_t i = from; i < lines.size() && !IsVerdictLine(lines[i]); ++i)
    loads += IsVersionLoadEnd(lines[i]) ? 1 : 0;
  return loads;
}
// The run's log lines, from a line to its verdict line, without the attach and detach lines of
// the module's restarts (a detach may be overtaken by the attach after it) and without the
// lines of a version load (a successful run's final load; see LoadsBeforeVerdictFrom).
inline std::vector<std::string> RunLinesFrom(const std::vector<std::string>& lines,
                                             std::size_t from) {
  std::vector<std::string> out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.ends_with(" connected") || line.ends_with(" disconnected")) continue;
    if (IsVersionLoadLine(line)) continue;
    out.push_back(WithoutMsec(line));
    if (IsVerdictLine(line)) break;
  }
  return out;
}
// After the last restart from a report on: only what a version load sends (the final load
// before the verdict), nothing that changes the module.
inline bool NothingWrittenAfterLastRestart(const std::vector<TSentReport>& sent, std::size_t from) {
  std::size_t last = 0;
  for (std::size_t i = from; i < sent.size(); ++i)
    if (sent[i].Code() == dcResetDevice) last = i;
  if (last == 0) return false;
  for (std::size_t i = last + 1; i < sent.size(); ++i) {
    const std::uint8_t code = sent[i].Code();
    if (code != dcDeviceInfo && code != dcReadMemory && code != dcPwmdacRelay) return false;
  }
  return true;
}
// The reports of a code from a report on.
inline std::vector<TSentReport> SentFrom(const std::vector<TSentReport>& sent, std::size_t from,
                                         std::uint8_t code) {
  std::vector<TSentReport> out;
  for (std::size_t i = from; i < sent.size(); ++i)
    if (sent[i].Code() == code) out.push_back(sent[i]);
  return out;
}

}  // namespace digin::test
