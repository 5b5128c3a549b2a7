// A firmware image read once into memory: the data records of an Intel HEX file in file
// order, each with its absolute address and the line it stands on, so that the check before
// a run and every pass of the run work from the same bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace digin {

class TFirmwareImage;
struct TImageFault {
  std::uint32_t Line = 0;  // 0 when the fault is not a line's
  std::string What;
};

// Reads the HEX file at Path, named FileName in messages, in one pass. False with the fault
// when the file cannot be opened or read to its end, or a record is damaged (a wrong
// checksum, cut short, too long, an address record without its value); the image is then
// incomplete and must not be used. Blocks, when given, sees every block of the file as read:
// a digest of exactly the bytes the image was made from.
bool ReadFirmwareImage(const std::string& Path, const std::string& FileName, TFirmwareImage& Image,
                       TImageFault& Fault,
                       const std::function<void(std::string_view)>& Blocks = {});

// One good data record. Its bytes follow those of the record before it in TFirmwareImage's
// byte store, so the passes, which read the records in order, need no offset of their own.
struct TImageRecord {
  std::uint32_t Address = 0;  // of the first data byte, as the record walk places it
  std::uint32_t Line = 0;     // counted from 1
  std::uint8_t Count = 0;     // data bytes (a record holds at most 255)
};

class TFirmwareImage {
 public:
  std::uint32_t LineCount() const { return FLineCount; }
  const std::vector<TImageRecord>& Records() const { return FRecords; }
  std::size_t DataBytes() const { return FBytes.size(); }
  const std::string& FileName() const { return FFileName; }
  // Count bytes of the store from Offset (a cursor's).
  std::span<const std::uint8_t> Bytes(std::size_t Offset, std::size_t Count) const {
    return {FBytes.data() + Offset, Count};
  }

  // Walks the records in file order with their bytes.
  class TCursor {
   public:
    explicit TCursor(const TFirmwareImage& image) : FImage(image) {}
    bool AtEnd() const { return FIndex == FImage.FRecords.size(); }
    const TImageRecord& Record() const { return FImage.FRecords[FIndex]; }
    std::span<const std::uint8_t> Data() const {
      return {FImage.FBytes.data() + FOffset, Record().Count};
    }
    std::size_t Offset() const { return FOffset; }
    void Next() {
      FOffset += Record().Count;
      ++FIndex;
    }

   private:
    const TFirmwareImage& FImage;
    std::size_t FIndex = 0;
    std::size_t FOffset = 0;
  };

 private:
  friend bool ReadFirmwareImage(const std::string&, const std::string&, TFirmwareImage&,
                                TImageFault&, const std::function<void(std::string_view)>&);
  std::string FFileName;
  std::uint32_t FLineCount = 0;
  std::vector<TImageRecord> FRecords;
  std::vector<std::uint8_t> FBytes;
};

}  // namespace digin
