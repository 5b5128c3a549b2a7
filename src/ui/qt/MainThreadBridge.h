// Qt's event loop and the main thread's queue (platform/MainThread.h) as one loop. While Qt's
// loop runs, a post wakes it and it runs the queue, and it wakes for the queue's timers and
// idle work. While a pumping wait of the model runs (a command, a countdown, a run), every
// pass of the wait lets Qt handle its events, and a heartbeat wakes the wait often enough that
// the window repaints and takes input meanwhile.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

#include "platform/MainThread.h"

class QDialog;

namespace digin::qt {

class TMainThreadBridge : public QObject {
  Q_OBJECT

 public:
  // How often a pumping wait lets Qt handle its events at least (input, paints, Qt's timers).
  static constexpr std::uint32_t kQtSliceMsec = 2;

  // Main thread, after the QApplication, before any other thread posts; one at a time.
  TMainThreadBridge();
  // Removes the hooks; no post reaches this object afterwards.
  ~TMainThreadBridge() override;
  TMainThreadBridge(const TMainThreadBridge&) = delete;
  TMainThreadBridge& operator=(const TMainThreadBridge&) = delete;

  // Runs a modal dialog's own loop (QDialog::exec), in which the queue keeps running.
  static int ExecModal(QDialog& dialog);

 private:
  // Where Qt's events are being handled: a Qt loop (the application's, a dialog's) or the pump
  // hook, and the pumping-wait depth it runs at.
  struct TLevel {
    int Depth;
    bool ByHook;
  };
  class TLevelScope;
  struct TWakeTarget;

  void Drain();
  void ArmTimer(bool retrySoon);
  void PumpHook();
  int HandledDepth() const;

  std::shared_ptr<TWakeTarget> FTarget;
  QTimer FDue;  // the queue's next timer, or a retry of a drain that had to wait
  std::vector<TLevel> FLevels;
  TTimerId FHeartbeat = 0;
};

}  // namespace digin::qt
