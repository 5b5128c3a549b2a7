// The one channel for diagnostics: where lines go with and without a sink, from any thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Diagnostics.h"
#include "support/DiagnosticCapture.h"

namespace digin {
namespace {

TEST(DiagnosticsTest, WithoutASinkLinesGoToStandardError) {
  testing::internal::CaptureStderr();
  ReportDiagnostic("device socket: poll failed");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "-- device socket: poll failed\n");
}

TEST(DiagnosticsTest, ScopesNestAndRestoreTheSinkBefore) {
  test::TDiagnosticCapture outer;
  {
    test::TDiagnosticCapture inner;
    ReportDiagnostic("one");
    EXPECT_EQ(inner.Lines(), std::vector<std::string>{"one"});
  }
  ReportDiagnostic("two");
  // The exact match also shows that "one" went to the inner capture alone and was not passed on to
  // the outer one.
  EXPECT_EQ(outer.Lines(), std::vector<std::string>{"two"});
}

TEST(DiagnosticsTest, LinesFromSeveralThreadsAllArriveWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  test::TDiagnosticCapture capture;
  std::vector<std::thread> reporters;
  for (int t = 0; t < kThreads; ++t) {
    reporters.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        ReportDiagnostic("thread " + std::to_string(t) + " line " + std::to_string(i));
      }
    });
  }
  for (std::thread& r : reporters) r.join();
  std::vector<std::string> lines = capture.Lines();
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      expected.push_back("thread " + std::to_string(t) + " line " + std::to_string(i));
    }
  }
  // Threads finish in no fixed order, so both lists are sorted before comparing. All 4 * 200 = 800
  // lines must match, so a lost, doubled or mixed line fails, while the order within a thread is
  // not checked.
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

TEST(DiagnosticsTest, ExceptionsAreReportedWithWhatTheySay) {
  test::TDiagnosticCapture capture;
  try {
    throw std::runtime_error("disk full");
  } catch (...) {
    // Called inside the handler because it looks at the exception being handled. Only the first
    // one here derives from std::exception and has a text to give; the int below is reported as
    // "unknown error".
    ReportCurrentException("index write");
  }
  try {
    throw 42;
  } catch (...) {
    ReportCurrentException("handler");
  }
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"index write failed: disk full",
                                                       "handler failed: unknown error"}));
}

// A sink that fails, or that reports in turn, neither loses the line nor hangs.
TEST(DiagnosticsTest, MisbehavingSinkFallsBackToStandardError) {
  // The sink's exception must not escape ReportDiagnostic, or the test would end here.
  const TScopedDiagnosticSink failing([](std::string_view) { throw std::runtime_error("full"); });
  testing::internal::CaptureStderr();
  ReportDiagnostic("kept");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "-- kept\n");

  // Installed over the failing sink. "line" reaches this sink, whose own report goes to standard
  // error instead of back into the sink, which would recurse without end. "line" itself is not
  // printed, as the sink returned normally.
  const TScopedDiagnosticSink echoing(
      [](std::string_view text) { ReportDiagnostic(std::string("echo of ") + std::string(text)); });
  testing::internal::CaptureStderr();
  ReportDiagnostic("line");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "-- echo of line\n");
}

}  // namespace
}  // namespace digin
