// Gathering the chosen firmware before an update run: images of the remote database are
// downloaded into the local folder, local ones are used as they are, and every image is read
// once and checked before anything on the module is touched; any failure ends the run with
// the module as it was, and the run programs the images as they were read.
#include <gtest/gtest.h>

#include "UpdateRunFixture.h"
#include "database/TestServer.h"
#include "update/UpdateHistory.h"

namespace digin::test {
namespace {

const std::string kSuccess = "Information | Firmware update | The update completed successfully\r";
const std::string kDownloadFailure =
    "Error | Firmware update | The update FAILED. Check log!\rfirmware download failure";
const std::string kImageCheckFailure =
    "Error | Firmware update | The update FAILED. Check log!\rfirmware image check failure";

// Adds an HTTPS update server to the run fixture. Only tests that call ServeRemoteDatabase() have
// one; the others put their images straight into the local folder with WriteDatabase().
class UpdateGatheringTest : public UpdateRunTest {
 protected:
  // An update server that offers NewOffer() with the images of SmallImages().
  void ServeRemoteDatabase() {
    // Must run before StartForUpdate(), so that the window starts with the server's address and
    // its certificate as the CA bundle.
    Certificate = MakeCertificate(Folder.Path(), "server");
    Server = std::make_unique<TTestServer>(Certificate);
    Settings.UpdateServerAddress = Server->BaseUrl();
    Settings.CaBundle = Certificate.CertFile;
    const TOffer offer = NewOffer();
    // The index names five processors, but only the controller and DSP images are put on the
    // server below, so a test using it can choose just those two boxes and still succeed.
    Server->Put("/Rundamer/DigIn/selvarondigin.mol",
                "[PROGRAMMER]\r\nVersion=2,007\r\n"
                "[DIGIN_UPDATE]\r\nVersion=" +
                    offer.Bundle +
                    "\r\n"
                    "[PIC_FIRMWARE]\r\nVersion=" +
                    offer.Controller +
                    "\r\nFilenamePrefix=DIGIN PIC\r\n"
                    "[DSP_FIRMWARE]\r\nVersion=" +
                    offer.Dsp +
                    "\r\nFilenamePrefix=DIGIN DSP\r\n"
                    "[XMOS_FIRMWARE]\r\nVersion=" +
                    offer.Xmos +
                    "\r\nFilenamePrefix=DIGIN XMOS\r\n"
                    "[PWMDAC_PIC_FIRMWARE]\r\nVersion=" +
                    offer.PwmdacController +
                    "\r\nFilenamePrefix=PWMDACPIC\r\n"
                    "[PWMDAC_DSP_FIRMWARE]\r\nVersion=" +
                    offer.PwmdacDsp + "\r\nFilenamePrefix=PWMDACDSP\r\n");
    const TRunImages images = SmallImages();
    // ImageName() builds the path from the same version and prefix as the index, here "DIGIN PIC
    // C002.01.000.hex"; a prefix changed in one place only would make the download miss.
    Server->Put("/Rundamer/DigIn/" + ImageName(offer.Controller, "DIGIN PIC"),
                HexText(images.Controller));
    Server->Put("/Rundamer/DigIn/" + ImageName(offer.Dsp, "DIGIN DSP"), HexText(images.Dsp));
  }

  // Members are destroyed in reverse order: the server goes first, and the folder that the
  // certificate was made in goes last.
  TTempFolder Folder;
  TCertificate Certificate;
  std::unique_ptr<TTestServer> Server;
};

TEST_F(UpdateGatheringTest, RemoteImagesAreDownloadedIntoTheLocalFolderBeforeTheRun) {
  ServeRemoteDatabase();
  StartForUpdate();
  Plug();
  // Confirms that the remote index was loaded; otherwise the run would not be exercising downloads
  // at all.
  ASSERT_EQ(Form->LblOriginFirmwareUpdate.Text(), "remote Korvel database (working online)");
  Choose(true, true, false);
  RunUpdate();

  EXPECT_EQ(Verdict(), kSuccess +
                           "Controller firmware updated to: C002.01.000\r"
                           "DSP firmware updated to: D002.01.000");
  const std::vector<std::string> lines = RunLines();
  ASSERT_GE(lines.size(), 2u);
  // Only the first two lines are compared, since the programming steps log more after them. This
  // pins both downloads ahead of everything else in the run, controller first.
  EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 2),
            (std::vector<std::string>{
                "Controller firmware \"DIGIN PIC C002.01.000.hex\" downloaded",
                "DSP firmware \"DIGIN DSP D002.01.000.hex\" downloaded",
            }));
  EXPECT_TRUE(std::filesystem::exists(DatabaseFolder() / "DIGIN DSP D002.01.000.hex"));
  EXPECT_TRUE(ModuleHolds(kController, SmallImages().Controller));
  EXPECT_TRUE(ModuleHolds(kFlash, SmallImages().Dsp));
}

TEST_F(UpdateGatheringTest, DuringTheRunsDownloadsTheCloseIsStillRefused) {
  ServeRemoteDatabase();
  StartForUpdate();
  Plug();
  Choose(true, false, false);
  // Nothing pumps before the gathering: the first pass is the controller image's download.
  std::optional<bool> closeDuring;
  // Starts at 1 so that the check for 0 fails if the posted task never runs; the empty closeDuring
  // does the same for the refused close.
  std::size_t downloadedBefore = 1;
  // Queued before the click, so it runs when the run first pumps the main thread. The captured
  // locals outlive it because RunUpdate() returns only after the run has ended.
  PostToMainThread([&] {
    downloadedBefore = Count("downloaded");
    closeDuring = Form->CloseQuery();
  });
  RunUpdate();
  EXPECT_EQ(downloadedBefore, 0u);
  EXPECT_EQ(closeDuring, false);
  EXPECT_EQ(Count("Please wait until the current operation has ended before closing"), 1u);
  EXPECT_EQ(Display.CloseRequests, 0);
  EXPECT_EQ(Verdict(), kSuccess + "Controller firmware updated to: C002.01.000");
}

TEST_F(UpdateGatheringTest, AFailedDownloadEndsTheRunBeforeTheModuleIsTouched) {
  ServeRemoteDatabase();
  Server->Route("/Rundamer/DigIn/" + ImageName(NewOffer().Dsp, "DIGIN DSP"),
                TRoute(200, HexText(SmallImages().Dsp), TRoute::TKind::GetFails));
  StartForUpdate();
  Plug();
  Choose(true, true, false);
  RunUpdate();

  EXPECT_EQ(Verdict(), kDownloadFailure);
  EXPECT_EQ(RunLines(), (std::vector<std::string>{
                            "Controller firmware \"DIGIN PIC C002.01.000.hex\" downloaded",
                            "Failed download DSP firmware \"DIGIN DSP D002.01.000.hex\"",
                            "Update failed",
                        }));
  EXPECT_EQ(Library->Sent.size(), SentAtClick);
  EXPECT_EQ(Form->Engine().FLastUpdateResult, ufDownload);
  // Its record: the DSP failed, yet like every processor it holds what it held.
  const THistory history = ReadHistory((Documents.Path() / "Selvaron").string() + "/");
  ASSERT_EQ(history.Records.size(), 1u);
  const std::vector<THistoryProcessor>& processors = history.Records[0].Processors;
  ASSERT_GE(processors.size(), 2u);
  EXPECT_EQ(processors[1].State, "failed");
  for (const THistoryProcessor& p : processors) {
    EXPECT_FALSE(p.Before.empty()) << p.Name;
    EXPECT_EQ(p.After, p.Before) << p.Name;
  }
}

// Each case leaves the local database or the window so that one chosen image cannot be used.
TEST_F(UpdateGatheringTest, AnImageThatCannotBeUsedEndsTheRunBeforeTheModuleIsTouched) {
  enum TFault { NoDspRecord, DspOutsideItsRange, BoardRecordsTooLong };
  struct TCase {
    const char* Name;
    TFault Fault;
    std::string Line;  // the line that names the fault
    TUpdateResult Failure;
  };
  const TCase cases[] = {
      {"no DSP firmware in the database", NoDspRecord, "No DSP firmware available to install",
       ufDownload},
      {"a DSP image outside the DSP's range", DspOutsideItsRange,
       "The DSP firmware cannot be used: DIGIN DSP D002.01.000.hex line 1: data at 0x8000 lies "
       "outside the DSP's range 0x10000-0x7FFFF",
       ufImageCheck},
      {"a board image with records too long for the board", BoardRecordsTooLong,
       "The PWMDAC DSP firmware cannot be used: PWMDACDSP W002.01.000.hex line 2: a record of 40 "
       "data bytes; the PWM DAC board takes at most 33 a record",
       ufImageCheck},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The test framework has already called SetUp() once and calls TearDown() after the body, so
    // each case closes the previous window and opens a fresh one, keeping the calls paired.
    TearDown();
    SetUp();
    TOffer offer = NewOffer();
    TRunImages images = SmallImages();
    // WriteDatabase() writes no image file for an empty version.
    if (c.Fault == NoDspRecord) offer.Dsp.clear();
    if (c.Fault == DspOutsideItsRange) images.Dsp = {{0x8000, Pattern(16, 1)}};
    WriteDatabase(offer, images);
    if (c.Fault == BoardRecordsTooLong) {
      WriteWholeFile(DatabaseFolder() / ImageName(offer.PwmdacDsp, "PWMDACDSP"),
                     HexText({{0x18000, Pattern(40, 1)}}, 40));
    }
    StartForUpdate();
    Plug();
    // All five boxes are set, so a single unusable image must stop the run even though the other
    // four are good.
    Choose(true, true, true, true, true);
    RunUpdate();

    EXPECT_EQ(Verdict(), c.Failure == ufDownload ? kDownloadFailure : kImageCheckFailure);
    const std::vector<std::string> lines = RunLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.Line), 1);
    EXPECT_EQ(lines.back(), "Update failed");
    EXPECT_EQ(Library->Sent.size(), SentAtClick);
    EXPECT_EQ(Form->Engine().FLastUpdateResult, c.Failure);
    // Removes this case's index and images, so the next case finds only what it writes itself.
    std::filesystem::remove_all(Documents.Path() / "Selvaron");
  }
}

// The images are read once, before the module is touched: a file that changes afterwards
// (another tool, a sync, a second window) changes nothing of what the run programs.
TEST_F(UpdateGatheringTest, TheRunProgramsTheImagesAsTheyWereRead) {
  const TOffer offer = NewOffer();
  WriteDatabase(offer, SmallImages());
  StartForUpdate();
  Plug();
  Choose(true, true, false);
  const std::filesystem::path dsp = DatabaseFolder() / ImageName(offer.Dsp, "DIGIN DSP");
  bool replaced = false;
  DuringRun = [&] {
    // The hook runs at every window change. It waits for this log line because the images have
    // been read by then, and acts only once.
    if (replaced || Lines().empty() || Lines().back() != "Bootloader booting...") return;
    // Same address and length as the original, with pattern seed 0x99 instead of 0x22: a usable
    // image, so a second read of the file would show up in the flash.
    WriteWholeFile(dsp, HexText({{0x10000, Pattern(0x60, 0x99)}}));
    replaced = true;
  };
  RunUpdate();

  // Without this check the test would also pass if the awaited log line never appeared and the
  // file was never replaced.
  EXPECT_TRUE(replaced);
  EXPECT_EQ(Verdict(), kSuccess +
                           "Controller firmware updated to: C002.01.000\r"
                           "DSP firmware updated to: D002.01.000");
  EXPECT_TRUE(ModuleHolds(kFlash, SmallImages().Dsp));
}

}  // namespace
}  // namespace digin::test
