// The module's version area against the simulated module: what its bytes read as, what the
// writers leave there, which records a failed read leaves unread, and the commands the
// writers and the PWM DAC reader send.
#include <gtest/gtest.h>

#include <functional>

#include "EngineFixture.h"
#include "firmware/VersionArea.h"
#include "update/VersionAreaAccess.h"

namespace digin::test {
namespace {

using TBytes = std::vector<std::uint8_t>;
using TRecordOf = TVersionInfo TEngineState::*;

// A record as the module holds it: the text, then the prefix, each zero-padded and cut to
// its field.
TBytes RecordBytes(const std::string& version, const std::string& prefix) {
  TBytes bytes(kVersionRecordSize, 0);
  // The min keeps the copy inside the field, so a longer version never reaches the prefix, and a
  // shorter one leaves zeros behind it. The text takes 16 bytes and the prefix 32, 48 in all.
  std::copy_n(version.begin(), std::min(version.size(), kVersionTextSize), bytes.begin());
  std::copy_n(prefix.begin(), std::min(prefix.size(), kFilenamePrefixSize),
              bytes.begin() + kVersionTextSize);
  return bytes;
}
// The erased form is a pattern of its own, not a run of 0xFF: it reads back with the prefix
// "Erased", while a record of 0xFF reads back with "Firmware".
TBytes ErasedRecordBytes() {
  const TVersionRecordBytes erased = ErasedVersionRecord();
  return {erased.begin(), erased.end()};
}
// The bundle as it is read in one go: its short version, then its text.
TBytes BundleBytes(std::uint8_t shortVersion, const std::string& text) {
  TBytes bytes(kBundleReadSize, 0);
  bytes[0] = shortVersion;
  // The text starts at index 1 because the short version's byte, at 0xF0002F, lies directly before
  // the text at 0xF00030; one read of 17 bytes takes both.
  std::copy_n(text.begin(), std::min(text.size(), kVersionTextSize), bytes.begin() + 1);
  return bytes;
}
// The default prefix is the one a record without a readable prefix gets, so a case that gives none
// compares equal to it.
TVersionInfo Version(const std::string& version, const std::string& prefix = "Firmware") {
  TVersionInfo info;
  info.SetVersion(version);
  info.SetFilenamePrefix(prefix);
  return info;
}

const std::string kPrefix32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ-PIC32";  // exactly a field
const std::string kPrefix40 = kPrefix32 + "-TOOLONG";

// The field is given by its first byte and length, and both may reach past the data: from byte 1
// for 16 in a three-byte buffer gives the two bytes left, and a start beyond the end gives an
// empty text. A byte above 0x7F other than 0xFF becomes the character of the same number, so it
// neither ends the field nor is dropped.
TEST(BytesToTextTest, FieldsEndAtZeroAtErasedBytesOrAtTheirEnd) {
  struct TCase {
    const char* Name;
    TBytes Bytes;
    std::size_t First, Length;
    std::string Text;
  };
  const TCase cases[] = {
      {"zero padded", {'C', '1', 0, 'X'}, 0, 4, "C1"},
      {"erased byte ends it", {'C', '1', 0xFF, 'X'}, 0, 4, "C1"},
      {"starts erased", {0xFF, 'C', '1'}, 0, 3, ""},
      {"field full", {'A', 'B', 'C', 'D'}, 1, 2, "BC"},
      {"field past the bytes is cut", {'A', 'B', 'C'}, 1, 16, "BC"},
      {"field beyond the bytes", {'A'}, 4, 2, ""},
      {"high bytes are Latin-1", {'x', 0xE9, 0x80}, 0, 3, "x\u00E9\u0080"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(BytesToText(c.Bytes, c.First, c.Length), c.Text);
  }
}

class VersionAreaTest : public ModuleFixture {
 protected:
  // The module is plugged in for every test. The table tests plug again for each case, which
  // brings back the module's first contents and an empty list of received commands, so no case
  // sees what the one before it wrote or sent.
  void SetUp() override {
    ModuleFixture::SetUp();
    Plug();
  }
  // Looks straight into the simulated memory and sends no command, so a test can call it before it
  // counts the commands.
  TBytes Area(std::uint32_t offset, std::size_t count) {
    return Module().Peek(false, VersionAreaAddress(offset), count);
  }
  // The memory commands received, as "W 0xF00030 16" (write) and "R 0xF0002F 17" (read).
  std::vector<std::string> Commands() const {
    // A command that is neither a read nor a write is kept as "?", so an unexpected one makes a
    // comparison fail instead of going unseen.
    std::vector<std::string> out;
    for (const TSentReport& r : Received()) {
      char text[32];
      std::snprintf(text, sizeof text, "%c 0x%06X %u",
                    r.Code() == dcWriteMemory  ? 'W'
                    : r.Code() == dcReadMemory ? 'R'
                                               : '?',
                    r.Address(), r.Count());
      out.push_back(text);
    }
    return out;
  }
  // The reads that follow each write, in the order ReadDeviceVersions sends them: the bundle's
  // short version and text together, then the controller, DSP and XMOS records.
  static std::vector<std::string> ReadBack() {
    return {"R 0xF0002F 17", "R 0xF00040 48", "R 0xF00080 48", "R 0xF000C0 48"};
  }
};

TEST_F(VersionAreaTest, RecordsReadAsTheAreaHoldsThem) {
  struct TCase {
    const char* Name;
    std::uint32_t Offset;
    TBytes Bytes;
    TRecordOf Record;
    std::string Version, Prefix;
    std::uint8_t ShortVersion;
  };
  // Only the first byte is erased and the rest of the version stays legible. The text still counts
  // as empty and the default version is given, while the prefix, a field of its own, is read as
  // usual.
  TBytes textErased = RecordBytes("?C002.00.000", "DIGIN DSP");
  textErased[0] = 0xFF;
  const TCase cases[] = {
      {"erased controller record", kControllerRecordOffset, ErasedRecordBytes(),
       &TEngineState::FDevicePicUpdateInfo, "?000.00.000", "Erased", 0},
      {"blank controller record", kControllerRecordOffset, TBytes(kVersionRecordSize, 0xFF),
       &TEngineState::FDevicePicUpdateInfo, "?000.00.000", "Firmware", 0},
      {"text field starting 0xFF", kDspRecordOffset, textErased,
       &TEngineState::FDeviceDspUpdateInfo, "?000.00.000", "DIGIN DSP", 0},
      {"prefix filling its field", kXmosRecordOffset, RecordBytes("X002.03.004", kPrefix32),
       &TEngineState::FDeviceXmosUpdateInfo, "X002.03.004", kPrefix32, 0},
      {"bundle", kBundleReadOffset, BundleBytes(7, "B002.01.000"),
       &TEngineState::FDeviceDiginUpdateInfo, "B002.01.000", "Firmware", 7},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Plug();
    // The bytes are put into the memory directly, so the reader is tested without relying on the
    // writers.
    Module().Load(TSimMemoryKind::smController, VersionAreaAddress(c.Offset), c.Bytes);

    EXPECT_TRUE(ReadDeviceVersions(Context()));

    const TVersionInfo& record = State.*c.Record;
    EXPECT_EQ(record.VersionStr(), c.Version);
    EXPECT_EQ(record.FilenamePrefix(), c.Prefix);
    EXPECT_EQ(record.ShortVersion(), c.ShortVersion);
  }
}

// The bundle's read is the exception: when it fails the others still follow and the result is
// true. A failed processor record ends the reading with false. With the DSP's read failing, three
// commands are sent, the bundle and controller are valid, and the DSP and XMOS are not.
TEST_F(VersionAreaTest, AFailedReadLeavesTheRecordsAfterItUnread) {
  struct TCase {
    const char* Name;
    // Counted from 1, in the order the reads are sent.
    unsigned FailingRead;  // bundle, controller, DSP, XMOS
    bool Result;
    std::array<bool, 4> Valid;  // bundle, controller, DSP, XMOS
  };
  const TCase cases[] = {
      {"bundle", 1, true, {false, true, true, true}},
      {"controller", 2, false, {true, false, false, false}},
      {"DSP", 3, false, {true, true, false, false}},
      {"XMOS", 4, false, {true, true, true, false}},
  };
  const TRecordOf records[] = {
      &TEngineState::FDeviceDiginUpdateInfo, &TEngineState::FDevicePicUpdateInfo,
      &TEngineState::FDeviceDspUpdateInfo, &TEngineState::FDeviceXmosUpdateInfo};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Plug();
    // All four start out valid, so a record found invalid afterwards was reset by the reader and
    // not merely left alone.
    for (TRecordOf r : records) State.*r = Version("C009.09.009");  // what an earlier read left
    NoAnswerAt(c.FailingRead);

    EXPECT_EQ(ReadDeviceVersions(Context()), c.Result);

    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ((State.*records[i]).ValidVersion(), c.Valid[i]) << "record " << i;
    }
    // Nothing is read after a failed processor record.
    EXPECT_EQ(Received().size(), c.FailingRead == 1 ? 4 : c.FailingRead);
  }
  // These look at what the last case left, where only the XMOS read failed: its record is back to
  // the default version, and the DSP's holds what the module has.
  EXPECT_EQ(State.FDeviceXmosUpdateInfo.VersionStr(), "?000.00.000");
  EXPECT_EQ(State.FDeviceDspUpdateInfo.VersionStr(), "D001.00.000");
}

TEST_F(VersionAreaTest, WritersLeaveTheirFormsAndReadTheAreaBack) {
  struct TCase {
    const char* Name;
    std::function<bool(TUpdateContext&)> Write;
    std::uint32_t Offset;
    TBytes Bytes;  // what the area then holds at the offset
    TRecordOf Record;
    std::string Version, Prefix;
  };
  // The offsets 0x40, 0x80 and 0xC0 are those of the controller, DSP and XMOS records. The first
  // flag has the prefix written along with the text, the second has the erased form written in
  // place of the version given.
  const TCase cases[] = {
      {"record with prefix",
       [](TUpdateContext& c) {
         return WriteVersionInfo(c, Version("C002.01.003", "DIGIN PIC"), 0x40, true, false);
       },
       kControllerRecordOffset, RecordBytes("C002.01.003", "DIGIN PIC"),
       &TEngineState::FDevicePicUpdateInfo, "C002.01.003", "DIGIN PIC"},
      {"prefix of 32 characters fills its field",
       [](TUpdateContext& c) {
         return WriteVersionInfo(c, Version("D002.00.000", kPrefix32), 0x80, true, false);
       },
       kDspRecordOffset, RecordBytes("D002.00.000", kPrefix32), &TEngineState::FDeviceDspUpdateInfo,
       "D002.00.000", kPrefix32},
      {"longer prefix is cut to 32",
       [](TUpdateContext& c) {
         return WriteVersionInfo(c, Version("X002.00.000", kPrefix40), 0xC0, true, false);
       },
       kXmosRecordOffset, RecordBytes("X002.00.000", kPrefix32),
       &TEngineState::FDeviceXmosUpdateInfo, "X002.00.000", kPrefix32},
      {"erased record",
       [](TUpdateContext& c) {
         // The version passed here does not reach the module: the area holds the erased form
         // afterwards.
         return WriteVersionInfo(c, Version("D002.00.000"), 0x80, true, true);
       },
       kDspRecordOffset, ErasedRecordBytes(), &TEngineState::FDeviceDspUpdateInfo, "?000.00.000",
       "Erased"},
      {"text alone leaves the prefix field",
       [](TUpdateContext& c) {
         // Only the text field changes, so the prefix expected below is the one the module held
         // when it was plugged in.
         return WriteVersionInfo(c, Version("X003.00.000"), 0xC0, false, false);
       },
       kXmosRecordOffset, RecordBytes("X003.00.000", "DIGIN XMOS"),
       &TEngineState::FDeviceXmosUpdateInfo, "X003.00.000", "DIGIN XMOS"},
      {"controller record blank after a failed signing", EraseControllerVersionInfo,
       kControllerRecordOffset, TBytes(kVersionRecordSize, 0xFF),
       &TEngineState::FDevicePicUpdateInfo, "?000.00.000", "Firmware"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Plug();

    EXPECT_TRUE(c.Write(Context()));

    EXPECT_EQ(Area(c.Offset, kVersionRecordSize), c.Bytes);
    EXPECT_EQ((State.*c.Record).VersionStr(), c.Version);
    EXPECT_EQ((State.*c.Record).FilenamePrefix(), c.Prefix);
    const std::vector<std::string> sent = Commands();
    // One write and the four reads. It must be an ASSERT, since the next line steps past the first
    // element and would be invalid on an empty list.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 1, sent.end()), ReadBack());
  }
}

// The text goes last: a stop after the short version leaves the old text, which the
// comparison takes for out of date.
TEST_F(VersionAreaTest, BundleVersionIsItsShortVersionThenItsTextEachReadBack) {
  for (const bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "erase" : "write");
    Plug();
    TVersionInfo bundle = Version("B002.03.004");
    bundle.SetShortVersion(9);

    EXPECT_TRUE(WriteBundleVersion(Context(), bundle, erase));

    const std::vector<std::string> readBack = ReadBack();
    // One write of the short version and four reads come first, so the text's write is the sixth
    // command, index 5 below.
    std::vector<std::string> expected{"W 0xF0002F 1"};
    expected.insert(expected.end(), readBack.begin(), readBack.end());
    expected.push_back("W 0xF00030 16");
    expected.insert(expected.end(), readBack.begin(), readBack.end());
    EXPECT_EQ(Commands(), expected);
    TBytes text = RecordBytes("B002.03.004", "");
    // RecordBytes gives a whole 48-byte record; the bundle has no prefix, so only the 16 bytes of
    // text are kept.
    text.resize(kVersionTextSize);
    EXPECT_EQ(Received()[0].Data(), TBytes{std::uint8_t(erase ? 0xFF : 9)});
    EXPECT_EQ(Received()[5].Data(), erase ? TBytes(kVersionTextSize, 0xFF) : text);
    EXPECT_EQ(State.FDeviceDiginUpdateInfo.VersionStr(), erase ? "?000.00.000" : "B002.03.004");
    // An erased text reads as the default version, whose short version is 0.
    EXPECT_EQ(State.FDeviceDiginUpdateInfo.ShortVersion(), erase ? 0 : 9);
    // The controller's record right after the bundle text is left alone.
    EXPECT_EQ(State.FDevicePicUpdateInfo.VersionStr(), "C001.00.000");
  }
}

// The number of commands sent equals the number of the failing one, which shows that nothing
// follows a failure.
TEST_F(VersionAreaTest, AWriterFailsAtTheFirstFailedStep) {
  struct TCase {
    const char* Name;
    std::function<bool(TUpdateContext&)> Write;
    unsigned FailingCommand;
    std::size_t Commands;  // sent in all
  };
  // Command 1 is the write, 2 the bundle's read and 3 the controller's. The read-back is made to
  // fail at 3 because a failed bundle read alone does not make ReadDeviceVersions return false.
  const auto writeRecord = [](TUpdateContext& c) {
    return WriteVersionInfo(c, Version("C002.00.000", "DIGIN PIC"), 0x40, true, false);
  };
  // Command 1 writes the short version, 2 to 5 read the area back, 6 writes the text and 7 to 10
  // read it back again.
  const auto writeBundle = [](TUpdateContext& c) {
    return WriteBundleVersion(c, Version("B002.00.000"), false);
  };
  const TCase cases[] = {
      {"record write", writeRecord, 1, 1},
      {"record read-back", writeRecord, 3, 3},
      {"controller erase", EraseControllerVersionInfo, 1, 1},
      {"bundle text", writeBundle, 1, 1},
      {"bundle short version", writeBundle, 6, 6},
      {"bundle's last read-back", writeBundle, 8, 8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Plug();
    NoAnswerAt(c.FailingCommand);

    EXPECT_FALSE(c.Write(Context()));

    EXPECT_EQ(Received().size(), c.Commands);
  }
}

// For another model the call succeeds without sending anything, and the records keep what they
// held; the P009 and W009 values are there to show that they are not reset.
TEST_F(VersionAreaTest, PwmdacVersionsAreReadOnlyFromARundamer) {
  State.FDevicePWMDACPicUpdateInfo = Version("P009.00.000");
  State.FDevicePWMDACDSPUpdateInfo = Version("W009.00.000");
  Job.Model = TSelvaronDevice::mdPelto;

  EXPECT_TRUE(ReadPWMDACVersions(Context()));

  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(State.FDevicePWMDACPicUpdateInfo.VersionStr(), "P009.00.000");
  EXPECT_EQ(State.FDevicePWMDACDSPUpdateInfo.VersionStr(), "W009.00.000");
}

// A silent board is no failure: the call still returns true, but both records fall back to the
// default version, so versions from an earlier read do not linger. The front transmission must be
// running again in that case too.
TEST_F(VersionAreaTest, PwmdacVersionsOfARundamer) {
  struct TCase {
    const char* Name;
    bool BoardSilent;
    std::string Controller, Dsp;
  };
  const TCase cases[] = {
      {"board answers", false, "P001.00.000", "W001.00.000"},
      {"board silent", true, "?000.00.000", "?000.00.000"},
  };
  Job.Model = TSelvaronDevice::mdRundamer;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Plug();
    Module().Faults().BoardSilent = c.BoardSilent;
    State.FDevicePWMDACPicUpdateInfo = Version("P009.00.000");
    State.FDevicePWMDACDSPUpdateInfo = Version("W009.00.000");

    EXPECT_TRUE(ReadPWMDACVersions(Context()));

    EXPECT_EQ(State.FDevicePWMDACPicUpdateInfo.VersionStr(), c.Controller);
    EXPECT_EQ(State.FDevicePWMDACDSPUpdateInfo.VersionStr(), c.Dsp);
    EXPECT_TRUE(Module().FrontTransmissionActive());  // started again at the end
  }
}

}  // namespace
}  // namespace digin::test
