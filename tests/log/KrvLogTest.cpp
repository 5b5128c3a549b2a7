/*
 * Runs the log through real files in a temporary folder and checks both what its calls return and
 * what lands on disk. A typical test opens the log there, writes, closes it by call or by
 * destructor, then reads the file back as lines. Expected counts include the "Log opened" and "Log
 * closed" lines the log adds itself. The last two tests use the process-wide GlobalKrvLog, one
 * through the diagnostic sink and one in a child process that exits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "log/KrvLog.h"
#include "platform/Diagnostics.h"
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
  EXPECT_FALSE(log.OpenLog(FDir.Path().string()));
  EXPECT_FALSE(log.WriteToLog("dropped"));
  EXPECT_EQ(test::ReadWholeFile(other), "mine\n");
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
