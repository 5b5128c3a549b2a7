#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "log/KrvLog.h"
#include "platform/Diagnostics.h"
#include "platform/FileWrite.h"
#include "platform/Locale.h"
#include "support/TempDir.h"

namespace digin {
namespace {

TFormatSettings DashLocale() {
  TFormatSettings s;
  s.ShortDateFormat = "dd-MM-yyyy";
  s.LongTimeFormat = "HH:mm:ss";
  return s;
}

// Splits at CR LF only, so a bare LF stays inside its line, and marks a last piece that has no
// ending: "a\r\nb" gives "a" and "b<no CR LF>".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start) + "<no CR LF>");
  return lines;
}

// The ">>" must follow the seconds at once, so a stamp with milliseconds does not match. The dot
// matches neither CR nor LF, so a stray break inside a line fails too.
const std::regex kStamp(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d>> .*)");
const std::regex kStampMsec(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d,\d{3}>> .*)");

class KrvLogTest : public ::testing::Test {
 protected:
  // Stamps follow the process's format settings, so these are pinned for the patterns above to
  // hold whatever the host uses.
  TScopedFormatSettings FLocale{DashLocale()};
  test::TTempDir FDir;
  std::string LogText() { return test::ReadWholeFile(FDir / kLogFileName); }
};

TEST_F(KrvLogTest, LinesAreStampedAndRunsAppend) {
  for (int run = 0; run < 2; ++run) {
    TKrvLog log;
    ASSERT_TRUE(log.OpenLog(FDir.Path().string()));
    EXPECT_TRUE(log.WriteToLog("run " + std::to_string(run)));
    EXPECT_TRUE(log.WriteToLog(""));
  }  // the destructor closes
  const auto lines = Lines(LogText());
  // Each run leaves four lines and the second appends to the first: 2 * 4 = 8. An empty text still
  // gets its stamped line.
  ASSERT_EQ(lines.size(), 8u);
  const char* texts[] = {"Log opened", "run 0", "", "Log closed",
                         "Log opened", "run 1", "", "Log closed"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], kStamp)) << lines[i];
    // The stamp is 10 + 1 + 8 = 19 characters, so the rest starts at ">> ".
    EXPECT_EQ(lines[i].substr(19), std::string(">> ") + texts[i]) << lines[i];
  }
}

TEST_F(KrvLogTest, UseMsecChangesOnlyLaterLines) {
  TKrvLog log;
  log.SetUseMsec(true);
  ASSERT_TRUE(log.OpenLog(FDir.Path().string() + "/"));  // trailing delimiter: same file
  log.SetUseMsec(false);
  log.WriteToLog("plain");
  log.SetUseMsec(true);
  log.WriteToLog("two\r\nparts");
  log.CloseLog();
  const auto lines = Lines(LogText());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(std::regex_match(lines[0], kStampMsec)) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], kStamp)) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], kStampMsec)) << lines[2];
  EXPECT_EQ(lines[3], "parts");  // a line break in a text is written verbatim
  EXPECT_TRUE(std::regex_match(lines[4], kStampMsec)) << lines[4];
}

TEST_F(KrvLogTest, ClosedLogWritesNothing) {
  TKrvLog log;
  EXPECT_FALSE(log.WriteToLog("before open"));
  ASSERT_TRUE(log.OpenLog(FDir.Path().string()));
  EXPECT_TRUE(log.CloseLog());
  const std::string closed = LogText();
  EXPECT_FALSE(log.WriteToLog("after close"));
  EXPECT_TRUE(log.CloseLog());
  EXPECT_EQ(LogText(), closed);
  EXPECT_EQ(Lines(closed).size(), 2u);
}

TEST_F(KrvLogTest, EmptyPathNamesFileInWorkingDirectory) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(FDir.Path());
  {
    TKrvLog log;
    EXPECT_TRUE(log.OpenLog(""));
    EXPECT_EQ(log.LogFilename(), kLogFileName);
  }
  // Put back only after the inner block has destroyed the log: the closing line goes to a relative
  // name, which must still resolve inside the temporary folder.
  std::filesystem::current_path(previous);
  EXPECT_EQ(Lines(LogText()).size(), 2u);
}

TEST_F(KrvLogTest, MissingFolderLeavesLogClosed) {
  TKrvLog log;
  EXPECT_FALSE(log.OpenLog(FDir / "no/such/folder"));
  EXPECT_FALSE(log.WriteToLog("dropped"));
}

// A link planted in place of the log (to another file of the user's) is not written through.
TEST_F(KrvLogTest, ALinkInPlaceOfTheLogIsNotFollowed) {
  const std::string other = FDir / "other.txt";
  test::WriteWholeFile(other, "mine\n");
  std::filesystem::create_symlink(other, FDir / kLogFileName);
  TKrvLog log;
  std::vector<std::string> told;
  log.SetWriteNotice([&told](const std::string& text) { told.push_back(text); });
  EXPECT_FALSE(log.OpenLog(FDir.Path().string()));
  EXPECT_FALSE(log.WriteToLog("dropped"));
  EXPECT_EQ(test::ReadWholeFile(other), "mine\n");
  // Said once: the log stays closed.
  EXPECT_EQ(told, std::vector<std::string>{"Warning: the operation log " + (FDir / kLogFileName) +
                                           " cannot be opened: Too many levels of symbolic "
                                           "links; nothing of this run is logged"});
}

TEST_F(KrvLogTest, FailedWriteReturnsFalseAndLaterWritesRecover) {
  TKrvLog log;
  ASSERT_TRUE(log.OpenLog(FDir.Path().string()));
  // Replace the log file by a folder: opening it for appending fails.
  std::filesystem::remove(FDir / kLogFileName);
  std::filesystem::create_directory(FDir / kLogFileName);
  EXPECT_FALSE(log.WriteToLog("lost"));
  // A failed write does not close the log; the next one opens the file by name again and creates
  // it if it is gone.
  EXPECT_TRUE(log.LogOpen());
  std::filesystem::remove(FDir / kLogFileName);
  EXPECT_TRUE(log.WriteToLog("back"));
  // Only "back" is there: the opening line went with the removed file, and the log is not closed
  // yet.
  EXPECT_EQ(Lines(LogText()).size(), 1u);
}

TEST_F(KrvLogTest, SaveLogToFileCopiesAndReplaces) {
  TKrvLog log;
  ASSERT_TRUE(log.OpenLog(FDir.Path().string()));
  log.WriteToLog("line");
  const std::string dest = FDir / "copy.txt";
  test::WriteWholeFile(dest, "old contents that are longer than the log itself ...........");
  EXPECT_TRUE(log.SaveLogToFile(dest));
  EXPECT_EQ(test::ReadWholeFile(dest), LogText());

  EXPECT_FALSE(log.SaveLogToFile(FDir / "no/such/folder/copy.txt"));
  EXPECT_EQ(test::ReadWholeFile(dest), LogText());  // a failed copy changes nothing
}

// Truncating the destination before reading the source would empty the log here. The hard link is
// the same file under an unrelated name, so comparing paths alone would not reveal it.
TEST_F(KrvLogTest, SaveLogOntoItselfKeepsLog) {
  TKrvLog log;
  ASSERT_TRUE(log.OpenLog(FDir.Path().string()));
  log.WriteToLog("keep me");
  const std::string before = LogText();
  // The same file by its own path, by another spelling and through a hard link.
  EXPECT_TRUE(log.SaveLogToFile(FDir / kLogFileName));
  EXPECT_TRUE(log.SaveLogToFile(FDir.Path().string() + "/./" + kLogFileName));
  std::filesystem::create_hard_link(FDir / kLogFileName, FDir / "link.txt");
  EXPECT_TRUE(log.SaveLogToFile(FDir / "link.txt"));
  EXPECT_EQ(LogText(), before);
}

TEST_F(KrvLogTest, ConcurrentWritersNeverInterleave) {
  TKrvLog log;
  ASSERT_TRUE(log.OpenLog(FDir.Path().string()));
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 50; ++i)
        log.WriteToLog("writer " + std::to_string(t) + std::string(200, 'x'));
    });
  for (auto& w : writers) w.join();
  log.CloseLog();
  const auto lines = Lines(LogText());
  // 4 writers * 50 lines, plus opened and closed, make 202. Joining the writers before CloseLog
  // matters, since a write after it would be dropped.
  ASSERT_EQ(lines.size(), 202u);
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, kStamp)) << line;
}

// A full disk cuts a line: the next line, of this run or of the next, starts on a line of its
// own; the operator is told once that lines are lost and once that they are written again.
TEST_F(KrvLogTest, AFullDiskIsToldOnceAndCutsNoLineIntoTheNext) {
  std::vector<std::string> told;
  TKrvLog log;
  log.SetWriteNotice([&told](const std::string& text) { told.push_back(text); });
  ASSERT_TRUE(log.OpenLog(FDir.Path().string()));
  {
    const TScopedDiskRoom room(10);  // the stamp's date fits, the rest not
    EXPECT_FALSE(log.WriteToLog("cut short"));
    EXPECT_FALSE(log.WriteToLog("lost"));
    EXPECT_TRUE(log.LogOpen());
  }
  const std::string file = FDir / kLogFileName;
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0],
            "Warning: the operation log " + file +
                " cannot be written: No space left on device; lines are lost until it can");
  {
    TKrvLog next;  // the next run, as another process
    ASSERT_TRUE(next.OpenLog(FDir.Path().string()));
  }
  EXPECT_TRUE(log.WriteToLog("back"));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], "Notice: the operation log " + file + " is written again");

  const auto lines = Lines(LogText());
  ASSERT_EQ(lines.size(), 5u) << LogText();
  EXPECT_EQ(lines[1], lines[0].substr(0, 10));  // what the full disk left of "cut short"
  const char* texts[] = {"Log opened", nullptr, "Log opened", "Log closed", "back"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!texts[i]) continue;
    EXPECT_TRUE(std::regex_match(lines[i], kStamp)) << lines[i];
    EXPECT_EQ(lines[i].substr(19), std::string(">> ") + texts[i]);
  }
}

// A log with no room at its opening stays open and writes again once there is room.
TEST_F(KrvLogTest, ALogOpenedOnAFullDiskWritesOnceThereIsRoom) {
  std::vector<std::string> told;
  TKrvLog log;
  log.SetWriteNotice([&told](const std::string& text) { told.push_back(text); });
  TScopedDiskRoom room(0);
  EXPECT_TRUE(log.OpenLog(FDir.Path().string()));
  EXPECT_FALSE(log.WriteToLog("lost"));
  room.AddRoom(4096);
  EXPECT_TRUE(log.WriteToLog("kept"));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].rfind("Warning: the operation log ", 0), 0u) << told[0];
  EXPECT_EQ(told[1].rfind("Notice: the operation log ", 0), 0u) << told[1];
  const auto lines = Lines(LogText());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(19), ">> kept");
}

// A line that would take the log past 1 MiB moves it to selvaronlog.1.txt, replacing the one
// before, and starts a new log: two are kept, neither past the size.
TEST_F(KrvLogTest, TheLogIsRotatedAtOneMebibyteAndTwoAreKept) {
  const std::string older = FDir / kOlderLogFileName;
  const std::string full(kLogRotateBytes - 30, 'a');
  test::WriteWholeFile(FDir / kLogFileName, full);
  test::WriteWholeFile(older, "the oldest");
  TKrvLog log;
  ASSERT_TRUE(log.OpenLog(FDir.Path().string()));  // fits: 19 + 3 + 10 + 2 bytes do not
  EXPECT_EQ(test::ReadWholeFile(older), full);
  ASSERT_EQ(Lines(LogText()).size(), 1u);
  EXPECT_EQ(Lines(LogText())[0].substr(19), ">> Log opened");

  const std::string line(1000, 'x');
  const std::size_t lineBytes = 19 + 3 + line.size() + 2;
  const std::size_t opened = 19 + 3 + 10 + 2;
  const std::size_t lines = (kLogRotateBytes - opened) / lineBytes;  // as many as fit
  for (std::size_t i = 0; i < lines; ++i) ASSERT_TRUE(log.WriteToLog(line));
  EXPECT_EQ(std::filesystem::file_size(FDir / kLogFileName), opened + lines * lineBytes);
  ASSERT_TRUE(log.WriteToLog(line));
  EXPECT_EQ(Lines(test::ReadWholeFile(older)).size(), lines + 1);
  EXPECT_EQ(Lines(LogText()).size(), 1u);
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(FDir.Path()))
    files += entry.path().filename().string().rfind("selvaronlog", 0) == 0;
  EXPECT_EQ(files, 2u);
}

// Two processes appending across a rotation: the log moves once, and no line is lost or cut.
TEST_F(KrvLogTest, TwoProcessesAppendingRotateOnceAndLoseNoLine) {
  const std::string filler = std::string(998, 'f') + "\r\n";
  std::string text;
  while (text.size() + filler.size() < kLogRotateBytes - 100 * 1024) text += filler;
  test::WriteWholeFile(FDir / kLogFileName, text);
  const std::size_t before = Lines(text).size();
  constexpr int kEach = 100;
  std::vector<std::thread> processes;
  for (int p = 0; p < 2; ++p)
    processes.emplace_back([this, p] {
      TKrvLog log;  // a log of its own: each opens the file as another process would
      ASSERT_TRUE(log.OpenLog(FDir.Path().string()));
      for (int i = 0; i < kEach; ++i)
        log.WriteToLog("process " + std::to_string(p) + " " + std::string(1000, 'x'));
    });
  for (auto& p : processes) p.join();
  const auto rotated = Lines(test::ReadWholeFile(FDir / kOlderLogFileName));
  const auto current = Lines(LogText());
  EXPECT_EQ(rotated.size() + current.size(), before + 2 * (kEach + 2));
  EXPECT_EQ(rotated.front(), filler.substr(0, 998));  // the old lines moved once, not lost
  for (const auto* part : {&rotated, &current}) {
    for (const auto& line : *part) {
      if (line[0] == 'f') continue;
      EXPECT_TRUE(std::regex_match(line, kStamp)) << line.substr(0, 40);
    }
  }
}

// The sink a program installs: diagnostics of any layer become "-- " lines of the global log,
// and go to standard error while it is closed.
TEST_F(KrvLogTest, DiagnosticsReachTheGlobalLogThroughItsSink) {
  const TScopedDiagnosticSink sink(DiagnosticToLog);
  ASSERT_TRUE(GlobalKrvLog.OpenLog(FDir.Path().string()));
  ReportDiagnostic("failed to get PWMDAC controller version");
  // Closed before the capture starts, so that the next diagnostic finds no open log. The global
  // log also outlives this test and must not stay open on a folder about to be removed.
  GlobalKrvLog.CloseLog();
  testing::internal::CaptureStderr();
  ReportDiagnostic("after close");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "-- after close\n");
  const auto lines = Lines(LogText());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(19), ">> -- failed to get PWMDAC controller version");
}

}  // namespace
}  // namespace digin

namespace digin {
namespace {

// The program's end closes the global log from its destructor, after other units' statics may
// be gone: the "Log closed" line must still follow the regional settings.
TEST_F(KrvLogTest, GlobalLogClosesWithItsStampAtProgramEnd) {
  const std::string folder = FDir.Path().string();
  // The statement runs in a child process, so the override and the open global log stay out of
  // other tests. std::exit destroys statics, which closes the log, but not the fixture, so the
  // folder remains for the parent to read.
  EXPECT_EXIT(
      {
        TFormatSettings wordy;  // long enough that its patterns live on the heap
        wordy.ShortDateFormat = "'day' dd 'of month' MM 'in' yyyy";
        wordy.LongTimeFormat = "HH 'h' nn 'min' ss 's'";
        SetFormatSettingsOverride(wordy);
        GlobalKrvLog.OpenLog(folder);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const auto lines = Lines(LogText());
  const std::regex wordyStamp(R"(day \d\d of month \d\d in \d{4} \d\d h \d\d min \d\d s>> .*)");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[1], wordyStamp)) << lines[1];
  EXPECT_EQ(lines[1].substr(lines[1].size() - 13), ">> Log closed");
}

}  // namespace
}  // namespace digin
