#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "SampleSigning.h"
#include "database/HttpsClient.h"
#include "database/IndexSections.h"
#include "database/PaddedIndex.h"
#include "database/TestServer.h"
#include "database/UpdateDatabase.h"
#include "platform/IniFile.h"
#include "platform/Locale.h"
#include "support/DiagnosticCapture.h"
#include "support/HexImage.h"
#include "support/ShortTimeouts.h"

namespace digin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadWholeFile;
using test::TRoute;
using test::WriteWholeFile;

// The first Version uses a decimal comma, which has to be read as 2.5. The text has well over the
// 100 bytes a remote index needs, and its PWMDAC sections come last, so a test can cut both off
// with one erase.
constexpr const char* kRemoteIndex =
    "[PROGRAMMER]\r\nVersion=2,5\r\nCurrentHelpVersion=1\r\n"
    "[DIGIN_UPDATE]\r\nVersion=B002.00.000\r\nShortVersion=2\r\n"
    "[PIC_FIRMWARE]\r\nVersion=C001.02.003\r\nFilenamePrefix=PIC\r\n"
    "[DSP_FIRMWARE]\r\nVersion=D001.00.001\r\nFilenamePrefix=DSP\r\n"
    "[XMOS_FIRMWARE]\r\nVersion=X001.00.002\r\nFilenamePrefix=XMOS\r\n"
    "[PWMDAC_PIC_FIRMWARE]\r\nVersion=P001.00.003\r\nFilenamePrefix=PWMDACPIC\r\n"
    "[PWMDAC_DSP_FIRMWARE]\r\nVersion=W000.00.005\r\nFilenamePrefix=PWMDACDSP\r\n";

// The names follow from kRemoteIndex as prefix, blank, version and ".hex", in the order of its
// sections; a change there must be repeated here. DIGIN_UPDATE has no entry because it names no
// image.
constexpr const char* kImages[] = {"PIC C001.02.003.hex", "DSP D001.00.001.hex",
                                   "XMOS X001.00.002.hex", "PWMDACPIC P001.00.003.hex",
                                   "PWMDACDSP W000.00.005.hex"};

// A small Intel HEX image whose bytes tell it from the others.
std::string HexImage(std::uint8_t seed) {
  return test::HexText({{0x1000, test::Pattern(16, seed)}});
}
// The image the test server serves for kImages[i].
std::string ServedImage(std::size_t i) {
  return HexImage(static_cast<std::uint8_t>(i + 1));
}
constexpr const char* kHelpPdf = "%PDF-1.4 help";

// A remote index of exactly `size` bytes that names a controller image.
std::string IndexOfSize(std::size_t size) {
  // The text ends in ';', so the filler after it is a comment line and adds no key.
  std::string text = "[PIC_FIRMWARE]\r\nVersion=C001.02.003\r\nFilenamePrefix=PIC\r\n;";
  // The fixed text has 58 bytes and the line end 2, so a size of 100 takes 40 filler characters.
  // The size must be at least 60, or the unsigned subtraction wraps around.
  text += std::string(size - text.size() - 2, 'x') + "\r\n";
  return text;
}

class TFakeEvents : public TDatabaseEvents {
 public:
  void DownloadProgress(const std::string& name, long long received, long long total) override {
    last_[name] = {received, total};
  }
  void DownloadEnded(const std::string& name) override { ended_.push_back(name); }
  std::map<std::string, std::pair<long long, long long>> last_;
  std::vector<std::string> ended_;
};

class RemoteDatabaseTest : public ::testing::Test {
 protected:
  // The order matters: the server needs the certificate, the settings need the server's address,
  // and the database is made from the finished settings.
  void SetUp() override {
    cert_ = test::MakeCertificate(docs_.Path(), "server");
    server_ = std::make_unique<test::TTestServer>(cert_);
    settings_.UpdateServerAddress = server_->BaseUrl();
    // The served certificate is itself the trust bundle, so the client verifies it as it would any
    // other server and accepts this one.
    settings_.CaBundle = cert_.CertFile;
    settings_.ConnectTimeoutMs = test::kTestConnectTimeoutMs;
    settings_.StallTimeoutSec = 5;
    db_ = std::make_unique<TUpdateFirwmareVersion>(docs_.Path(), settings_, &events_);
    db_->SetSelvaronDevice(TSelvaronDevice::mdPelto);
  }
  // The database goes first, while the server it talks to is still there.
  void TearDown() override {
    db_.reset();
    server_.reset();
  }

  void ServeFullDatabase() {
    server_->Put("/Pelto/DigIn/selvarondigin.mol", kRemoteIndex);
    for (std::size_t i = 0; i < std::size(kImages); ++i)
      server_->Put(std::string("/Pelto/DigIn/") + kImages[i], ServedImage(i));
    server_->Put("/Pelto/DigIn/help.pdf", kHelpPdf);
  }
  std::string Local(const std::string& name) const { return db_->LocalDatabasePath() + name; }
  bool Exists(const std::string& name) const { return fs::exists(Local(name)); }
  std::ptrdiff_t LocalFileCount() const {
    return std::distance(fs::directory_iterator(db_->LocalDatabasePath()),
                         fs::directory_iterator());
  }
  std::set<std::string> LocalFileNames() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(db_->LocalDatabasePath()))
      names.insert(entry.path().filename().string());
    return names;
  }
  static TVersionInfo PicRecord() {
    TVersionInfo record;
    record.SetVersion("C001.02.003");
    record.SetFilenamePrefix("PIC");
    return record;
  }
  test::TDiagnosticCapture diagnostics_;
  test::TTempFolder docs_;
  test::TCertificate cert_;
  std::unique_ptr<test::TTestServer> server_;
  TDatabaseSettings settings_;
  TFakeEvents events_;
  std::unique_ptr<TUpdateFirwmareVersion> db_;
};

TEST_F(RemoteDatabaseTest, CheckReadsTheRemoteIndex) {
  ServeFullDatabase();
  EXPECT_TRUE(db_->CheckLatestSoftwareVersion(false));
  EXPECT_TRUE(db_->RemoteDatabaseAvailable());
  EXPECT_TRUE(db_->LocalDatabaseAvailable());
  EXPECT_DOUBLE_EQ(db_->WebProgrammerSoftwareVersion(), 2.5);
  EXPECT_EQ(db_->WebDiginUpdateInfo().VersionStr(), "B002.00.000");
  EXPECT_EQ(db_->WebXmosUpdateInfo().FullFilename(), "XMOS X001.00.002.hex");
  EXPECT_FALSE(db_->LocalXmosUpdateInfo().ValidVersion());  // the default local index
  EXPECT_EQ(ReadWholeFile(Local("remote.mol")), kRemoteIndex);
  // Without Download no image is fetched, but the missing help document is.
  EXPECT_EQ(server_->Requests(),
            (std::vector<std::string>{"HEAD /Pelto/DigIn/selvarondigin.mol",
                                      "GET /Pelto/DigIn/selvarondigin.mol",
                                      "HEAD /Pelto/DigIn/help.pdf", "GET /Pelto/DigIn/help.pdf"}));
  EXPECT_EQ(ReadWholeFile(Local("help.pdf")), kHelpPdf);
  // Each download reports its bytes against the announced size, and its end.
  const auto indexSize = static_cast<long long>(std::string_view(kRemoteIndex).size());
  EXPECT_EQ(events_.last_[kIndexFileName], (std::pair<long long, long long>{indexSize, indexSize}));
  EXPECT_EQ(events_.last_["help.pdf"], (std::pair<long long, long long>{13, 13}));
  EXPECT_EQ(events_.ended_, (std::vector<std::string>{kIndexFileName, "help.pdf"}));
}

TEST_F(RemoteDatabaseTest, WithoutAModelTheServerPathHasNoModelLevel) {
  server_->Put("/DigIn/selvarondigin.mol", kRemoteIndex);
  server_->Put("/DigIn/help.pdf", kHelpPdf);
  test::TTempFolder docs;
  TUpdateFirwmareVersion db(docs.Path(), settings_);
  EXPECT_TRUE(db.CheckLatestSoftwareVersion(false));
  EXPECT_EQ(server_->Requests().front(), "HEAD /DigIn/selvarondigin.mol");
  EXPECT_EQ(ReadWholeFile(docs.Path() + "DigIn/remote.mol"), kRemoteIndex);
  EXPECT_EQ(ReadWholeFile(docs.Path() + "DigIn/help.pdf"), kHelpPdf);
}

TEST_F(RemoteDatabaseTest, RemoteIndexNeedsAtLeastHundredBytes) {
  // The refused size comes first: after the accepted one remote.mol would exist, and its absence
  // could no longer be checked.
  for (const std::size_t size : {99u, 100u}) {
    SCOPED_TRACE(size);
    server_->Put("/Pelto/DigIn/selvarondigin.mol", IndexOfSize(size));
    const bool accepted = size == 100;
    // No help document is served here, yet the index of 100 bytes is still accepted, so a failed
    // help download does not fail the check.
    EXPECT_EQ(db_->CheckLatestSoftwareVersion(false), accepted);
    EXPECT_EQ(db_->RemoteDatabaseAvailable(), accepted);
    // Without [PROGRAMMER] "Version" the newest tool version reads as 0.
    EXPECT_EQ(db_->WebProgrammerSoftwareVersion(), accepted ? 0 : -1);
    EXPECT_EQ(db_->WebPicUpdateInfo().ValidVersion(), accepted);
    EXPECT_EQ(Exists("remote.mol"), accepted);
  }
}

TEST_F(RemoteDatabaseTest, NewerWebHelpIsFetchedAndItsVersionKept) {
  TScopedFormatSettings comma([] {
    TFormatSettings settings;
    settings.DecimalSeparator = ",";
    return settings;
  }());
  server_->Put("/Pelto/DigIn/selvarondigin.mol",
               std::string(kRemoteIndex) + "[PROGRAMMER]\r\nCurrentHelpVersion=9\r\n");
  server_->Put("/Pelto/DigIn/help.pdf", "%PDF-1.4 new");
  // Equal versions and the document present: no help request.
  WriteWholeFile(db_->GetIndexFilename(), "[PROGRAMMER]\r\nCurrentHelpVersion=1.0\r\n");
  WriteWholeFile(Local("help.pdf"), "%PDF-1.4 old");
  EXPECT_TRUE(db_->CheckLatestSoftwareVersion(false));
  EXPECT_FALSE(server_->WasRequested("/Pelto/DigIn/help.pdf"));
  EXPECT_EQ(ReadWholeFile(Local("help.pdf")), "%PDF-1.4 old");

  // Web help 2,5 and local help 1: fetched even without Download; the version is kept with
  // the locale's separator.
  server_->Put("/Pelto/DigIn/selvarondigin.mol",
               "[PROGRAMMER]\r\nCurrentHelpVersion=2.5\r\n" + IndexOfSize(100));
  EXPECT_TRUE(db_->CheckLatestSoftwareVersion(false));
  EXPECT_EQ(ReadWholeFile(Local("help.pdf")), "%PDF-1.4 new");
  EXPECT_DOUBLE_EQ(db_->CurrentHelpVersion(), 2.5);
  TIniFile index(db_->GetIndexFilename());
  ASSERT_TRUE(index.Load());
  EXPECT_EQ(index.ReadString(kProgrammerSection, kCurrentHelpVersionKey, ""), "2,5");
}

TEST_F(RemoteDatabaseTest, SyncFetchesEveryImageAndAdoptsTheRemoteIndex) {
  ServeFullDatabase();
  // A name that needs encoding: the blank as %20, '?' and '#' kept in the name.
  std::string index = kRemoteIndex;
  index.replace(index.find("=DSP\r"), 5, "=D#1?\r");
  server_->Put("/Pelto/DigIn/selvarondigin.mol", index);
  server_->Put("/Pelto/DigIn/D#1? D001.00.001.hex", HexImage(0x77));
  EXPECT_TRUE(db_->CheckLatestSoftwareVersion(true));
  EXPECT_TRUE(server_->WasRequested("/Pelto/DigIn/PIC%20C001.02.003.hex"));
  EXPECT_TRUE(server_->WasRequested("/Pelto/DigIn/D%231%3F%20D001.00.001.hex"));
  EXPECT_EQ(ReadWholeFile(Local("PIC C001.02.003.hex")), ServedImage(0));
  EXPECT_EQ(ReadWholeFile(Local("D#1? D001.00.001.hex")), HexImage(0x77));
  EXPECT_TRUE(Exists("PWMDACDSP W000.00.005.hex"));
  const auto size = static_cast<long long>(ServedImage(4).size());
  EXPECT_EQ(events_.last_["PWMDACDSP W000.00.005.hex"],
            (std::pair<long long, long long>{size, size}));
  // The local index is the remote one, with the help version written after it.
  EXPECT_TRUE(ReadWholeFile(db_->GetIndexFilename()).starts_with("[PROGRAMMER]\r\nVersion=2,5"));
  EXPECT_TRUE(db_->CheckLatestSoftwareVersion(false));
  EXPECT_EQ(db_->LocalPWMDACDspUpdateInfo().VersionStr(), "W000.00.005");
}

TEST_F(RemoteDatabaseTest, SyncSkipsRecordsWithoutAValidVersion) {
  // A model without a PWM DAC board: its remote index has no PWM DAC sections.
  std::string index = kRemoteIndex;
  index.erase(index.find("[PWMDAC_PIC_FIRMWARE]"));
  server_->Put("/Pelto/DigIn/selvarondigin.mol", index);
  for (std::size_t i = 0; i < std::size(kImages); ++i)
    server_->Put(std::string("/Pelto/DigIn/") + kImages[i], ServedImage(i));
  EXPECT_TRUE(db_->CheckLatestSoftwareVersion(true));
  EXPECT_FALSE(server_->WasRequested("/Pelto/DigIn/Firmware%20%3F000.00.000.hex"));
  EXPECT_EQ(ReadWholeFile(db_->GetIndexFilename()).substr(0, index.size()), index);
}

TEST_F(RemoteDatabaseTest, SyncStopsAtTheFirstFailedImage) {
  ServeFullDatabase();
  // Replaces the route set just before. XMOS is the third of five images, so two images come
  // before the failure and two after it.
  server_->Route("/Pelto/DigIn/XMOS X001.00.002.hex", TRoute(404, "<html>no</html>"));
  const std::string before = "[PIC_FIRMWARE]\r\nVersion=C000.00.001\r\n";
  WriteWholeFile(db_->GetIndexFilename(), before);
  // False because the sync did not finish, although the remote index itself was read, as the next
  // line shows. Images fetched before the failure stay on disk.
  EXPECT_FALSE(db_->CheckLatestSoftwareVersion(true));
  EXPECT_TRUE(db_->RemoteDatabaseAvailable());
  EXPECT_TRUE(Exists("PIC C001.02.003.hex"));
  EXPECT_TRUE(Exists("DSP D001.00.001.hex"));
  EXPECT_FALSE(Exists("XMOS X001.00.002.hex"));
  EXPECT_FALSE(server_->WasRequested("/Pelto/DigIn/PWMDACPIC%20P001.00.003.hex"));
  EXPECT_FALSE(server_->WasRequested("/Pelto/DigIn/PWMDACDSP%20W000.00.005.hex"));
  // Unchanged but for the help version of the fetched help document.
  EXPECT_TRUE(ReadWholeFile(db_->GetIndexFilename()).starts_with(before));
  EXPECT_TRUE(diagnostics_.Contains("XMOS%20X001.00.002.hex gives HTTP 404"));
}

TEST_F(RemoteDatabaseTest, OnlyARealFileIsSaved) {
  const std::string port = std::to_string(server_->Port());
  struct Case {
    const char* name;
    TRoute route;
    const char* logged;
  };
  const Case cases[] = {
      {"404 with a body", TRoute(404, "<html>Not here</html>"), "gives HTTP 404"},
      {"500 with a body", TRoute(500, std::string(300, 'e')), "gives HTTP 500"},
      {"HEAD 200, GET 404", TRoute(200, "<html>gone</html>", TRoute::TKind::GetFails),
       "failed: HTTP 404"},
      {"empty body", TRoute(200, ""), "with an empty body"},
      {"truncated body", TRoute(200, "only half", TRoute::TKind::Truncated), "failed"},
      {"no Content-Length", TRoute(200, "chunked", TRoute::TKind::NoLength),
       "without a Content-Length"},
      {"redirect to http",
       TRoute(302, "", TRoute::TKind::Redirect, "http://127.0.0.1:" + port + "/Pelto/DigIn/x.hex"),
       "failed"},
  };
  TVersionInfo record;
  record.SetVersion("C001.02.003");
  record.SetFilenamePrefix("PIC");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    diagnostics_.Clear();
    WriteWholeFile(Local("PIC C001.02.003.hex"), "good old image");
    server_->Route("/Pelto/DigIn/PIC C001.02.003.hex", c.route);
    EXPECT_FALSE(db_->GetUpdate(record));
    EXPECT_EQ(ReadWholeFile(Local("PIC C001.02.003.hex")), "good old image");
    EXPECT_TRUE(diagnostics_.Contains(c.logged)) << testing::PrintToString(diagnostics_.Lines());
    EXPECT_EQ(
        std::distance(fs::directory_iterator(db_->LocalDatabasePath()), fs::directory_iterator()),
        1);  // no temporary file left behind
  }
  // A redirect to https is followed.
  server_->Put("/Pelto/DigIn/moved.hex", HexImage(0x88));
  server_->Route(
      "/Pelto/DigIn/PIC C001.02.003.hex",
      TRoute(302, "", TRoute::TKind::Redirect, server_->BaseUrl() + "Pelto/DigIn/moved.hex"));
  EXPECT_TRUE(db_->GetUpdate(record));
  EXPECT_EQ(ReadWholeFile(Local("PIC C001.02.003.hex")), HexImage(0x88));

  // A truncated or failed remote index never replaces the last good copy.
  WriteWholeFile(Local("remote.mol"), kRemoteIndex);
  server_->Route("/Pelto/DigIn/selvarondigin.mol",
                 TRoute(200, kRemoteIndex, TRoute::TKind::Truncated));
  EXPECT_FALSE(db_->CheckLatestSoftwareVersion(false));
  EXPECT_EQ(db_->WebProgrammerSoftwareVersion(), -1);
  EXPECT_EQ(ReadWholeFile(Local("remote.mol")), kRemoteIndex);
}

TEST_F(RemoteDatabaseTest, BodiesOverTheDownloadLimitAreDropped) {
  // Has to be set before the clients and the second database below are made from the settings.
  settings_.MaxDownloadBytes = 64;
  struct Case {
    const char* name;
    TRoute route;
    bool saved;
  };
  // Both ways of going over are covered: a size known from the reply's header, and a chunked body
  // whose size shows while it arrives. The client accepts a chunked body within the limit; the
  // refusal of a missing Content-Length tested above comes from GetUpdate, not from here.
  const Case cases[] = {
      {"announced, at the limit", TRoute(200, std::string(64, 'a')), true},
      {"announced, one byte over", TRoute(200, std::string(65, 'b')), false},
      {"announced, far over", TRoute(200, std::string(100000, 'c')), false},
      {"chunked, at the limit", TRoute(200, std::string(64, 'd'), TRoute::TKind::NoLength), true},
      {"chunked, one byte over", TRoute(200, std::string(65, 'e'), TRoute::TKind::NoLength), false},
      {"chunked, far over", TRoute(200, std::string(100000, 'f'), TRoute::TKind::NoLength), false},
  };
  const std::string file = Local("item.hex");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWholeFile(file, "good old image");
    server_->Route("/Pelto/DigIn/item.hex", c.route);
    THttpsClient client(settings_);
    // Calls the client directly, without the HEAD that GetUpdate makes first, so the limit has to
    // hold within the GET itself.
    const THttpsReply reply = client.GetToFile(server_->BaseUrl() + "Pelto/DigIn/item.hex", file,
                                               ImageTransferLimits(settings_, 0));
    EXPECT_EQ(reply.Success(), c.saved) << reply.Error;
    EXPECT_EQ(ReadWholeFile(file), c.saved ? c.route.Body : "good old image");
    if (!c.saved) {
      // The message is the same whether the size was announced or found out on the way.
      EXPECT_EQ(reply.Error, "the body is larger than the download limit of 64 bytes");
    }
    EXPECT_EQ(LocalFileCount(), 1);  // no temporary file left behind
  }
  // Through the database, the operation log says why.
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  db.SetSelvaronDevice(TSelvaronDevice::mdPelto);
  server_->Put("/Pelto/DigIn/PIC C001.02.003.hex", std::string(65, 'g'));
  EXPECT_FALSE(db.GetUpdate(PicRecord()));
  // There was no earlier copy this time, and a refused image must not leave a file under its final
  // name.
  EXPECT_FALSE(Exists("PIC C001.02.003.hex"));
  EXPECT_TRUE(diagnostics_.Contains(
      "PIC%20C001.02.003.hex failed: the body is larger than the download limit of 64 bytes"));
}

TEST_F(RemoteDatabaseTest, ATricklingServerIsGivenUp) {
  // A byte every 100 ms: never silent for the (shortened) stall time of 1 s, yet far below
  // the rate the rule asks for. Sent in full it would take 100 s.
  settings_.StallTimeoutSec = 1;
  TRoute trickle(200, std::string(1000, 't'), TRoute::TKind::Trickle);
  trickle.TrickleInterval = 100ms;
  server_->Route("/Pelto/DigIn/PIC C001.02.003.hex", trickle);
  WriteWholeFile(Local("PIC C001.02.003.hex"), "good old image");
  TUpdateFirwmareVersion db(docs_.Path(), settings_);
  db.SetSelvaronDevice(TSelvaronDevice::mdPelto);
  EXPECT_FALSE(db.GetUpdate(PicRecord()));
  EXPECT_EQ(ReadWholeFile(Local("PIC C001.02.003.hex")), "good old image");
  // The one file is the old image, so the partial download has been removed.
  EXPECT_EQ(LocalFileCount(), 1);
  EXPECT_TRUE(diagnostics_.Contains("too slow")) << testing::PrintToString(diagnostics_.Lines());
}

// What a slow transfer is tried on: an image (HEAD, then GET with its size's time) and the
// remote index (HEAD, then GET). Each keeps the good copy it would replace.
struct TSlowTransfer {
  const char* name;
  const char* path;  // on the server
  // The file in the model folder that a completed transfer would replace.
  const char* local;
  // Starts the transfer and returns the database's own result, which is false when the transfer
  // was ended early.
  std::function<bool(TUpdateFirwmareVersion&)> run;
};

// The image entry captures its record by copy, because the returned functions are called after
// this local variable is gone.
std::vector<TSlowTransfer> SlowTransfers() {
  TVersionInfo pic;
  pic.SetVersion("C001.02.003");
  pic.SetFilenamePrefix("PIC");
  return {
      {"image", "/Pelto/DigIn/PIC C001.02.003.hex", "PIC C001.02.003.hex",
       [pic](TUpdateFirwmareVersion& db) { return db.GetUpdate(pic); }},
      {"index", "/Pelto/DigIn/selvarondigin.mol", "remote.mol",
       [](TUpdateFirwmareVersion& db) { return db.CheckLatestSoftwareVersion(false); }},
  };
}

TEST_F(RemoteDatabaseTest, ATransferEndsWithinItsTimeLimit) {
  // A byte every 10 ms keeps above the (lowered) stall rate: only the time limit ends it.
  // Sent in full it would take 10 s.
  settings_.StallBytesPerSec = 1;
  settings_.IndexTimeoutMs = 300;
  settings_.ImageTimeoutMs = 300;
  // The time allowed for an image grows with its size: 1000 bytes at 1048576 per second come to
  // less than a millisecond, which keeps the limit at the 0.3 s looked for in the message.
  settings_.ImageMinBytesPerSec = 1 << 20;  // its 1000 bytes add nothing
  // The body is an index of 1000 bytes, over the minimum of 100, so the same route serves both
  // transfers and the index is not refused for its size.
  TRoute trickle(200, IndexOfSize(1000), TRoute::TKind::Trickle);
  trickle.TrickleInterval = 10ms;
  // With a local index present the check does not create the default one, which would otherwise
  // appear as a new file in the comparison of names.
  WriteWholeFile(db_->GetIndexFilename(), kRemoteIndex);
  for (const TSlowTransfer& t : SlowTransfers()) {
    SCOPED_TRACE(t.name);
    diagnostics_.Clear();
    server_->Route(t.path, trickle);
    WriteWholeFile(Local(t.local), "good old copy");
    // Taken after the old copy is written, so the set includes it and any difference comes from
    // the transfer.
    const std::set<std::string> before = LocalFileNames();
    TUpdateFirwmareVersion db(docs_.Path(), settings_);
    db.SetSelvaronDevice(TSelvaronDevice::mdPelto);
    EXPECT_FALSE(t.run(db));
    EXPECT_EQ(ReadWholeFile(Local(t.local)), "good old copy");
    EXPECT_EQ(LocalFileNames(), before);  // no temporary file left behind
    EXPECT_TRUE(diagnostics_.Contains("not complete within its time limit of 0.3 s"))
        << testing::PrintToString(diagnostics_.Lines());
  }
}

TEST_F(RemoteDatabaseTest, AStopRequestEndsATransferAtOnce) {
  // Nothing else would end these soon: a byte every 100 ms, no stall rule, 20 s allowed.
  settings_.StallBytesPerSec = 1;
  settings_.IndexTimeoutMs = 20000;
  settings_.ImageTimeoutMs = 20000;
  TRoute trickle(200, IndexOfSize(1000), TRoute::TKind::Trickle);
  WriteWholeFile(db_->GetIndexFilename(), kRemoteIndex);
  for (const TSlowTransfer& t : SlowTransfers()) {
    // The stop comes once the GET is under way: the temporary file is there by then.
    for (const bool fromTheStart : {false, true}) {
      SCOPED_TRACE(std::string(t.name) + (fromTheStart ? ", from the start" : ", during its GET"));
      diagnostics_.Clear();
      server_->Route(t.path, trickle);
      WriteWholeFile(Local(t.local), "good old copy");
      const std::set<std::string> before = LocalFileNames();
      // The server's list keeps growing over the passes, so the requests of this pass are counted
      // from here.
      const std::size_t requestsBefore = server_->Requests().size();
      // Both transfers send a HEAD and then a GET, so two more requests mean that the GET has
      // reached the server. From the start, the first time the question is asked already gets a
      // yes.
      settings_.StopRequested = [&] {
        return fromTheStart || server_->Requests().size() >= requestsBefore + 2;
      };
      TUpdateFirwmareVersion db(docs_.Path(), settings_);
      db.SetSelvaronDevice(TSelvaronDevice::mdPelto);
      EXPECT_FALSE(t.run(db));
      EXPECT_EQ(ReadWholeFile(Local(t.local)), "good old copy");
      EXPECT_EQ(LocalFileNames(), before);  // no temporary file left behind
      EXPECT_TRUE(diagnostics_.Contains("stopped on the operator's request"))
          << testing::PrintToString(diagnostics_.Lines());
    }
  }
  // The function holds references to variables of the finished loop, so it is removed before
  // anything could call it again.
  settings_.StopRequested = {};
}

TEST_F(RemoteDatabaseTest, AnIndexOverTheCapIsNotDownloaded) {
  // A real index has about 1 KiB; the cap is 64 KiB. A padded one would cost time at every
  // start once a sync had made it the local index.
  struct Case {
    const char* name;
    std::string index;
    bool accepted;
  };
  // 64 KiB are 65536 bytes, and exactly that many are still accepted. The junk lines follow a
  // valid index, so it is the size and not the content that gets the third case refused.
  const Case cases[] = {
      {"at the cap", IndexOfSize(65536), true},
      {"one byte over", IndexOfSize(65537), false},
      {"1 MB of junk lines", test::PaddedIndex(kRemoteIndex, 1000000), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    diagnostics_.Clear();
    // The accepted first case leaves its copy behind, which would spoil the check that a refused
    // index saves nothing. Removing a file that is not there is no error.
    fs::remove(Local("remote.mol"));
    server_->Put("/Pelto/DigIn/selvarondigin.mol", c.index);
    const std::size_t requestsBefore = server_->Requests().size();
    EXPECT_EQ(db_->CheckLatestSoftwareVersion(false), c.accepted);
    // The same database is used in every pass, so the flag set by the accepted index must go back
    // to false on the next refusal.
    EXPECT_EQ(db_->RemoteDatabaseAvailable(), c.accepted);
    EXPECT_EQ(Exists("remote.mol"), c.accepted);
    if (!c.accepted) {
      // Refused at its announced size: not even fetched, and the local index stays.
      EXPECT_EQ(server_->Requests().size(), requestsBefore + 1);
      EXPECT_TRUE(diagnostics_.Contains("more than the 65536 an index may have"))
          << testing::PrintToString(diagnostics_.Lines());
    }
  }
  // A body that grows past the cap, where the reply announced less, is dropped too.
  THttpsClient client(settings_);
  // Sent without a length, so nothing can be refused in advance and the client has to count the
  // bytes as they arrive. The body is one byte over the cap.
  server_->Route("/Pelto/DigIn/selvarondigin.mol",
                 TRoute(200, IndexOfSize(65537), TRoute::TKind::NoLength));
  const THttpsReply reply = client.GetToFile(server_->BaseUrl() + "Pelto/DigIn/selvarondigin.mol",
                                             Local("remote.mol"), IndexTransferLimits(settings_));
  EXPECT_FALSE(reply.Success());
  EXPECT_EQ(reply.Error, "the body is larger than the download limit of 65536 bytes");
}

TEST_F(RemoteDatabaseTest, UntrustedCertificatesAreRefused) {
  // Made for another host name than the address the server is reached at. Its case trusts this
  // very certificate, which leaves the name as the reason to refuse it.
  const test::TCertificate otherHost =
      test::MakeCertificate(docs_.Path(), "other", "other.example");
  const test::TCertificate untrusted = test::MakeCertificate(docs_.Path(), "untrusted");
  struct Case {
    const char* name;
    // A reference, so the certificates have to outlive the table; all of them are declared before
    // it or belong to the fixture.
    const test::TCertificate& served;
    std::string trusted;
  };
  const Case cases[] = {{"not in the bundle", untrusted, cert_.CertFile},
                        {"for another host", otherHost, otherHost.CertFile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a server of its own, because the certificate is given when the server is
    // made. The fixture's server is not asked.
    test::TTestServer server(c.served);
    server.Put("/DigIn/selvarondigin.mol", kRemoteIndex);
    TDatabaseSettings settings = settings_;
    settings.UpdateServerAddress = server.BaseUrl();
    settings.CaBundle = c.trusted;
    test::TTempFolder docs;
    TUpdateFirwmareVersion db(docs.Path(), settings);
    EXPECT_FALSE(db.CheckLatestSoftwareVersion(false));
    EXPECT_FALSE(db.RemoteDatabaseAvailable());
    EXPECT_EQ(db.WebProgrammerSoftwareVersion(), -1);
    EXPECT_FALSE(fs::exists(db.LocalDatabasePath() + "remote.mol"));
    // The connection fails during the TLS handshake, before any HTTP request is sent, so the
    // server has nothing to record.
    EXPECT_TRUE(server.Requests().empty());
  }
  EXPECT_TRUE(diagnostics_.Contains("certificate"));
}

TEST_F(RemoteDatabaseTest, NamesFromTheRemoteIndexStayInTheModelFolder) {
  // The version's suffix is the only part of a name that keeps a '/'.
  std::string index = kRemoteIndex;
  // The 11 characters of the version are replaced by themselves and "/../", which gives the name
  // "PIC C001.02.003/../.hex".
  index.replace(index.find("C001.02.003"), 11, "C001.02.003/../");
  server_->Put("/Pelto/DigIn/selvarondigin.mol", index);
  // The file is served both as written and with a shorter path, so the sync cannot fail merely
  // because the server lacks it; the name has to be refused by the client side.
  server_->Put("/Pelto/DigIn/PIC C001.02.003/.hex", "escaped");
  server_->Put("/Pelto/DigIn/PIC C001.02.003/../.hex", "escaped");
  EXPECT_FALSE(db_->CheckLatestSoftwareVersion(true));
  // The record keeps the name as it was read. The refusal comes when the image is to be fetched,
  // not when the index is parsed.
  EXPECT_EQ(db_->WebPicUpdateInfo().FullFilename(), "PIC C001.02.003/../.hex");
  // Not even a HEAD goes out for the image. The search also matches the PWMDACPIC image, so it
  // shows as well that the sync did not go on to that one.
  for (const std::string& request : server_->Requests())
    EXPECT_EQ(request.find("PIC"), std::string::npos) << request;
  EXPECT_FALSE(fs::exists(docs_.Path() + "Pelto/.hex"));
  EXPECT_TRUE(diagnostics_.Contains("not a plain file name"));
}

// With a trusted key a sync fetches every signature with its file and takes the database only
// when all of them are good: one refused image keeps the local index as it was and says why.
TEST_F(RemoteDatabaseTest, SyncWithSignaturesTakesTheDatabaseOnlyWhenEveryFileIsSigned) {
  const sample::TSigningKey key = sample::SigningKeyFromSeed("maker");
  settings_.TrustedKeys = {sample::PublicKeyOf(key)};
  db_ = std::make_unique<TUpdateFirwmareVersion>(docs_.Path(), settings_, &events_);
  db_->SetSelvaronDevice(TSelvaronDevice::mdPelto);
  ServeFullDatabase();
  const auto serveSigned = [&](const std::string& name, const std::string& body,
                               const std::string& as) {
    server_->Put("/Pelto/DigIn/" + name + kSignatureSuffix,
                 sample::SignatureText(key, body, sample::DefaultTrustedComment(as, 1798761600)));
  };
  serveSigned(kIndexFileName, kRemoteIndex, kIndexFileName);
  for (std::size_t i = 0; i < std::size(kImages); ++i)
    serveSigned(kImages[i], ServedImage(i), kImages[i]);
  serveSigned(kHelpFileName, kHelpPdf, kHelpFileName);
  // The DSP image's signature is the XMOS image's.
  serveSigned(kImages[1], ServedImage(2), kImages[2]);

  EXPECT_FALSE(db_->CheckLatestSoftwareVersion(true));
  EXPECT_EQ(
      db_->SignatureRefusal(),
      std::string("\"") + kImages[1] + "\": a bad signature (the file was changed after signing)");
  // The remote index did not become the local one.
  EXPECT_EQ(ReadWholeFile(Local(kIndexFileName)).find("D001.00.001"), std::string::npos);
  // The refused image was not saved: the body whose signature failed never took its name.
  EXPECT_FALSE(Exists(kImages[1]));

  serveSigned(kImages[1], ServedImage(1), kImages[1]);
  EXPECT_TRUE(db_->CheckLatestSoftwareVersion(true)) << db_->SignatureRefusal();
  EXPECT_EQ(db_->SignatureRefusal(), "");
  EXPECT_EQ(db_->RemoteIndexKeyId(), KeyIdText(key.KeyId));
  for (const char* image : kImages) EXPECT_TRUE(db_->LocalSignature(image).Good()) << image;
  EXPECT_TRUE(db_->LocalSignature(kHelpFileName).Good());
  // A signature is no download of its own to show.
  for (const auto& [name, bytes] : events_.last_)
    EXPECT_FALSE(name.ends_with(kSignatureSuffix)) << name;
  for (const std::string& name : events_.ended_)
    EXPECT_FALSE(name.ends_with(kSignatureSuffix)) << name;
}

}  // namespace
}  // namespace digin
