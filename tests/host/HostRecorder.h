// What a front end hears of the module host, recorded: each event as one line, the log lines,
// the version loads and the last run's outcome.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/HostEvents.h"

namespace digin::test {

struct THostRecorder : THostObserver {
  std::vector<std::string> Events;
  std::vector<std::string> Log;
  int Loads = 0;
  int Waits = 0;  // waits for the module that began
  std::optional<TUpdateOutcome> Outcome;
  int RunEnds = 0;  // update runs and restores that ended
  // The last status shown was the countdown before a version load ("collecting data...").
  bool CollectingData = false;
  // A test's look at the host as it goes: at each log line, detach, wait, status and progress.
  std::function<void()> OnEvent;
  void LogLine(const std::string& Text) override {
    Log.push_back(Text);
    if (OnEvent) OnEvent();
  }
  void Attached(const std::string&, const std::string& Serial) override {
    Events.push_back("attached " + Serial);
  }
  void Detached() override {
    Events.push_back("detached");
    if (OnEvent) OnEvent();
  }
  void Waiting(TUpdateState, std::uint32_t Msec) override {
    Waits += Msec > 0 ? 1 : 0;
    if (OnEvent) OnEvent();
  }
  void ModeReported(bool Bootloader, std::uint16_t, bool) override {
    Events.push_back(Bootloader ? "bootloader" : "application");
  }
  void StatusShown(TUpdateState State, bool UpdateActive, std::uint32_t) override {
    Events.push_back(UpdateActive ? "status: updating" : "status: countdown");
    CollectingData = State == usUpdateActive && !UpdateActive;
    if (OnEvent) OnEvent();
  }
  void Progress(const THostProgress&) override {
    if (OnEvent) OnEvent();
  }
  void CountdownEnded() override { Events.push_back("countdown ended"); }
  void VersionsLoaded(bool Read) override {
    ++Loads;
    Events.push_back(Read ? "versions loaded" : "versions not loaded");
  }
  void OperationEnded(TLongOperationKind Kind, const TUpdateOutcome* Ended) override {
    if (Kind == TLongOperationKind::UpdateRun) {
      ++RunEnds;
      Outcome = Ended ? std::optional(*Ended) : std::nullopt;
    }
  }
  std::size_t Count(const std::string& text) const {
    return static_cast<std::size_t>(std::count(Log.begin(), Log.end(), text));
  }
};

}  // namespace digin::test
