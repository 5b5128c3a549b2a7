// What a simulated module is made of before it starts: identity, starting versions and
// images, timing and the faults a test scripts into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/USBDriverTypes.h"

namespace digin {

using TSimDuration = std::chrono::milliseconds;

struct TSimTiming {
  // Answer on the next 1 ms USB frame (as a full-speed device), not at once.
  bool UsbFrames = false;
  TSimDuration EraseApplication{1200};
  TSimDuration EraseRegion{350};
  // From the restart command until the module shows itself again.
  TSimDuration Reattach{300};
  TSimDuration PwmdacBootloader{150};

  // Everything at once: what unit tests want.
  static TSimTiming Instant() {
    return TSimTiming{false, TSimDuration{0}, TSimDuration{0}, TSimDuration{0}, TSimDuration{0}};
  }
};

// The commands a fault takes: the Nth (counting from 1, since the module was made) of those
// that match, or every one when Nth is 0. A negative field matches anything; SubCommand and
// Character are those of a relay report (code 16), so that one step of the board's
// programming can be hit.
struct TSimCommandRule {
  int Code = -1;
  unsigned Nth = 0;
  int SubCommand = -1;
  int Character = -1;
};
using TSimNoAnswer = TSimCommandRule;  // no answer to the commands it takes

struct TSimCorruptRead {
  bool Selector = false;  // false: controller memory, true: firmware flash
  std::uint32_t Address = 0;
};

// A byte of the PWM DAC board's memory that does not take what is written to it.
struct TSimBoardCorrupt {
  std::uint8_t Space = kPwmdacSpaceController;  // the board memory-space byte
  std::uint32_t Address = 0;
};

// Bytes of the version area that a write does not reach: the write is answered, the bytes
// keep what they held.
struct TSimIgnoredWrite {
  std::uint32_t Address = 0;
  std::uint32_t Count = 1;
};

struct TSimFaults {
  std::vector<TSimNoAnswer> NoAnswer;
  unsigned UnplugAtCommand = 0;               // 0: never; the module is gone from that command on
  std::vector<TSimCommandRule> UnplugAt;      // gone from the first command a rule takes
  std::vector<TSimCorruptRead> CorruptReads;  // read-back of that byte comes back altered
  std::set<int> EraseFailRegions;             // no answer, region left as it was
  std::set<int> EraseSilentRegions;           // answered, but the region is left as it was
  bool EraseApplicationFails = false;         // no answer, application left as it was
  bool BoardSilent = false;                   // the PWM DAC board answers nothing
  bool BoardNoBootloader = false;             // the board answers 0 to its bootloader command
  std::vector<TSimBoardCorrupt> BoardCorruptWrites;  // written altered: the verify fails
  bool FrontStuck = false;                           // the front transmission will not stop
  std::vector<TSimIgnoredWrite> IgnoredWrites;       // version-area bytes that keep their value
  // Reports out of turn. A status report (code 2) the module sends on its own just before the
  // answer of the commands a rule takes, and before that of every StrayStatusEvery-th command
  // (0: none); an answer sent once more right after the next command came, before that one's
  // answer; an answer held back until the next command came.
  std::vector<TSimCommandRule> StrayStatusBefore;
  unsigned StrayStatusEvery = 0;
  std::vector<TSimCommandRule> DuplicateAnswer;
  std::vector<TSimCommandRule> LateAnswer;
};

// Memories that starting images go to.
enum class TSimMemoryKind { smController, smFirmwareFlash, smBoardController, smBoardDsp };

struct TSimImage {
  TSimMemoryKind Memory = TSimMemoryKind::smFirmwareFlash;
  std::map<std::uint32_t, std::vector<std::uint8_t>> Blocks;  // address -> bytes
};

struct TSimVersionRecord {
  std::string Version;  // at most 16 characters
  std::string Prefix;   // at most 32 characters
};

// The default module holds old versions, so that any real database has work for it.
struct TSimModuleConfig {
  std::uint16_t VendorId = kDiginVendorId;
  std::uint16_t ProductId = kDiginProductId;
  std::string ProductName = "Selvaron DIGIN";  // the bootloader appends " Bootloader"
  std::string SerialNumber = "DGN20001";       // fourth character '2': PWM DAC board fitted
  std::uint16_t BootloaderVersion = 0x0205;    // 2.5
  bool StartInBootloader = false;
  bool ApplicationPresent = true;

  std::uint8_t BundleShortVersion = 1;
  std::string BundleVersion = "B001.00.000";
  TSimVersionRecord Controller{"C001.00.000", "DIGIN PIC"};
  TSimVersionRecord Dsp{"D001.00.000", "DIGIN DSP"};
  TSimVersionRecord Xmos{"X001.00.000", "DIGIN XMOS"};
  std::string PwmdacControllerVersion = "P001.00.000";
  std::string PwmdacDspVersion = "W001.00.000";

  std::vector<TSimImage> Images;
  // Where the module keeps its memories between runs: read at start when the file exists
  // (over the images above), written when the module goes away. Empty: nothing is kept.
  std::string StateFile;
  // Where every command the module takes is appended, one line each ("CODE", or "16 SUB CHAR"
  // for a relay report, in decimal): what a test outside the process sees of the traffic.
  // Empty: nowhere.
  std::string CommandLogFile;
  TSimTiming Timing;
  TSimFaults Faults;

  // The model follows the serial number, as the tool decides it.
  bool HasPwmdacBoard() const { return SerialNumber.size() >= 4 && SerialNumber[3] == '2'; }
};

}  // namespace digin
