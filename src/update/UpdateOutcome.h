// What an update run or a restore did, as data: for each processor whether it was chosen and
// how it ended, the step and the cause of a failure, the overall verdict and the backup. The
// window's verdict and digin-cli's result are both made from it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "driver/CommandFraming.h"
#include "update/ImageTarget.h"
#include "update/UpdateResult.h"

namespace digin {

// The steps of a run, in their order; a failure names the one it happened in.
enum class TUpdateStep : std::uint8_t {
  Gathering,         // the chosen images into the local database
  ImageCheck,        // each image read and checked
  Backup,            // what the run rewrites, read first
  Bootloader,        // the controller's switch to its bootloader and its confirmation
  Controller,        // erase, program, verify, sign, version record
  Restart,           // the module's restart into its application
  Dsp,               //
  Xmos,              //
  BundleVersion,     // the bundle's version text
  PwmdacPrepare,     // the board's front transmission stopped and its bootloader started
  PwmdacController,  //
  PwmdacDsp,         //
  VersionArea,       // a restore's version area written back
  FinalLoad,         // the versions loaded after the run: each record it wrote read back
};

// How a processor ended: not chosen, chosen but not reached (an earlier step ended the run),
// updated, or failed.
enum class TProcessorState : std::uint8_t { Skipped, Chosen, Updated, Failed };

// What went wrong, as far as it is known: the command that failed, the first address whose
// byte differs, the image's file and line, and a reason in words.
struct TFailureDetail {
  std::optional<TFailedCommand> Command;
  std::optional<std::uint32_t> MismatchAddress;
  std::uint8_t ModuleByte = 0;  // with MismatchAddress: what the module reads
  std::uint8_t ImageByte = 0;   // and what the image holds
  std::string File;
  std::uint32_t Line = 0;  // 0: no line
  std::string Reason;

  bool Empty() const {
    return !Command && !MismatchAddress && File.empty() && Line == 0 && Reason.empty();
  }
};

struct TProcessorOutcome {
  TProcessorState State = TProcessorState::Skipped;
  std::string Version;  // the version it was to be given
  TUpdateResult Code = ufNoFailure;
  std::optional<TUpdateStep> Step;  // a failed processor's
  TFailureDetail Detail;
  // With ufVersionNotApplied: the version the module reports in place of Version ("": none).
  std::string Reported;
  std::string KeyId;  // the key ID of its image's good signature; empty when unsigned
};

struct TUpdateOutcome {
  bool Succeeded = false;
  // The operator's stop ended the run (not a fault of the module).
  bool Stopped = false;
  // The run's failure: its code, its step, and what went wrong (also a processor's, then).
  TUpdateResult Code = ufNoFailure;
  // The images needed good signatures (a key was trusted); false: the database is unsigned.
  bool SignaturesChecked = false;
  std::optional<TUpdateStep> FailedStep;
  TFailureDetail Detail;
  std::array<TProcessorOutcome, kImageTargetCount> Processors;
  std::string Serial;       // the module the run began with
  std::string OtherSerial;  // another module that came back in its place
  std::string BackupFolder;
  std::string ResultText;  // the run's result lines, joined by a CR
  // The bundle's record was written; the final load must show it as written.
  bool BundleWritten = false;

  TProcessorOutcome& Processor(TImageTarget Target) { return Processors[IndexOf(Target)]; }
  const TProcessorOutcome& Processor(TImageTarget Target) const {
    return Processors[IndexOf(Target)];
  }
};

// Marks a processor failed, and the run with it unless an earlier failure is the run's.
void FailProcessor(TUpdateOutcome& Outcome, TImageTarget Target, TUpdateResult Code,
                   TUpdateStep Step, const TFailureDetail& Detail);
// A failure of the run that is no processor's (the backup, the bundle version, another module).
void FailRun(TUpdateOutcome& Outcome, TUpdateResult Code, TUpdateStep Step,
             const TFailureDetail& Detail);

// Names for data ("program", "controller", "updated"): stable, for scripts.
const char* UpdateResultName(TUpdateResult Result);
const char* UpdateStepName(TUpdateStep Step);
const char* ProcessorStateName(TProcessorState State);
const char* ImageTargetName(TImageTarget Target);
// A value as "0x" and at least Digits hex digits ("0x010035"), as the detail names them.
std::string HexText(std::uint32_t Value, int Digits);
// The detail in one line for people: "write memory (code 5) at 0x002000: !Command timeout".
std::string FailureDetailText(const TFailureDetail& Detail);
// The verdict dialog's text.
// A chosen processor as the run left it: "updated", "not reached", "failed and left
// erased", ...; empty for one that was not chosen.
std::string ProcessorVerdict(const TProcessorOutcome& Processor);
std::string VerdictText(const TUpdateOutcome& Outcome);

}  // namespace digin
