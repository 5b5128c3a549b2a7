// The options every program shares: which modules, the update server, the data folder and the
// timing; everything else is left for the program in its order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SampleSigning.h"
#include "app/ProgrammerOptions.h"
#include "support/TempDir.h"

namespace digin {
namespace {

using TArgs = std::vector<std::string>;

// One parse's verdict, options and error text travel together, so a test can check whichever it
// needs from a single call and print the error when the verdict surprises it.
struct TParsed {
  bool Ok;
  TAppOptions Options;
  std::string Error;
};

TParsed Parse(const TArgs& args) {
  TParsed parsed;
  // The parser fills both members by reference and returns the verdict. Each call starts from
  // fresh options, so nothing set by one case can leak into the next.
  parsed.Ok = ParseAppOptions(args, parsed.Options, parsed.Error);
  return parsed;
}

TEST(AppOptions, WordsAndDevices) {
  // Each row gives a command line, the device source and model it must select, and the words that
  // must be left over in their original order.
  struct TCase {
    TArgs Args;
    TDeviceSource Device;
    TSimulatedModel Model;
    TArgs Words;
  };
  // The model column stays Rundamer in hardware and socket rows because nothing there changes the
  // default. Only the form with "=" names a model: in {"--simulate", "super"} the second argument
  // is not taken as a value, so it stays a word and the model remains Rundamer.
  const TCase cases[] = {
      {{}, TDeviceSource::Hardware, TSimulatedModel::Rundamer, {}},
      {{"USEMSEC", "DELAY", "20"},
       TDeviceSource::Hardware,
       TSimulatedModel::Rundamer,
       {"USEMSEC", "DELAY", "20"}},
      {{"--simulate", "super"}, TDeviceSource::Simulated, TSimulatedModel::Rundamer, {"super"}},
      {{"--simulate=pelto"}, TDeviceSource::Simulated, TSimulatedModel::Pelto, {}},
      {{"--simulate=rundamer", "--quick-waits"},
       TDeviceSource::Simulated,
       TSimulatedModel::Rundamer,
       {}},
      {{"--device-socket", "/tmp/d.sock", "x"},
       TDeviceSource::Socket,
       TSimulatedModel::Rundamer,
       {"x"}},
      {{"--device-socket=/tmp/d.sock"}, TDeviceSource::Socket, TSimulatedModel::Rundamer, {}},
      // The socket's modules are programs (digin-sim): the quick waits are theirs too.
      {{"--device-socket", "/tmp/d.sock", "--quick-waits"},
       TDeviceSource::Socket,
       TSimulatedModel::Rundamer,
       {}},
      // Qt's own options have one dash; they are left for Qt, which takes them.
      {{"-platform", "offscreen", "DELAY", "3"},
       TDeviceSource::Hardware,
       TSimulatedModel::Rundamer,
       {"-platform", "offscreen", "DELAY", "3"}},
      // After "--" everything is a word.
      {{"--", "--simulate", "-h"},
       TDeviceSource::Hardware,
       TSimulatedModel::Rundamer,
       {"--simulate", "-h"}},
  };
  for (const TCase& c : cases) {
    const TParsed parsed = Parse(c.Args);
    // A refused line ends the whole test here, since comparing its options would only add
    // misleading failures.
    ASSERT_TRUE(parsed.Ok) << parsed.Error;
    EXPECT_EQ(parsed.Options.Device, c.Device);
    EXPECT_EQ(parsed.Options.SimulatedModel, c.Model);
    EXPECT_EQ(parsed.Options.Words, c.Words);
    EXPECT_FALSE(parsed.Options.Help);
  }
  // The path has no column in the table, so the "=" form is parsed once more to check that the
  // text after the sign arrives whole.
  EXPECT_EQ(Parse({"--device-socket=/tmp/d.sock"}).Options.SocketPath, "/tmp/d.sock");
  EXPECT_TRUE(Parse({"--help"}).Options.Help);
  EXPECT_TRUE(Parse({"-h"}).Options.Help);
}

TEST(AppOptions, RefusedWithTheReason) {
  // Reason is a fragment of the expected message, so wording around it may change freely. Some
  // rows depend on the system: 200 characters exceed the 108 bytes Linux gives a Unix socket path,
  // and /dev/null exists but is no folder, so a folder cannot be made there even by root.
  const struct {
    TArgs Args;
    const char* Reason;
  } cases[] = {
      {{"--simulate=teapot"}, "--simulate: pelto or rundamer, not teapot"},
      {{"--simulate", "--device-socket", "/tmp/d.sock"}, "exclude each other"},
      {{"--device-socket"}, "--device-socket: 1 required PATH missing"},
      {{"--device-socket="}, "--device-socket: 1 required PATH missing"},
      {{"--device-socket", std::string(200, 'x')}, "--device-socket:"},
      // A real module must get the pauses it needs while it erases and restarts.
      {{"--quick-waits"}, "for the simulated module only"},
      // The tool trusts what the server sends only over checked TLS.
      {{"--server", "http://example.org/"}, "--server: an https:// address"},
      {{"--server", "https://"}, "--server: an https:// address"},
      {{"--ca-bundle", "/no/such/file.pem"}, "File does not exist: /no/such/file.pem"},
      {{"--data-dir"}, "--data-dir: 1 required DIR missing"},
      {{"--data-dir", "/dev/null"}, "--data-dir: cannot make the folder /dev/null"},
      {{"--simulte"}, "The following argument was not expected: --simulte"},
  };
  for (const auto& c : cases) {
    const TParsed parsed = Parse(c.Args);
    // The first argument identifies the failing row, so every row needs at least one; front() on
    // an empty list is undefined.
    EXPECT_FALSE(parsed.Ok) << c.Args.front();
    EXPECT_NE(parsed.Error.find(c.Reason), std::string::npos) << parsed.Error;
  }
}

TEST(AppOptions, ServerBundleFolderAndTiming) {
  test::TTempDir dir;
  // The file has to exist, because a missing bundle is refused while parsing. A lone header line
  // is enough, as no certificate is loaded in this test.
  const std::string bundle = dir.File("ca.pem");
  { std::ofstream(bundle) << "-----BEGIN CERTIFICATE-----\n"; }
  // The quick waits are accepted here only because --simulate stands beside them; alone they would
  // be refused.
  const TParsed parsed = Parse({"--server", "https://127.0.0.1:8443", "--ca-bundle", bundle,
                                "--data-dir", dir.Path().string(), "--simulate", "--quick-waits"});
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  const TDatabaseSettings settings = DatabaseSettingsFor(parsed.Options);
  // The address was given without a final slash and must come back with one.
  EXPECT_EQ(settings.UpdateServerAddress, "https://127.0.0.1:8443/");
  EXPECT_EQ(settings.CaBundle, bundle);
  EXPECT_EQ(parsed.Options.DataFolder, dir.Path().string());
  // One field stands for the whole profile: it shows which profile was chosen without listing
  // every wait.
  EXPECT_EQ(TimingFor(parsed.Options).CollectDataMsec, TTimingProfile::Quick().CollectDataMsec);

  // Without options the build's settings and the product's waits hold.
  const TParsed plain = Parse({});
  EXPECT_EQ(DatabaseSettingsFor(plain.Options).UpdateServerAddress,
            DefaultDatabaseSettings().UpdateServerAddress);
  EXPECT_EQ(TimingFor(plain.Options).CollectDataMsec, TTimingProfile{}.CollectDataMsec);
}

TEST(AppOptions, AMissingDataFolderIsMade) {
  test::TTempDir dir;
  // Two levels are missing, so the parent has to be made along with the folder itself.
  const std::filesystem::path folder = dir.Path() / "new" / "data";
  const TParsed parsed = Parse({"--data-dir", folder.string()});
  EXPECT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  // A refused command line makes nothing.
  const std::filesystem::path refused = dir.Path() / "refused";
  // The folder is acceptable by itself; the quick waits without a simulated module cause the
  // refusal. The check of options against each other must therefore come before the folder is
  // made.
  EXPECT_FALSE(Parse({"--data-dir", refused.string(), "--quick-waits"}).Ok);
  EXPECT_FALSE(std::filesystem::exists(refused));
}

}  // namespace
// This test stands outside the unnamed namespace but in the same file, so Parse and TArgs are
// still visible to it.
TEST(AppOptions, TheBackupBeforeAnUpdateIsOffUnlessAsked) {
  EXPECT_FALSE(BackupSettingsFor(Parse({}).Options).Enabled);
  const TParsed parsed = Parse({"--backup", "super"});
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_TRUE(BackupSettingsFor(parsed.Options).Enabled);
  // The backup option takes no value: the word after it must reach the program untouched.
  EXPECT_EQ(parsed.Options.Words, TArgs{"super"});
}

// Each --trusted-key takes one file, so the window's words after it stay words; the keys
// are loaded once the options are checked, each once.
TEST(AppOptions, TrustedKeysAreLoadedFromEachFile) {
  test::TTempDir dir;
  const std::string first =
      dir.Write("a.pub", sample::PublicKeyFileText(sample::SigningKeyFromSeed("a")));
  const std::string second =
      dir.Write("b.pub", sample::PublicKeyFileText(sample::SigningKeyFromSeed("b")));
  const TParsed parsed = Parse(
      {"--trusted-key", first, "--trusted-key", second, "--trusted-key", first, "DELAY", "0"});
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_EQ(parsed.Options.Words, (TArgs{"DELAY", "0"}));
  EXPECT_GE(parsed.Options.TrustedKeys.size(), 2u);  // the build's and the folders' may add
  EXPECT_TRUE(DatabaseSettingsFor(parsed.Options).SignaturesRequired());

  const TParsed broken = Parse({"--trusted-key", dir.Write("c.pub", "no key\n")});
  EXPECT_FALSE(broken.Ok);
  EXPECT_NE(broken.Error.find("c.pub: not a minisign public key"), std::string::npos)
      << broken.Error;
}

}  // namespace digin
