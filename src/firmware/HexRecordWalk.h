// The record walk over an Intel HEX file: the reader that a program or verify pass drives
// line by line and record by record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "firmware/HexLine.h"

namespace digin {

inline constexpr std::uint8_t kHexData = 0x00;
inline constexpr std::uint8_t kHexEndOfFile = 0x01;
inline constexpr std::uint8_t kHexExtendedSegmentAddress = 0x02;
inline constexpr std::uint8_t kHexExtendedLinearAddress = 0x04;

// One record of the current line.
struct THexRecord {
  std::uint32_t LineNumber = 0;  // counted from 1
  std::uint8_t Type = 0;
  std::uint16_t LoadOffset = 0;
  // False when the record must not be used and fails the pass: its bytes do not sum to 0,
  // its line ends before the length byte says the record does, its line held more than 510
  // hex digits or further text after a CR (lines ended by CR alone), or it is an address
  // record without its two value bytes.
  bool ChecksumOk = false;
  // Absolute address of the first data byte: load offset + segment base + linear base, in
  // 32-bit arithmetic without a wrap at 64 KiB. Data byte i lies at Address + i.
  std::uint32_t Address = 0;
  // The data bytes; empty when ChecksumOk is false. Valid until the next NextLine.
  std::span<const std::uint8_t> Data;
};

// Reads a HEX file in large blocks and splits the lines itself: memory is one block and one
// line buffer whatever the file's size, and nothing is allocated per line. Lines end in LF or
// CR LF; a last line without its line end counts too.
//
//   walk.Open(path); walk.CountLines(lines);      // program pass: count, then walk
//   while (walk.NextLine())                       // one line of the file
//     while (walk.NextRecord(record)) ...         // each record that line holds
//   if (walk.ReadFailed()) ...                    // the file could not be read to its end
//   walk.StartPass();                             // verify pass: from the top again
//
// A pass may leave a line's remaining records unread: NextLine moves on regardless.
class THexRecordWalk {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  THexRecordWalk();
  ~THexRecordWalk();
  THexRecordWalk(const THexRecordWalk&) = delete;
  THexRecordWalk& operator=(const THexRecordWalk&) = delete;

  // Opens the file and starts a pass. False when it cannot be opened for reading.
  bool Open(const std::string& FileName);
  void Close();
  bool IsOpen() const { return FFile >= 0; }

  // Counts the file's lines, then starts a new pass. False when the file cannot be read.
  bool CountLines(std::uint32_t& LineCount);
  // Back to the first line, line number 0, both address bases 0. False when that fails.
  bool StartPass();

  // Reads and decodes the next line. False at the end of the file or when reading fails.
  bool NextLine();
  // The next record of the current line; false when the line holds no further record (fewer
  // than 5 bytes remain). A good record's type is applied to the address bases: 01 and every
  // unknown type clear both, 02 sets the segment base and clears the linear one, 04 the
  // other way round. A record that is not good changes nothing, and reading goes on.
  bool NextRecord(THexRecord& Record);
  // The next record of the file, across lines: NextRecord, then NextLine when the line is done.
  bool Next(THexRecord& Record);

  // Sees every block as it is read from the file, before its lines are split.
  void SetBlockObserver(std::function<void(std::string_view)> Observer) {
    FObserver = std::move(Observer);
  }
  // The open file's size in bytes, 0 when unknown.
  std::uint64_t FileSize() const;

  std::uint32_t LineNumber() const { return FLineNumber; }
  bool ReadFailed() const { return FReadFailed; }
  std::uint32_t SegmentBase() const { return FSegmentBase; }
  std::uint32_t LinearBase() const { return FLinearBase; }

 private:
  bool FillBlock();  // false at end of file or on a read error

  int FFile = -1;
  std::unique_ptr<char[]> FBlock;
  std::size_t FBlockPos = 0;
  std::size_t FBlockEnd = 0;
  bool FReadFailed = false;
  std::function<void(std::string_view)> FObserver;

  THexLineBuffer FLine{};
  THexLineDecoder FDecoder{FLine};
  int FLineCount = 0;          // decoded bytes of the current line
  int FRecordPos = 0;          // where the next record of the line starts
  bool FLineUnusable = false;  // too long, or lines ended by CR alone
  std::uint32_t FLineNumber = 0;

  std::uint32_t FSegmentBase = 0;
  std::uint32_t FLinearBase = 0;
};

}  // namespace digin
