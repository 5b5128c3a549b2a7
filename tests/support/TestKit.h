// The test kit: what the tests, the fuzz targets and the benchmarks share, so that each sets
// up a module, an operator, a child process or short time-outs the same one way.
//   SimHarness.h           the simulated module behind the real driver (in-process or socket)
//   TracingSimHidLibrary.h the in-process backend that keeps the reports and arms faults
//   RecordingOperator.h    an operator that keeps what the update engine told it
//   ChildProcess.h         a program run as a child process (outputs, signal, time limit)
//   ProgramPaths.h         where the build put digin-cli, digin-sim and the sample programs
//   ShortTimeouts.h        short command time-outs for modules that answer at once or never
//   SilentServer.h         a loopback server that accepts connections and never answers
//   HexImage.h             small firmware images and version records
//   ExpectedLogs.h         log lines that several tests expect of a run
//   DiagnosticCapture.h, HidRecorder.h, TempDir.h   diagnostics, HID notifications, folders
// Included where used (the run's tests of the host and the window), not here:
//   FirmwareOffer.h        offered versions, small images and a model's local database
//   ModuleMemory.h         what the simulated module holds: records, board versions, images
//   RunLog.h               a run's own log lines and reports from where it began
#pragma once

#include "support/ChildProcess.h"
#include "support/DiagnosticCapture.h"
#include "support/ExpectedLogs.h"
#include "support/HexImage.h"
#include "support/ProgramPaths.h"
#include "support/RecordingOperator.h"
#include "support/ShortTimeouts.h"
#include "support/SilentServer.h"
#include "support/SimHarness.h"
#include "support/TempDir.h"
#include "support/TracingSimHidLibrary.h"
