#include "ui/qt/MainThreadBridge.h"

#include <QCoreApplication>
#include <QDialog>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>

namespace digin::qt {

namespace {
TMainThreadBridge* gBridge = nullptr;  // main thread only
}  // namespace

// The posting threads reach the bridge through this, so that none can touch it once it has
// gone: the hook that a thread copied before the bridge removed it may still run.
struct TMainThreadBridge::TWakeTarget {
  std::mutex Lock;
  TMainThreadBridge* Bridge = nullptr;
  // A drain is on its way: a burst of posts wakes Qt once.
  std::atomic<bool> Pending{false};

  void Wake() {
    if (Pending.exchange(true, std::memory_order_acq_rel)) return;
    std::lock_guard<std::mutex> guard(Lock);
    if (Bridge)
      QMetaObject::invokeMethod(
          Bridge, [bridge = Bridge] { bridge->Drain(); }, Qt::QueuedConnection);
  }
};

class TMainThreadBridge::TLevelScope {
 public:
  TLevelScope(std::vector<TLevel>* levels, TLevel level) : FLevels(levels) {
    if (FLevels) FLevels->push_back(level);
  }
  ~TLevelScope() {
    if (FLevels) FLevels->pop_back();
  }
  TLevelScope(const TLevelScope&) = delete;
  TLevelScope& operator=(const TLevelScope&) = delete;

 private:
  std::vector<TLevel>* FLevels;
};

TMainThreadBridge::TMainThreadBridge() : FTarget(std::make_shared<TWakeTarget>()) {
  gBridge = this;
  FTarget->Bridge = this;
  FDue.setSingleShot(true);
  FDue.setTimerType(Qt::PreciseTimer);
  connect(&FDue, &QTimer::timeout, this, [this] { Drain(); });
  SetMainThreadHooks([target = FTarget] { target->Wake(); }, [this] { PumpHook(); });
  // What was posted before the bridge existed runs once Qt's loop starts.
  FTarget->Wake();
}

TMainThreadBridge::~TMainThreadBridge() {
  SetMainThreadHooks({}, {});
  {
    std::lock_guard<std::mutex> guard(FTarget->Lock);
    FTarget->Bridge = nullptr;
  }
  KillTimer(FHeartbeat);
  gBridge = nullptr;
}

int TMainThreadBridge::ExecModal(QDialog& dialog) {
  const TLevelScope level(gBridge ? &gBridge->FLevels : nullptr,
                          TLevel{PumpingWaitsInProgress(), false});
  return dialog.exec();
}

int TMainThreadBridge::HandledDepth() const {
  return FLevels.empty() ? 0 : FLevels.back().Depth;
}

void TMainThreadBridge::Drain() {
  FTarget->Pending.store(false, std::memory_order_release);
  if (!FLevels.empty() && FLevels.back().ByHook) {
    // Inside the pump hook: the pass of the wait that called it runs the queue right after.
    // Should the wait end first, the retry finds what is left.
    ArmTimer(true);
    return;
  }
  ProcessMessages();
  if (PumpingWaitsInProgress() == 0 && FHeartbeat != 0) {
    KillTimer(FHeartbeat);
    FHeartbeat = 0;
  }
  ArmTimer(false);
}

void TMainThreadBridge::ArmTimer(bool retrySoon) {
  using namespace std::chrono;
  const auto due = NextTimerDue();
  if (!due && !retrySoon) {
    FDue.stop();
    return;
  }
  long long msec = retrySoon ? 1 : LLONG_MAX;
  if (due) {
    const auto left = ceil<milliseconds>(*due - steady_clock::now()).count();
    msec = std::min(msec, std::max<long long>(left, 0));
  }
  FDue.start(static_cast<int>(std::min<long long>(msec, INT_MAX)));
}

void TMainThreadBridge::PumpHook() {
  const int depth = PumpingWaitsInProgress();
  // At depth 0 a Qt loop is running the queue; at a depth where Qt's events are already being
  // handled further up, handling them again would run them inside themselves.
  if (depth == 0 || depth <= HandledDepth()) return;
  if (FHeartbeat == 0) FHeartbeat = SetTimer(kQtSliceMsec, [] {});
  const TLevelScope level(&FLevels, TLevel{depth, true});
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace digin::qt
