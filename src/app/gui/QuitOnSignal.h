// SIGINT and SIGTERM as a click on the window's close box: the window closes unless a long
// operation runs (then it says so in its log); a second signal ends the program at once. A
// download holds the main thread, so Qt's loop hears of the signal only after it: the
// download sees it itself (QuitSignalPending) and ends at once.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "platform/UniqueFd.h"

namespace digin {

// True from a signal's arrival until the window has taken it as its close request; the
// database's StopRequested. Any thread.
bool QuitSignalPending();

class TQuitOnSignal : public QObject {
 public:
  // Main thread, once; `close` runs on the main thread from Qt's loop.
  explicit TQuitOnSignal(std::function<void()> close);
  ~TQuitOnSignal() override;
  TQuitOnSignal(const TQuitOnSignal&) = delete;
  TQuitOnSignal& operator=(const TQuitOnSignal&) = delete;

 private:
  TUniqueFd FRead;
  TUniqueFd FWrite;
  std::function<void()> FClose;
  std::unique_ptr<QSocketNotifier> FNotifier;
};

}  // namespace digin
