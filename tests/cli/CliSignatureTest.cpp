// With a trusted key, an image reaches the module only with a good signature by it: each fault
// is refused with its file and reason, exit code "signature-refused", and not one command
// that changes the module (the simulated module's command log). A remote index changed after
// signing or older than one accepted is refused too, and an import without a good signature
// leaves the local database as it was.
#include "../database/TestServer.h"
#include "../ui/UpdateRunFixture.h"
#include "CliFixture.h"
#include "SampleSigning.h"

namespace digin::test {
namespace {

namespace fs = std::filesystem;

class CliSignatureTest : public CliTest {
 protected:
  CliSignatureTest() { Files.Write("maker.pub", sample::PublicKeyFileText(FMaker)); }

  // Signs `file` of the database folder as `name` (its own by default).
  void Sign(const std::string& file, const sample::TSigningKey& key, std::string name = "",
            long long timestamp = 1798761600) const {
    const fs::path path = DatabaseFolder() / file;
    WriteWholeFile(path.string() + kSignatureSuffix,
                   sample::SignatureText(
                       key, ReadWholeFile(path),
                       sample::DefaultTrustedComment(name.empty() ? file : name, timestamp)));
  }
  static std::string ImageFile(const TOffer& offer, const TImageSection& section) {
    return std::string(section.Prefix) + " " + offer.*section.Version + ".hex";
  }
  std::vector<std::string> Trusted(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--trusted-key", Files.File("maker.pub")});
    return args;
  }

  const sample::TSigningKey FMaker = sample::SigningKeyFromSeed("maker");
  const sample::TSigningKey FStranger = sample::SigningKeyFromSeed("stranger");
};

TEST_F(CliSignatureTest, OnlyImagesWithAGoodSignatureByATrustedKeyReachTheModule) {
  const TOffer offer = NewOffer();  // every version newer: the window chooses all five
  const std::string controller = ImageFile(offer, kOfferSections[0]);
  const std::string dsp = ImageFile(offer, kOfferSections[1]);
  const std::string xmos = ImageFile(offer, kOfferSections[2]);
  const std::string pwmdacDsp = ImageFile(offer, kOfferSections[4]);
  struct TCase {
    const char* Name;
    // What is done to the fully signed database before the update.
    std::function<void()> Change;
    std::string Reason;  // the log line's reason; empty: the update succeeds
  };
  const TCase cases[] = {
      {"fully signed", [] {}, ""},
      {"an image changed after signing",
       [&] {
         WriteWholeFile(DatabaseFolder() / dsp, HexText({{0x10000, Pattern(96, 0x99)}}));
       },
       "The DSP firmware cannot be used: signature refused: \"" + dsp +
           "\": a bad signature (the file was changed after signing)"},
      {"an image without a signature",
       [&] { fs::remove(DatabaseFolder() / (xmos + kSignatureSuffix)); },
       "The XMOS firmware cannot be used: signature refused: \"" + xmos + "\": no signature"},
      {"signed by a key that is not trusted", [&] { Sign(pwmdacDsp, FStranger); },
       "The PWMDAC DSP firmware cannot be used: signature refused: \"" + pwmdacDsp +
           "\": signed by a key that is not trusted (key ID " + KeyIdText(FStranger.KeyId) + ")"},
      {"a signed older image renamed as the newer one",
       [&] {
         // The older image with its own good signature, put under the newer one's name.
         const std::string older = "DIGIN PIC C001.00.000.hex";
         WriteWholeFile(DatabaseFolder() / older, HexText(ImageRuns('C')));
         Sign(older, FMaker);
         fs::copy_file(DatabaseFolder() / older, DatabaseFolder() / controller,
                       fs::copy_options::overwrite_existing);
         fs::copy_file(DatabaseFolder() / (older + kSignatureSuffix),
                       DatabaseFolder() / (controller + kSignatureSuffix),
                       fs::copy_options::overwrite_existing);
       },
       "The controller firmware cannot be used: signature refused: \"" + controller +
           "\": a signature for another file (\"DIGIN PIC C001.00.000.hex\")"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteDatabase(offer);
    for (const TImageSection& section : kOfferSections) Sign(ImageFile(offer, section), FMaker);
    c.Change();
    const std::string log = Files.File("commands.log");
    fs::remove(log);
    const TChildRun run =
        Cli(Trusted({"--json", "update", "--no-backup"}), {"--instant", "--command-log", log});
    const TJson json = Parsed(run);
    if (c.Reason.empty()) {
      EXPECT_EQ(run.Exit, 0) << run.Err;
      EXPECT_FALSE(ChangingCommands(log).empty());  // the control: the log sees the writes
      EXPECT_NE(run.Err.find("The DSP firmware is signed by key " + KeyIdText(FMaker.KeyId)),
                std::string::npos)
          << run.Err;
      continue;
    }
    EXPECT_EQ(run.Exit, 18) << run.Err;
    EXPECT_EQ(json["exit"], "signature-refused");
    EXPECT_EQ(json["failure"]["text"], "firmware signature refused");
    EXPECT_NE(run.Err.find(c.Reason), std::string::npos) << run.Err;
    EXPECT_EQ(ChangingCommands(log), std::vector<std::string>{});
  }
}

TEST_F(CliSignatureTest, StatusAndHistoryNameTheKeyOrSayUnsigned) {
  const TOffer offer = NewOffer();
  WriteDatabase(offer);
  for (const TImageSection& section : kOfferSections) Sign(ImageFile(offer, section), FMaker);
  fs::remove(DatabaseFolder() / (ImageFile(offer, kOfferSections[2]) + kSignatureSuffix));

  TJson status = Parsed(Cli(Trusted({"--json", "status"}), {"--instant"}));
  EXPECT_EQ(status["database"]["signatures"], "required");
  const TJson& rows = status["update"]["processors"];
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0]["signature"]["state"], "good");
  EXPECT_EQ(rows[0]["signature"]["key_id"], KeyIdText(FMaker.KeyId));
  EXPECT_EQ(rows[2]["signature"]["state"], "no-signature");

  // Unsigned: said in status and in the history of a run, never silently.
  const TChildRun plain = Cli({"status"}, {"--instant"});
  EXPECT_NE(plain.Out.find("unsigned (no trusted key)"), std::string::npos) << plain.Out;
  status = Parsed(Cli({"--json", "status"}, {"--instant"}));
  EXPECT_EQ(status["database"]["signatures"], "unsigned");
  EXPECT_EQ(status["update"]["processors"][0]["signature"]["state"], "unsigned");

  Sign(ImageFile(offer, kOfferSections[2]), FMaker);
  ASSERT_EQ(Cli(Trusted({"update", "--no-backup"}), {"--instant"}).Exit, 0);
  std::ifstream history(Data.File("Selvaron/history.jsonl"));
  std::string line;
  ASSERT_TRUE(std::getline(history, line));
  const TJson record = TJson::parse(line);
  EXPECT_EQ(record["signatures"], "checked");
  int updated = 0;
  for (const TJson& p : record["processors"]) {
    if (p["state"] != "updated") continue;
    ++updated;
    EXPECT_EQ(p["key_id"], KeyIdText(FMaker.KeyId)) << p;
  }
  EXPECT_GT(updated, 0);
}

TEST_F(CliSignatureTest, DoctorListsTheTrustedKeysAndChecksEveryLocalImage) {
  const TOffer offer = NewOffer();
  WriteDatabase(offer);
  for (const TImageSection& section : kOfferSections) Sign(ImageFile(offer, section), FMaker);
  const std::string dsp = ImageFile(offer, kOfferSections[1]);
  Sign(dsp, FStranger);
  const auto finding = [](const TJson& result, const std::string& check, const std::string& text) {
    for (const TJson& f : result["findings"])
      if (f["check"] == check && f["text"].get<std::string>().find(text) != std::string::npos)
        return f["status"].get<std::string>();
    return std::string("none");
  };

  TChildRun run = Cli(Trusted({"--json", "--force-local", "doctor"}), {"--instant"});
  TJson result = Parsed(run);
  EXPECT_EQ(run.Exit, 16) << run.Out;
  EXPECT_EQ(finding(result, "trusted keys", "key ID " + KeyIdText(FMaker.KeyId) + " from "), "ok")
      << result;
  EXPECT_EQ(finding(result, "local database",
                    "signature refused: \"" + dsp + "\": signed by a key that is not trusted"),
            "problem")
      << result;
  EXPECT_EQ(finding(result, "local database", "4 of 5 images carry a good signature"), "ok")
      << result;

  result = Parsed(Cli({"--json", "--force-local", "doctor"}, {"--instant"}));
  EXPECT_EQ(finding(result, "trusted keys", "none: the firmware database is unsigned"), "note")
      << result;
  EXPECT_EQ(finding(result, "local database", "signature refused"), "none") << result;
}

TEST_F(CliSignatureTest, ImportTakesTheSignatureAlongAndRefusesWithoutAGoodOne) {
  WriteDatabase(TOffer{});
  const std::string index = ReadWholeFile(DatabaseFolder() / kIndexFileName);
  const std::string name = "DIGIN DSP D003.00.000.hex";
  const std::string file = WriteHex(name, ImageRuns('D'));
  const auto signFile = [&](const sample::TSigningKey& key, const std::string& as) {
    Files.Write(name + kSignatureSuffix,
                sample::SignatureText(key, ReadWholeFile(file), "file:" + as));
  };
  const auto import = [&] { return Cli(Trusted({"--json", "import", file}), {"--instant"}); };

  TChildRun run = import();
  EXPECT_EQ(run.Exit, 18) << run.Err;
  EXPECT_NE(run.Err.find("\"" + name + "\": no signature"), std::string::npos) << run.Err;
  signFile(FMaker, "DIGIN DSP D001.00.000.hex");
  run = import();
  EXPECT_EQ(run.Exit, 18) << run.Err;
  EXPECT_NE(run.Err.find("a signature for another file"), std::string::npos) << run.Err;
  // Nothing of a refused import in the local database.
  EXPECT_EQ(ReadWholeFile(DatabaseFolder() / kIndexFileName), index);
  EXPECT_FALSE(fs::exists(DatabaseFolder() / name));

  signFile(FMaker, name);
  run = import();
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(ReadWholeFile(DatabaseFolder() / (name + kSignatureSuffix)),
            ReadWholeFile(file + kSignatureSuffix));
}

// The update server's index: changed after signing, or an older one replayed after a newer
// was accepted. Either is refused before anything is saved, and the tool works as offline.
class CliSignedServerTest : public CliSignatureTest {
 protected:
  CliSignedServerTest()
      : FCertificate(MakeCertificate(FFolder.Path(), "server")), FServer(FCertificate) {}

  void Serve(const std::string& index, const std::string& signedIndex, long long timestamp) {
    FServer.Put("/Rundamer/DigIn/selvarondigin.mol", index);
    FServer.Put("/Rundamer/DigIn/selvarondigin.mol.minisig",
                sample::SignatureText(FMaker, signedIndex,
                                      sample::DefaultTrustedComment(kIndexFileName, timestamp)));
  }
  TChildRun Run(const std::vector<std::string>& verb, const std::string& log = "") {
    std::vector<std::string> args = Simulated();
    *(std::find(args.begin(), args.end(), "--server") + 1) = FServer.BaseUrl();
    args.insert(args.end(), {"--ca-bundle", FCertificate.CertFile});
    for (const std::string& arg : Trusted(verb)) args.push_back(arg);
    args.insert(args.end(), {"--", "--instant"});
    if (!log.empty()) args.insert(args.end(), {"--command-log", log});
    return RunChild(args);
  }

  TTempFolder FFolder;
  TCertificate FCertificate;
  TTestServer FServer;
};

TEST_F(CliSignedServerTest, ARemoteIndexChangedAfterSigningOrOlderIsRefused) {
  const TOffer offer = NewOffer();
  const std::string index = IndexText(offer);
  const std::string log = Files.File("commands.log");

  // Changed after signing (one version raised): update and sync refuse it, the module is
  // not touched.
  std::string changed = index;
  changed.replace(changed.find("D002.01.000"), 11, "D009.99.000");
  Serve(changed, index, 1798761600);
  TChildRun run = Run({"--json", "update", "--no-backup"}, log);
  EXPECT_EQ(run.Exit, 18) << run.Err;
  EXPECT_EQ(Parsed(run)["exit"], "signature-refused");
  EXPECT_NE(run.Err.find("\"selvarondigin.mol\": a bad signature (the file was changed after "
                         "signing)"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(ChangingCommands(log), std::vector<std::string>{});
  run = Run({"sync"});
  EXPECT_EQ(run.Exit, 18) << run.Err;
  EXPECT_FALSE(fs::exists(DatabaseFolder() / "remote.mol"));
  EXPECT_EQ(ReadWholeFile(DatabaseFolder() / kIndexFileName).find("D009"), std::string::npos);

  // A good index is accepted and its date kept; an older one after it is refused with both.
  Serve(index, index, 1798761600);  // 2027-01-01
  EXPECT_EQ(Parsed(Run({"--json", "status"}))["database"]["signature_refused"], nullptr);
  Serve(index, index, 1767225600);  // 2026-01-01
  run = Run({"--json", "status"});
  EXPECT_EQ(run.Exit, 18) << run.Err;
  EXPECT_NE(run.Err.find("\"selvarondigin.mol\": an index older than one already accepted "
                         "(signed 2026-01-01 00:00:00 UTC, accepted before: signed 2027-01-01 "
                         "00:00:00 UTC)"),
            std::string::npos)
      << run.Err;
  // Refused before it was saved: the last index that passed stays for the offline days.
  EXPECT_EQ(ReadWholeFile(DatabaseFolder() / "remote.mol"), index);
  // The service person's reset: the kept date removed, the older index is taken.
  fs::remove(Data.Path() / "Selvaron" / "Rundamer" / kAcceptedIndexStampFile);
  EXPECT_EQ(Run({"status"}).Exit, 0);
}

// An image the server sends whole but changed after signing is refused as a signature, not
// taken for a failed download: exit code 18 with the file and the fault, nothing saved and
// nothing sent to the module.
TEST_F(CliSignedServerTest, AnImageDownloadedWithABadSignatureIsRefusedAsSigned) {
  const TOffer offer = NewOffer();
  const std::string index = IndexText(offer);
  Serve(index, index, 1798761600);
  const std::string folder = "/Rundamer/DigIn/";
  const std::string dsp = ImageFile(offer, kOfferSections[1]);
  for (const TImageSection& section : kOfferSections) {
    const std::string file = ImageFile(offer, section);
    const std::string image = HexText(ImageRuns((offer.*section.Version)[0]));
    FServer.Put(
        folder + file + kSignatureSuffix,
        sample::SignatureText(FMaker, image, sample::DefaultTrustedComment(file, 1798761600)));
    FServer.Put(folder + file, file == dsp ? HexText({{0x10000, Pattern(96, 0x99)}}) : image);
  }
  const std::string log = Files.File("commands.log");
  const TChildRun run = Run({"--json", "update", "--no-backup"}, log);
  const TJson json = Parsed(run);
  EXPECT_EQ(run.Exit, 18) << run.Err;
  EXPECT_EQ(json["exit"], "signature-refused");
  EXPECT_EQ(json["failure"]["text"], "firmware signature refused");
  EXPECT_EQ(json["outcome"]["failure"]["processor"], "dsp") << json["outcome"];
  EXPECT_NE(json["outcome"]["failure"]["detail"]["reason"].get<std::string>().find(
                "\"" + dsp + "\": a bad signature (the file was changed after signing)"),
            std::string::npos)
      << json["outcome"];
  EXPECT_EQ(ChangingCommands(log), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(DatabaseFolder() / dsp));
  EXPECT_TRUE(fs::exists(DatabaseFolder() / ImageFile(offer, kOfferSections[2])));  // the control
}

}  // namespace
}  // namespace digin::test
