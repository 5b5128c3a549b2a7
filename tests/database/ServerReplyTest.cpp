// What the update server sends replaces nothing in the data folder unless it is what was asked
// for; offline, the last index that passed offers the images that are here.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include "database/DownloadCheck.h"
#include "database/TestServer.h"
#include "database/UpdateDatabase.h"
#include "support/DiagnosticCapture.h"
#include "support/HexImage.h"
#include "support/ShortTimeouts.h"

namespace digin {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::TRoute;
using test::WriteWholeFile;

// Three sections give a FilenamePrefix next to their Version; [DIGIN_UPDATE] has none, so no image
// file belongs to it in these tests. The expected refusal texts compute their byte counts from
// this string, so it can grow without touching them.
constexpr const char* kIndex =
    "[PROGRAMMER]\r\nVersion=2,5\r\nCurrentHelpVersion=1\r\n"
    "[DIGIN_UPDATE]\r\nVersion=B002.00.000\r\nShortVersion=2\r\n"
    "[PIC_FIRMWARE]\r\nVersion=C001.02.003\r\nFilenamePrefix=PIC\r\n"
    "[DSP_FIRMWARE]\r\nVersion=D001.00.001\r\nFilenamePrefix=DSP\r\n"
    "[XMOS_FIRMWARE]\r\nVersion=X001.00.002\r\nFilenamePrefix=XMOS\r\n";
// An image's name is its section's prefix, a space, its version and ".hex": FilenamePrefix=PIC
// with Version=C001.02.003 gives "PIC C001.02.003.hex". Change a version in kIndex and the name
// here must change with it, or the database looks for a file that the tests neither write nor
// serve.
constexpr const char* kPic = "PIC C001.02.003.hex";
constexpr const char* kDsp = "DSP D001.00.001.hex";
constexpr const char* kXmos = "XMOS X001.00.002.hex";
// The "%PDF-" at the start is what lets this text count as a help document; the case that serves
// "%PS-Adobe" is refused for lacking it.
constexpr const char* kHelp = "%PDF-1.4 the help";

// 32 bytes at address 0x1000. WriteGoodFolder and ServeGoodDatabase must use the same seed for the
// same name (1 PIC, 2 DSP, 3 XMOS), so that folder and server hold the same database.
std::string Image(std::uint8_t seed) {
  return test::HexText({{0x1000, test::Pattern(32, seed)}});
}

// A route built without this helper is reported as application/octet-stream in the expected texts;
// the cases that need another type in the refusal go through here.
TRoute Typed(int status, std::string body, std::string type,
             TRoute::TKind kind = TRoute::TKind::Plain) {
  TRoute route(status, std::move(body), kind);
  route.ContentType = std::move(type);
  return route;
}

const std::string kPortalPage =
    "<!DOCTYPE html>\n<html><head><title>Welcome</title></head>"
    "<body>Please accept the terms of use.</body></html>\n";

class ServerReplyTest : public ::testing::Test {
 protected:
  // The order matters: the server needs the certificate, and the settings need the running
  // server's address and the certificate's file before the database object is built from them. The
  // certificate doubles as the CA bundle, which is how the client comes to accept this server.
  void SetUp() override {
    cert_ = test::MakeCertificate(docs_.Path(), "server");
    server_ = std::make_unique<test::TTestServer>(cert_);
    settings_.UpdateServerAddress = server_->BaseUrl();
    settings_.CaBundle = cert_.CertFile;
    settings_.ConnectTimeoutMs = test::kTestConnectTimeoutMs;
    db_ = std::make_unique<TUpdateFirwmareVersion>(docs_.Path(), settings_);
    db_->SetSelvaronDevice(TSelvaronDevice::mdPelto);
  }
  // The client goes before the server, so that it does not outlive the one it talks to.
  void TearDown() override {
    db_.reset();
    server_.reset();
  }
  // Plain concatenation, so LocalDatabasePath() has to end with a separator.
  std::string Local(const std::string& name) const { return db_->LocalDatabasePath() + name; }
  // A folder after a good sync: the server's index as the local one and as remote.mol, its
  // images and the help document.
  void WriteGoodFolder() {
    // The local index and remote.mol are separate files with the same text here. The offline test
    // writes them apart to tell which of the two an answer came from.
    WriteWholeFile(db_->GetIndexFilename(), kIndex);
    WriteWholeFile(Local(kRemoteIndexFileName), kIndex);
    WriteWholeFile(Local(kPic), Image(1));
    WriteWholeFile(Local(kDsp), Image(2));
    WriteWholeFile(Local(kXmos), Image(3));
    WriteWholeFile(Local(kHelpFileName), kHelp);
  }
  // The same database on the server.
  void ServeGoodDatabase() {
    server_->Put("/Pelto/DigIn/selvarondigin.mol", kIndex);
    server_->Put(std::string("/Pelto/DigIn/") + kPic, Image(1));
    server_->Put(std::string("/Pelto/DigIn/") + kDsp, Image(2));
    server_->Put(std::string("/Pelto/DigIn/") + kXmos, Image(3));
    server_->Put("/Pelto/DigIn/help.pdf", kHelp);
  }
  // Maps each file name to its whole content, so comparing two of these maps shows a changed byte,
  // a lost file and a leftover temporary file alike. The map also sorts the names, since a
  // directory iterator promises no order.
  std::map<std::string, std::string> Folder() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(db_->LocalDatabasePath()))
      files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    return files;
  }

  // Members are destroyed in reverse order: the capture, declared first, lasts until the rest is
  // gone, and the folder outlives the server and the database that use files in it.
  test::TDiagnosticCapture diagnostics_;
  test::TTempFolder docs_;
  test::TCertificate cert_;
  std::unique_ptr<test::TTestServer> server_;
  TDatabaseSettings settings_;
  std::unique_ptr<TUpdateFirwmareVersion> db_;
};

TEST_F(ServerReplyTest, ARefusedReplyLeavesTheFolderAsItWas) {
  // One flipped bit in the last character before the first line end leaves the length as it was,
  // so the refusal has to come from reading the records and not from counting bytes.
  std::string damaged = Image(1);
  damaged[damaged.find("\r\n") - 1] ^= 1;  // the first record's checksum
  // The header holds a zero byte, so its length of 4 is given; without it the string would end
  // after three bytes. 4 + 200 makes the 204 bytes in the expected text.
  const std::string gzip = std::string("\x1f\x8b\x08\x00", 4) + std::string(200, '\x03');
  struct TCase {
    const char* Name;
    const char* Path;  // "" for every path (a portal)
    TRoute Route;
    // True where the index itself is turned down, which makes the whole remote database
    // unavailable. With a bad image or help document the index still counts and only the download
    // fails.
    bool IndexRefused;
    std::string Said;
  };
  const TCase cases[] = {
      {"a portal page on every path", "", Typed(200, kPortalPage, "text/html"), true,
       "the update server answered with an HTML page (text/html, " +
           std::to_string(kPortalPage.size()) + " bytes) instead of the index"},
      {"an empty body on every path", "", TRoute(200, ""), true,
       "no index: the reply announces 0 bytes"},
      {"an index longer than its HEAD said", "selvarondigin.mol",
       TRoute(200, kIndex, TRoute::TKind::HeadDiffers), true,
       "a body of another length than announced (application/octet-stream, " +
           std::to_string(std::string(kIndex).size()) + " bytes, its HEAD reply announced " +
           std::to_string(2 * std::string(kIndex).size()) + ") instead of the index"},
      {"a gzip index", "selvarondigin.mol", Typed(200, gzip, "application/gzip"), true,
       "a gzip body (application/gzip, 204 bytes) instead of the index"},
      {"an index of HTML without its type", "selvarondigin.mol",
       TRoute(200, kPortalPage + std::string(100, ' ')), true, "an HTML page"},
      {"text that is no index", "selvarondigin.mol",
       Typed(200, "Service temporarily unavailable.\r\n" + std::string(100, '.'), "text/plain"),
       true, "a file that is not a firmware index (text/plain"},
      {"an image that is a page", kDsp, Typed(200, kPortalPage, "text/html"), false,
       "an HTML page (text/html, " + std::to_string(kPortalPage.size()) +
           " bytes) instead of the image \"DSP D001.00.001.hex\""},
      {"an image with a damaged record", kPic, TRoute(200, damaged), false,
       "not an Intel HEX image (application/octet-stream, " + std::to_string(damaged.size()) +
           " bytes: line 1: damaged record"},
      {"an image of plain text", kXmos, Typed(200, "no image here\n", "text/plain"), false,
       "it holds no Intel HEX record) instead of the image \"XMOS X001.00.002.hex\""},
      {"an image longer than its HEAD said", kXmos,
       TRoute(200, Image(3), TRoute::TKind::HeadDiffers), false,
       "a body of another length than announced"},
      {"a help document that is a page", "help.pdf", Typed(200, kPortalPage, "text/html"), false,
       "instead of the help document"},
      {"a help document that is no PDF", "help.pdf", TRoute(200, "%PS-Adobe"), false,
       "a file that is not a PDF document (application/octet-stream, 9 bytes)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Folder and server are both put back to the good state first, so a case does not inherit the
    // bad route of the one before.
    WriteGoodFolder();
    ServeGoodDatabase();
    if (c.Path[0] == '\0') {
      server_->RouteEverything(c.Route);
      // ServeGoodDatabase has just given these five paths their own good replies, so each is
      // overwritten as well; a portal leaves no path with its real content.
      for (const char* path : {"selvarondigin.mol", kPic, kDsp, kXmos, "help.pdf"})
        server_->Route(std::string("/Pelto/DigIn/") + path, c.Route);
    } else {
      server_->Route(std::string("/Pelto/DigIn/") + c.Path, c.Route);
    }
    // Taken after the good files are written and before the check, so the comparison covers just
    // what the check did.
    const auto before = Folder();
    EXPECT_FALSE(db_->CheckLatestSoftwareVersion(true));
    EXPECT_EQ(Folder(), before);  // nothing replaced, no body left behind
    EXPECT_NE(db_->DownloadFailure().find(c.Said), std::string::npos) << db_->DownloadFailure();
    EXPECT_EQ(db_->RemoteDatabaseAvailable(), !c.IndexRefused);
    if (c.IndexRefused) {
      EXPECT_NE(db_->RemoteUnavailableReason().find(c.Said), std::string::npos);
      // The last good index stands in, with its images from the folder.
      EXPECT_TRUE(db_->RemoteIndexFromCopy());
      EXPECT_EQ(db_->WebDspUpdateInfo().VersionStr(), "D001.00.001");
    }
  }
}

TEST_F(ServerReplyTest, OfflineTheLastIndexOffersTheImagesThatAreHereAndPass) {
  // Nothing is expected to answer at this address, so the index can come from the folder alone.
  settings_.UpdateServerAddress = "https://127.0.0.1:" + std::to_string(test::DeadPort()) + "/";
  // A second object on the same documents folder, built after the address was changed. Both have
  // the same device set, so db_ can go on supplying the paths through Local().
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  db.SetSelvaronDevice(TSelvaronDevice::mdPelto);
  WriteGoodFolder();
  // This local index names no firmware version, so the versions expected below can only have come
  // from remote.mol.
  WriteWholeFile(db_->GetIndexFilename(), "[PROGRAMMER]\r\nCurrentHelpVersion=1\r\n");
  fs::remove(Local(kXmos));                           // never downloaded
  WriteWholeFile(Local(kDsp), "<html>old</html>\n");  // spoiled before this fix
  // Thirty hours back is clearly different from the time of the test, so RemoteIndexFetched() must
  // report the file's own time and not the moment it was read.
  const auto fetched = fs::file_time_type::clock::now() - std::chrono::hours(30);
  fs::last_write_time(Local(kRemoteIndexFileName), fetched);

  EXPECT_FALSE(db.CheckLatestSoftwareVersion(false));
  EXPECT_FALSE(db.RemoteDatabaseAvailable());
  ASSERT_TRUE(db.RemoteIndexFromCopy());
  EXPECT_EQ(db.WebPicUpdateInfo().VersionStr(), "C001.02.003");
  EXPECT_EQ(db.WebDiginUpdateInfo().VersionStr(), "B002.00.000");
  // The DSP file is there but holds HTML, and the XMOS file is gone; both versions stand in the
  // index and still are not offered. The PIC image is intact and is.
  EXPECT_FALSE(db.WebDspUpdateInfo().ValidVersion());
  EXPECT_FALSE(db.WebXmosUpdateInfo().ValidVersion());
  EXPECT_EQ(db.WebProgrammerSoftwareVersion(), -1);  // no newer tool is announced offline
  // Cuts both times to whole seconds, because the two clocks may count in different units. to_sys
  // is needed as well, since the file clock may have another epoch than the system clock.
  const auto seconds = [](auto time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
  };
  EXPECT_EQ(seconds(db.RemoteIndexFetched()), seconds(fs::file_time_type::clock::to_sys(fetched)));
  EXPECT_TRUE(diagnostics_.Contains("\"DSP D001.00.001.hex\": it holds no Intel HEX record"));

  // A copy that is no index, or whose images are all gone, offers nothing.
  for (const char* spoil : {"index", "images"}) {
    SCOPED_TRACE(spoil);
    // Both words begin with "i", so the second letter decides: "in" for the index, "im" for the
    // images.
    if (spoil[0] == 'i' && spoil[1] == 'n')
      WriteWholeFile(Local(kRemoteIndexFileName), kPortalPage + std::string(100, ' '));
    else
      fs::remove(Local(kPic));
    EXPECT_FALSE(db.CheckLatestSoftwareVersion(false));
    EXPECT_FALSE(db.RemoteIndexFromCopy());
  }
}

// Every text goes through both checks, so the table also shows that an index does not pass as an
// image, nor an image as an index.
TEST(DownloadCheckTest, IndexAndImageRules) {
  test::TTempFolder folder;
  struct TCase {
    const char* Name;
    std::string Text;
    bool Index;  // passes as an index
    bool Image;  // passes as an image
  };
  // A Version counts towards an index in a firmware section: [DSP_FIRMWARE] with D1 is enough,
  // while [PROGRAMMER] and [OTHER] with versions are not. The lone end record passes as an image
  // because its sum is right: 01 + FF = 100 hex, low byte zero.
  const TCase cases[] = {
      {"an index", kIndex, true, false},
      {"an index with comments and blank lines",
       ";made by hand\r\n\r\n[DSP_FIRMWARE]\r\nVersion=D1\r\n", true, false},
      {"sections without a version", "[PROGRAMMER]\r\nVersion=2\r\n[OTHER]\r\nVersion=1\r\n", false,
       false},
      {"a line that is no key", "[PIC_FIRMWARE]\r\nVersion=C1\r\nhello\r\n", false, false},
      {"a control character", "[PIC_FIRMWARE]\r\nVersion=C1\x01\r\n", false, false},
      {"an image", Image(9), false, true},
      {"an end record alone", ":00000001FF\r\n", false, true},
      {"an image cut short", Image(9).substr(0, 20), false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = folder.Path() + "item";
    WriteWholeFile(file, c.Text);
    // An empty string means no problem was found; otherwise the text says what is wrong, and is
    // printed if the expectation fails.
    EXPECT_EQ(IndexFileProblem(file, 65536).empty(), c.Index) << IndexFileProblem(file, 65536);
    EXPECT_EQ(HexImageProblem(file).empty(), c.Image) << HexImageProblem(file);
  }
}

}  // namespace
}  // namespace digin
