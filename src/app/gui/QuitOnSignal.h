// SIGINT and SIGTERM as a click on the window's close box: the window closes unless a long
// operation runs (then it says so in its log; a remote check or a sync is stopped and the
// window closes after it); a second signal ends the program at once. A download that sees
// the flag (QuitSignalPending) before Qt's loop has taken the signal ends at once too.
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
