/*
 * Writes lines and a redrawn status block to standard error, and reads answers from the terminal.
 * Line, Error and Detail filter by verbosity and meet in Write, which clears the block, writes the
 * text and draws the block again. FStatus must match what is on the screen, because its line
 * breaks tell how far up to clear; it and the writes to standard error are guarded by FLock, which
 * callers of the Locked methods must hold. Ask and ReadSecret drop the block before they wait in
 * ReadLine.
 */
#include "Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "StopSignal.h"
#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace digin::cli {

namespace {

// The longest a waiting ReadLine goes without looking at the stop count, even if the signal did
// not interrupt its poll.
constexpr int kPollMsec = 100;

// Reads one line from fd, giving up on a stop signal or at the end of the input.
std::optional<std::string> ReadLine(int fd) {
  // Only a stop that arrives from here on ends the read; earlier ones are already in the count.
  const int stopsBefore = StopSignalCount();
  std::string line;
  for (;;) {
    if (StopSignalCount() != stopsBefore) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kPollMsec);
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    if (polled < 0) return std::nullopt;
    char c = 0;
    // One byte at a time, so that nothing after the line break is taken from the next reader.
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // At the end of the input an unfinished line still counts: "y" without a line break is
    // returned, nothing at all gives none.
    if (got <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') return line;
    line += c;
  }
}

// Echo off for its lifetime.
class TNoEcho {
 public:
  explicit TNoEcho(int fd) : FFd(fd) {
    FOn = ::tcgetattr(fd, &FSaved) == 0;
    if (!FOn) return;
    termios quiet = FSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The line break is still echoed, so the cursor leaves the prompt's line after Enter.
    quiet.c_lflag |= ECHONL;
    // FOn stays true only if the change was accepted; the destructor restores the saved settings
    // only then. The flush drops what was typed before echo went off.
    FOn = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~TNoEcho() {
    if (FOn) ::tcsetattr(FFd, TCSAFLUSH, &FSaved);
  }
  TNoEcho(const TNoEcho&) = delete;
  TNoEcho& operator=(const TNoEcho&) = delete;
  bool On() const { return FOn; }

 private:
  int FFd;
  termios FSaved{};
  bool FOn = false;
};

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    // Any other error ends the writing without a report; a short write goes round again with the
    // rest.
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

namespace {

// A terminal that cannot move its cursor takes no line drawn again in place.
bool DumbTerminal() {
  const char* term = std::getenv("TERM");
  return term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
}

}  // namespace

// Asking needs no cursor movement, so a dumb terminal can still take questions though it shows no
// status.
TTerminal::TTerminal()
    : FLive(::isatty(STDERR_FILENO) == 1 && !DumbTerminal()),
      FCanAsk(::isatty(STDERR_FILENO) == 1 && ::isatty(STDIN_FILENO) == 1) {}

void TTerminal::WriteLocked(std::string_view bytes) {
  WriteAll(STDERR_FILENO, bytes);
}

void TTerminal::ClearStatusLocked() {
  // FStatus itself is kept, so that Write can draw the block again; a caller that wants it gone
  // empties it.
  if (FStatus.empty()) return;
  // The cursor stands at the end of the block's last row: up to its first, then clear down.
  const auto rows = std::count(FStatus.begin(), FStatus.end(), '\n');
  std::string clear = "\r";
  // Three rows hold two line breaks, so the cursor goes up two. A single row sends no move, as
  // terminals take a count of 0 for 1.
  if (rows > 0) clear += "\033[" + std::to_string(rows) + "A";
  WriteLocked(clear + "\033[J");
}

void TTerminal::Line(std::string_view text) {
  if (FVerbosity != TVerbosity::Quiet) Write(text);
}

void TTerminal::Error(std::string_view text) {
  Write(text);
}

void TTerminal::Detail(std::string_view text) {
  if (FVerbosity == TVerbosity::Verbose) Write(text);
}

void TTerminal::Write(std::string_view text) {
  std::string lines;
  // A bare CR would send the cursor back over text already written.
  for (const char c : text) lines += c == '\r' ? '\n' : c;
  while (!lines.empty() && lines.back() == '\n') lines.pop_back();
  lines += '\n';
  const std::lock_guard lock(FLock);
  ClearStatusLocked();
  WriteLocked(lines);
  if (!FStatus.empty()) WriteLocked(FStatus);
}

void TTerminal::Status(const std::string& text) {
  if (!FLive || FVerbosity == TVerbosity::Quiet) return;
  // Each row within the width: a row that wrapped would throw the count of rows out.
  const auto width = static_cast<std::size_t>(Width() - 1);
  std::string shown;
  // A line break at the very end opens no further row: "a\n" is shown as "a".
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (start > 0) shown += '\n';
    shown += LeftChars(std::string_view(text).substr(start, end - start), width);
    start = end + 1;
  }
  const std::lock_guard lock(FLock);
  // An unchanged block is not drawn again, which spares the terminal a flicker.
  if (shown == FStatus) return;
  ClearStatusLocked();
  WriteLocked(shown);
  FStatus = std::move(shown);
}

int TTerminal::Width() const {
  constexpr int kLeast = 20;
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= kLeast) return size.ws_col;
  // A terminal that tells no size: the shell's COLUMNS, when it is a width.
  if (const char* columns = std::getenv("COLUMNS")) {
    char* end = nullptr;
    const long width = std::strtol(columns, &end, 10);
    // The whole text must be a number from 20 to 1000: "120" is taken, while "120x" or "5" falls
    // through to 80.
    if (end != columns && *end == '\0' && width >= kLeast && width <= 1000)
      return static_cast<int>(width);
  }
  return 80;
}

std::optional<TAnswer> TTerminal::Ask(const std::string& question, bool withCancel) {
  if (!FCanAsk) return std::nullopt;
  const std::string prompt = question + (withCancel ? " [y/n/c] " : " [y/n] ");
  for (;;) {
    {
      const std::lock_guard lock(FLock);
      ClearStatusLocked();
      // Forgotten as well as cleared, or a line from another thread would draw the old block again
      // over the question.
      FStatus.clear();
      WriteLocked(prompt);
    }
    const auto line = ReadLine(STDIN_FILENO);
    if (!line) {
      Line("");
      return std::nullopt;
    }
    // Setting bit 0x20 turns "Y" (0x59) into "y" (0x79). Only the first character counts, and an
    // empty line becomes a space, which matches nothing and asks again.
    const char first = line->empty() ? ' ' : static_cast<char>(line->front() | 0x20);
    if (first == 'y') return TAnswer::Yes;
    if (first == 'n') return TAnswer::No;
    if (first == 'c' && withCancel) return TAnswer::Cancel;
  }
}

std::optional<std::string> TTerminal::ReadSecret(const std::string& prompt) {
  const TUniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.Valid()) return std::nullopt;
  // Declared after tty, so it is destroyed first and restores the echo while the descriptor is
  // still open, also when a stop ends the read.
  const TNoEcho quiet(tty.Get());
  if (!quiet.On()) return std::nullopt;  // never read it with echo
  {
    const std::lock_guard lock(FLock);
    ClearStatusLocked();
    FStatus.clear();
  }
  WriteAll(tty.Get(), prompt);
  return ReadLine(tty.Get());
}

}  // namespace digin::cli
