/*
 * Plays the PWM DAC board behind the relay commands: it keeps a mode, a write address with its
 * memory space, and the memory contents. An update enters the bootloader, sets an address and
 * sends data blocks, each of which moves the address on; a completed mode command drops the
 * address again. A refused command returns the answer as it was handed in and notes the reason,
 * while a silent board returns an empty reaction.
 */
#include "SimBoard.h"

#include <array>

#include "SimReportFields.h"
#include "platform/Text.h"

namespace digin {

// Each character takes two bytes, the second one zero: "C0" is stored as 'C', 0, '0', 0. Text
// beyond 16 characters is cut, and all 32 bytes are written, so a shorter text leaves nothing of a
// longer one behind.
void TSimPwmdacBoard::SetVersionText(std::uint32_t address, const std::string& text) {
  std::array<std::uint8_t, 32> bytes{};
  const std::string device = TextToDeviceBytes(text);
  for (std::size_t i = 0; i < device.size() && i < 16; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(device[i]);
  }
  FController.Write(address, bytes.data(), bytes.size());
}

// Reverses SetVersionText by taking every second byte. `out16` needs room for 16 bytes, and a text
// of full length has no terminating zero.
void TSimPwmdacBoard::VersionBytes(std::uint32_t address, std::uint8_t* out16) const {
  std::array<std::uint8_t, 32> bytes{};
  FController.Read(address, bytes.data(), bytes.size());
  for (std::size_t i = 0; i < 16; ++i) out16[i] = bytes[2 * i];
}

TSimBoardReaction TSimPwmdacBoard::Command(const TUSBBufferOut& report, TUSBBufferOut answer,
                                           const TSimFaults& faults, const TSimTiming& timing,
                                           const TSimNote& note) {
  const std::uint8_t sub = report[kRelaySubCommand];
  // Checked before anything else, so a silent board also leaves its mode, address and memory as
  // they were.
  if (faults.BoardSilent) {
    note("PWM DAC board does not answer sub-command " + std::to_string(sub) + " (injected fault)");
    return {};
  }
  TSimDuration busy{0};
  const std::uint8_t character = report[kRelayCharacter];
  const bool verify = character == kRelayVerify;
  const bool writeOrVerify = verify || character == kRelayWrite;
  switch (sub) {
    case psSetAddress: {
      const std::uint8_t space = report[kRelaySpace];
      if (Mode != bmBootloader) {
        note("PWM DAC set address refused: the board runs its application");
      } else if (!writeOrVerify || (space != kPwmdacSpaceController && space != kPwmdacSpaceDsp)) {
        note("PWM DAC set address with bad mode or memory space refused");
      } else {
        // Write or verify is checked but not kept: each data block carries its own choice, so one
        // address can serve either.
        Address = Address24(report);
        AddressSpace = space;
        AddressSet = true;
        answer[kAnswerStatus] = kSimStatusDone;
      }
      break;
    }
    case psWriteData: {
      const std::uint8_t count = report[kRelayCount];
      const std::uint8_t* data = report.data() + kRelayData;
      if (Mode != bmBootloader || !AddressSet) {
        note("PWM DAC data refused: no address set in the bootloader");
      } else if (count > kMaxPwmdacWriteCount || !writeOrVerify) {
        note("PWM DAC data of " + std::to_string(count) + " bytes refused");
      } else {
        TSimSparseMemory& memory = Space(AddressSpace);
        if (verify) {
          // A mismatch is reported as status 2, and the address still moves on below, as after a
          // match.
          answer[kAnswerStatus] = memory.Holds(Address, data, count) ? kSimStatusDone : 2;
        } else {
          memory.Write(Address, data, count);
          // The fault strikes after the write and the answer still says done, so finding the
          // changed byte is left to a later verify.
          CorruptWrite(Address, count, faults, note);
          answer[kAnswerStatus] = kSimStatusDone;
        }
        // Keeps the address within 24 bits: 0xFFFFF0 plus 32 bytes continues at 0x000010.
        Address = (Address + count) & 0xFFFFFF;
      }
      break;
    }
    case psRebootApplication:
    case psRebootOther:
      Mode = sub == psRebootApplication ? bmApplication : bmBootloader;
      // The next data block is refused until a new address is set, even when the board was in the
      // bootloader already.
      AddressSet = false;
      answer[kAnswerStatus] = kSimStatusDone;
      break;
    case psBootloader:
      // Set ahead of the fault check, so a board that stays in its application takes just as long
      // to answer.
      busy = timing.PwmdacBootloader;
      if (faults.BoardNoBootloader) {
        note("PWM DAC board stays in its application (injected fault)");
        break;
      }
      Mode = bmBootloader;
      AddressSet = false;
      answer[kAnswerStatus] = kSimStatusDone;
      break;
    case psQuery: {
      const std::uint8_t selector = report[kRelaySelector];
      if (selector == kPwmdacQueryControllerVersion || selector == kPwmdacQueryDspVersion) {
        // Both texts, the DSP's too, are read from the controller's memory, and a query is
        // answered in either mode.
        VersionBytes(selector == kPwmdacQueryControllerVersion ? kPwmdacControllerVersionAddress
                                                               : kPwmdacDspVersionAddress,
                     answer.data() + kAnswerRelayText);
        answer[kAnswerStatus] = kSimStatusDone;
      } else if (selector == kPwmdacQueryMode) {
        answer[kAnswerPwmdacMode] = Mode;
        answer[kAnswerStatus] = kSimStatusDone;
      } else {
        note("PWM DAC version with unknown selector " + std::to_string(selector));
      }
      break;
    }
    default:
      note("unknown relay sub-command " + std::to_string(sub) + ": no answer");
      return {};
  }
  return {answer, busy};
}

void TSimPwmdacBoard::CorruptWrite(std::uint32_t address, std::uint8_t count,
                                   const TSimFaults& faults, const TSimNote& note) {
  for (const TSimBoardCorrupt& fault : faults.BoardCorruptWrites) {
    // The masked difference tests both ends of the block at once. For a block of 32 at 0x1000, a
    // fault at 0x1010 gives 0x10 and is hit, while one at 0x0FFF wraps to 0xFFFFFF and is passed
    // over. A block that runs past the top of the address range works the same way.
    if (fault.Space != AddressSpace || ((fault.Address - address) & 0xFFFFFF) >= count) {
      continue;
    }
    std::uint8_t byte = 0;
    TSimSparseMemory& memory = Space(AddressSpace);
    memory.Read(fault.Address, &byte, 1);
    // The byte is changed relative to what was just written. The fault is not used up, so writing
    // the block again corrupts it again; two entries for the same address would cancel each other
    // out.
    byte ^= kSimCorruption;
    memory.Write(fault.Address, &byte, 1);
    note("PWM DAC write at " + SimHex(fault.Address) + " corrupted (injected fault)");
  }
}

}  // namespace digin
