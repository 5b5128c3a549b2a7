#include "firmware/HexRecordWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/NoFollowOpen.h"

namespace digin {

THexRecordWalk::THexRecordWalk() : FBlock(std::make_unique<char[]>(kBlockSize)) {}

THexRecordWalk::~THexRecordWalk() {
  Close();
}

bool THexRecordWalk::Open(const std::string& FileName) {
  Close();
  // Below the data folder never through a link; the operator's own files as given.
  std::string error;
  FFile = OpenRegularFile(FileName, O_RDONLY, 0, error).Release();
  if (FFile < 0) return false;
  return StartPass();
}

void THexRecordWalk::Close() {
  if (FFile >= 0) ::close(FFile);
  FFile = -1;
  FBlockPos = FBlockEnd = 0;
  FLineCount = FRecordPos = 0;
  FLineUnusable = false;
}

bool THexRecordWalk::FillBlock() {
  if (FFile < 0) return false;
  for (;;) {
    const ssize_t got = ::read(FFile, FBlock.get(), kBlockSize);
    if (got > 0) {
      FBlockPos = 0;
      FBlockEnd = static_cast<std::size_t>(got);
      if (FObserver) FObserver({FBlock.get(), FBlockEnd});
      return true;
    }
    if (got == 0) return false;
    if (errno != EINTR) {
      FReadFailed = true;
      return false;
    }
  }
}

std::uint64_t THexRecordWalk::FileSize() const {
  struct stat info {};
  if (FFile < 0 || ::fstat(FFile, &info) != 0 || info.st_size < 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

bool THexRecordWalk::StartPass() {
  FBlockPos = FBlockEnd = 0;
  FLineCount = FRecordPos = 0;
  FLineUnusable = false;
  FLineNumber = 0;
  FSegmentBase = FLinearBase = 0;
  FReadFailed = false;
  if (FFile < 0 || ::lseek(FFile, 0, SEEK_SET) != 0) {
    FReadFailed = true;
    return false;
  }
  return true;
}

bool THexRecordWalk::CountLines(std::uint32_t& LineCount) {
  LineCount = 0;
  if (!StartPass()) return false;
  bool openLine = false;  // the last block ended inside a line
  while (FillBlock()) {
    const char* p = FBlock.get();
    const char* const end = p + FBlockEnd;
    while (const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++LineCount;
      p = static_cast<const char*>(nl) + 1;
    }
    openLine = p != end;
  }
  if (openLine) ++LineCount;
  if (FReadFailed) return false;
  return StartPass();
}

bool THexRecordWalk::NextLine() {
  FLineCount = FRecordPos = 0;
  FLineUnusable = false;
  FDecoder.Start();
  bool started = false;
  // A CR followed by more text on the same line means the file ends its lines with CR alone:
  // everything after the first record would be ignored, so the line must fail instead.
  bool sawCr = false, textAfterCr = false;
  const auto feed = [&](const char* piece, std::size_t length) {
    FDecoder.Feed({piece, length});  // a CR before the LF ends the scan like any other stop
    const char* q = piece;
    const char* const end = piece + length;
    if (!sawCr) {
      const void* cr = std::memchr(piece, '\r', length);
      if (cr == nullptr) return;
      sawCr = true;
      q = static_cast<const char*>(cr);
    }
    for (; q < end && !textAfterCr; ++q) textAfterCr = *q != '\r';
  };
  for (;;) {
    if (FBlockPos == FBlockEnd && !FillBlock()) {
      if (FReadFailed || !started) return false;
      break;  // a last line without its line end
    }
    started = true;
    const char* p = FBlock.get() + FBlockPos;
    const std::size_t left = FBlockEnd - FBlockPos;
    if (const void* nl = std::memchr(p, '\n', left)) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(nl) - p);
      feed(p, length);
      FBlockPos += length + 1;
      break;
    }
    feed(p, left);
    FBlockPos = FBlockEnd;
  }
  ++FLineNumber;
  FLineCount = FDecoder.Finish();
  FLineUnusable = FDecoder.Overflow() || textAfterCr;
  return true;
}

bool THexRecordWalk::NextRecord(THexRecord& Record) {
  Record = THexRecord{};
  Record.LineNumber = FLineNumber;
  if (FLineUnusable) {
    // The buffer holds only the first 255 bytes of the line, or the line holds several
    // CR-separated lines: one failed record stands for it.
    FLineUnusable = false;
    FRecordPos = FLineCount;
    return true;
  }
  const int left = FLineCount - FRecordPos;
  if (left < 5) return false;
  const std::uint8_t* r = FLine.data() + FRecordPos;
  const int length = r[0];
  Record.LoadOffset = static_cast<std::uint16_t>((r[1] << 8) | r[2]);
  Record.Type = r[3];
  Record.Address = Record.LoadOffset + FSegmentBase + FLinearBase;
  if (length + 5 > left) {
    // The length byte claims bytes the line does not hold: a cut-off record, never read
    // beyond what was decoded, and nothing after it on this line is a record either.
    FRecordPos = FLineCount;
    return true;
  }
  FRecordPos += length + 5;
  std::uint8_t sum = 0;
  for (int i = 0; i < length + 5; ++i) sum = static_cast<std::uint8_t>(sum + r[i]);
  if (sum != 0) return true;

  const std::uint8_t* data = r + 4;
  switch (Record.Type) {
    case kHexData:
      break;
    case kHexExtendedSegmentAddress:
    case kHexExtendedLinearAddress: {
      // Without its two value bytes the record would place the data after it anywhere.
      if (length < 2) return true;
      const std::uint32_t value = (static_cast<std::uint32_t>(data[0]) << 8) | data[1];
      FSegmentBase = Record.Type == kHexExtendedSegmentAddress ? value << 4 : 0;
      FLinearBase = Record.Type == kHexExtendedLinearAddress ? value << 16 : 0;
      break;
    }
    default:  // end of file and unknown types: the walk goes on from address 0
      FSegmentBase = FLinearBase = 0;
      break;
  }
  Record.ChecksumOk = true;
  Record.Data = {data, static_cast<std::size_t>(length)};
  return true;
}

bool THexRecordWalk::Next(THexRecord& Record) {
  while (!NextRecord(Record)) {
    if (!NextLine()) return false;
  }
  return true;
}

}  // namespace digin
