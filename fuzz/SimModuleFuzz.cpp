// Any sequence of 65-byte output reports through the simulated module: whatever a tool
// sends, the module answers, stays silent or leaves the bus, and never crashes.
#include <algorithm>
#include <tuple>

#include "FuzzSupport.h"
#include "SimModule.h"
#include "platform/Diagnostics.h"

using namespace digin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(data, size);
  const std::uint8_t shape = input.Byte();
  TSimModuleConfig config;
  config.Timing = TSimTiming::Instant();
  config.StartInBootloader = shape & 1;
  config.ApplicationPresent = !(shape & 2);
  if (shape & 4) config.SerialNumber = "DGN10001";  // no PWM DAC board
  if (shape & 8) config.Faults.UnplugAtCommand = 1u + (shape >> 4);
  const TScopedDiagnosticSink quiet([](std::string_view) {});  // notes by the thousand
  TSimModule module(config);

  const std::string_view reports = input.Rest();
  for (std::size_t at = 0; at < reports.size(); at += std::tuple_size_v<TUSBBufferOut>) {
    TUSBBufferOut report{};
    const std::string_view chunk = reports.substr(at, report.size());
    std::copy(chunk.begin(), chunk.end(), report.begin());
    const TSimReaction reaction = module.HandleReport(report);
    FuzzCheck(reaction.Busy.count() >= 0, "no negative busy time");
    if (reaction.Answer) FuzzCheck((*reaction.Answer)[0] == 0, "answers carry report ID 0");
    if (reaction.Bus == TSimReaction::sbUnplug) {
      FuzzCheck(module.Unplugged(), "gone from the bus");
      module.Replug();
    }
  }
  return 0;
}
