/*
 * Decides whether a run may write the bundle's version, and afterwards checks the versions it
 * wrote against what the module reports. BundleHeldBack compares the records held with those
 * offered beside the bundle and gives words for the first one that differs. ConfirmWrittenVersions
 * works on the final load: it turns an Updated processor into a failed one when its record differs
 * or was not read, and rewrites its line in the result text. That rewriting finds lines by their
 * exact words, so the line tables here and the text built during the run must agree.
 */
#include "update/WrittenVersions.h"

#include <vector>

#include "update/UpdateResult.h"

namespace digin {
namespace {

// Starts with "updated" because it is joined to a bare subject, such as "DSP firmware " or "Update
// bundle ".
constexpr const char* kUnreadBack =
    "updated; its version could not be read back: reconnect to check";
constexpr const char* kWrittenButReports = "written, but the module reports ";

// Both texts end in a colon and a space, since the version or the reason is appended directly.
struct TResultLines {
  const char* Updated;
  const char* Failed;
};

// In the order of TImageTarget.
constexpr TResultLines kResultLines[kImageTargetCount] = {
    {"Controller firmware updated to: ", "Controller firmare update FAILED: "},
    {"DSP firmware updated to: ", "DSP firmware update FAILED: "},
    {"XMOS firmware updated to: ", "XMOS firmware update FAILED: "},
    {"PWMDAC controller firmware updated to: ", "PWMDAC controller firmware update FAILED: "},
    {"PWMDAC DSP firmware updated to: ", "PWMDAC DSP firmware update FAILED: "},
};
constexpr const char* kBundleFailed = "Update bundle version write FAILED: ";
constexpr const char* kBundleName = "Update bundle";

// Splits at each '\r'. A '\r' at the very end adds no empty line, but two in a row do: "a\r\rb"
// gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\r', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The result text with the line `old` replaced by `line`, or with `line` added.
void ReplaceLine(std::string& text, const std::string& old, const std::string& line) {
  std::vector<std::string> lines = Lines(text);
  bool replaced = false;
  for (std::string& l : lines) {
    // Only the first match is replaced, so a repeated line keeps its later copies. An empty `old`
    // matches nothing, which is how a caller asks for a plain addition.
    if (!replaced && !old.empty() && l == old) {
      l = line;
      replaced = true;
    }
  }
  if (!replaced) lines.push_back(line);
  std::string joined;
  for (const std::string& l : lines) AppendResultText(joined, l);
  text = joined;
}

// What the module reports of a record, for people.
std::string Reported(const TVersionInfo& record) {
  return record.ValidVersion() ? record.VersionStr() : std::string("nothing");
}

}  // namespace

std::string BundleHeldBack(const TUpdateJob& Job, const TEngineState& Module,
                           const TUpdateOutcome& Outcome) {
  const bool board = Job.Model == TSelvaronDevice::mdRundamer;
  for (TImageTarget target : kImageTargets) {
    const bool boardTarget = Facts(target).Memory == TPassMemory::Board;
    // Without a board its two records say nothing about this module, so they cannot hold the
    // bundle back.
    if (boardTarget && !board) continue;
    const TVersionInfo& offered = Job.Record(target);
    if (!offered.ValidVersion()) continue;  // nothing offered beside the bundle for it
    // An update in this run is enough by itself; the module's record is not consulted for it.
    if (Outcome.Processor(target).State == TProcessorState::Updated) continue;
    // The board's steps come after the bundle's: what they fail, their verdict says.
    if (boardTarget && Job.Chosen(target)) continue;
    const TVersionInfo& held = DeviceRecord(Module, target);
    // The numbers are compared, not the texts. A record without a valid version counts as not
    // holding the offer, and is reported as "no version".
    if (held.ValidVersion() && held.VersionInt() == offered.VersionInt()) continue;
    return std::string("the ") + Facts(target).Name + " holds " +
           (held.ValidVersion() ? held.VersionStr() : std::string("no version")) +
           ", the database offers " + offered.VersionStr();
  }
  return {};
}

const char* UpdatedLine(TImageTarget Target) {
  return kResultLines[IndexOf(Target)].Updated;
}

const char* FailedLine(TImageTarget Target) {
  return kResultLines[IndexOf(Target)].Failed;
}

void ConfirmWrittenVersions(TUpdateOutcome& Outcome, const TUpdateJob& Job,
                            const TEngineState& Module, const TVersionReads& Reads) {
  std::vector<TImageTarget> unread;
  for (const TImageTarget target : kImageTargets) {
    TProcessorOutcome& p = Outcome.Processor(target);
    if (p.State != TProcessorState::Updated) continue;
    // This has to equal the line in the result text character for character; otherwise ReplaceLine
    // would add the failure and leave the claim of success standing.
    const std::string updatedLine = UpdatedLine(target) + p.Version;
    // Tested before any comparison: an unread record is at its default and would pass for a module
    // that reports something else.
    if (!Reads.Read(target)) {
      unread.push_back(target);
      continue;
    }
    const TVersionInfo& device = DeviceRecord(Module, target);
    const bool board = MemoryOf(target) == TPassMemory::Board;
    // The comparison is with the record as its fields can hold it, so a text cut to its field's
    // length is no mismatch. Board records are compared without a prefix.
    const TVersionInfo written = WrittenRecord(Job.Record(target), !board);
    const bool asWritten = device.ValidVersion() && device.VersionStr() == written.VersionStr() &&
                           (board || device.FilenamePrefix() == written.FilenamePrefix());
    if (asWritten) continue;
    std::string reports = Reported(device);
    // With the version texts equal, only the prefix can differ, so it is named; otherwise the
    // message would report the very version that was written.
    if (device.ValidVersion() && device.VersionStr() == written.VersionStr())
      reports += " with the prefix " + device.FilenamePrefix();
    // Empty when the module shows no valid version, while the reason in words says "nothing".
    p.Reported = device.ValidVersion() ? reports : std::string();
    TFailureDetail detail;
    detail.Reason = kWrittenButReports + reports;
    FailProcessor(Outcome, target, ufVersionNotApplied, TUpdateStep::FinalLoad, detail);
    ReplaceLine(Outcome.ResultText, updatedLine, FailedLine(target) + detail.Reason);
  }
  if (Outcome.BundleWritten) {
    const TVersionInfo& device = Module.FDeviceDiginUpdateInfo;
    const TVersionInfo written = WrittenRecord(Job.FUseDiginUpdateInfo, false);
    TFailureDetail detail;
    if (!Reads.Bundle) {
      detail.Reason = kUnreadBack;
      FailRun(Outcome, ufVersionUnread, TUpdateStep::FinalLoad, detail);
      // No earlier line is looked for here: the empty `old` makes ReplaceLine add this one at the
      // end.
      ReplaceLine(Outcome.ResultText, {}, std::string(kBundleName) + " " + kUnreadBack);
    } else if (!device.ValidVersion() || device.VersionStr() != written.VersionStr() ||
               device.ShortVersion() != written.ShortVersion()) {
      detail.Reason = kWrittenButReports + (device.ValidVersion()
                                                ? device.VersionStr() + " with the short version " +
                                                      std::to_string(device.ShortVersion())
                                                : std::string("nothing"));
      FailRun(Outcome, ufVersionNotApplied, TUpdateStep::FinalLoad, detail);
      ReplaceLine(Outcome.ResultText, {}, kBundleFailed + detail.Reason);
    }
  }
  // A record that reads otherwise is the worse news: it is the run's failure before an unread one.
  for (const TImageTarget target : unread) {
    TProcessorOutcome& p = Outcome.Processor(target);
    TFailureDetail detail;
    detail.Reason = kUnreadBack;
    FailProcessor(Outcome, target, ufVersionUnread, TUpdateStep::FinalLoad, detail);
    std::string line = UpdatedLine(target);  // "DSP firmware updated to: "
    // Cuts the last 12 characters, so "DSP firmware updated to: " becomes "DSP firmware " and the
    // joined line reads "DSP firmware updated; its version could not be read back: reconnect to
    // check". Every Updated text in kResultLines must keep that ending.
    line.erase(line.size() - std::string("updated to: ").size());
    ReplaceLine(Outcome.ResultText, UpdatedLine(target) + p.Version, line + kUnreadBack);
  }
}

}  // namespace digin
