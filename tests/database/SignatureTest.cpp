// Signatures of database files: every fault a check must name, the trusted keys, and both
// directions against the real minisign program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SampleSigning.h"
#include "database/Signature.h"
#include "database/TrustedKeys.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace digin {
namespace {

namespace fs = std::filesystem;
using sample::DefaultTrustedComment;
using sample::SignatureText;
using sample::SigningKeyFromSeed;

// Two whole Intel HEX records, each with a valid checksum. The signature covers the exact bytes,
// so appending even a valid record or a single newline has to break it.
const std::string kData = ":020000040001F9\n:00000001FF\n";
// A signature is bound to this name through the "file:" field of its trusted comment, so the name
// that is checked and the name that is signed must agree in full.
const std::string kName = "DIGIN DSP D001.02.000.hex";

// Counts lines from 0. In a signature file these are the untrusted comment (0), the signature (1),
// the trusted comment (2) and the global signature (3). The new line is passed without its
// newline, and the text must end with one, because the loop finds each line by it. An index past
// the last line changes nothing.
std::string ReplaceLine(const std::string& text, int index, const std::string& line) {
  std::string out;
  std::size_t start = 0;
  for (int i = 0; start < text.size(); ++i) {
    const std::size_t end = text.find('\n', start);
    out += (i == index ? line : text.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  return out;
}

// The second line without its newline, which is the base64 text that starts with the algorithm.
std::string SignatureLine(const std::string& text) {
  const std::size_t start = text.find('\n') + 1;
  return text.substr(start, text.find('\n', start) - start);
}

TEST(SignatureTest, EveryFaultIsNamedWithTheFile) {
  const sample::TSigningKey maker = SigningKeyFromSeed("maker");
  const sample::TSigningKey stranger = SigningKeyFromSeed("stranger");
  // Holds the maker's key alone; the stranger's signatures are valid in themselves and fail for
  // want of trust.
  const std::vector<TPublicKey> trusted{sample::PublicKeyOf(maker)};
  const std::string good = SignatureText(maker, kData, DefaultTrustedComment(kName, 1700000000));
  struct TCase {
    const char* What;
    std::string Data;
    // No value means that there is no signature at all, which is a different fault from a text
    // that cannot be read as one, such as "hello".
    std::optional<std::string> Signature;
    TSignatureFault Fault;
    const char* Reason;  // a part of the reason after the quoted file name
  };
  // In "comment changed" the data and its own signature still match; the global signature, which
  // also covers the trusted comment, is what fails. In "unknown algorithm" the first base64
  // character goes from R (17) to Q (16), which turns the first byte from 'E' (45 hex) into 'A'
  // (41 hex) and keeps the length, so the line is well formed up to its algorithm.
  const TCase cases[] = {
      {"prehashed", kData, good, TSignatureFault::None, ""},
      {"legacy", kData, SignatureText(maker, kData, DefaultTrustedComment(kName, 1700000000), true),
       TSignatureFault::None, ""},
      {"by hand, a file field alone", kData, SignatureText(maker, kData, "file:" + kName),
       TSignatureFault::None, ""},
      {"none", kData, std::nullopt, TSignatureFault::NoSignature, "no signature"},
      {"changed after signing", kData + ":00000001FF\n", good, TSignatureFault::BadSignature,
       "a bad signature (the file was changed after signing)"},
      {"comment changed", kData,
       ReplaceLine(good, 2, "trusted comment: timestamp:1900000000\tfile:" + kName),
       TSignatureFault::BadSignature, "its trusted comment was changed"},
      {"untrusted key", kData, SignatureText(stranger, kData, DefaultTrustedComment(kName, 1)),
       TSignatureFault::UntrustedKey, "a key that is not trusted (key ID "},
      {"another file's", kData,
       SignatureText(maker, kData, DefaultTrustedComment("DIGIN DSP D001.01.000.hex", 1)),
       TSignatureFault::OtherFile, "another file (\"DIGIN DSP D001.01.000.hex\")"},
      {"a name that only begins alike", kData,
       SignatureText(maker, kData, DefaultTrustedComment(kName + ".old", 1)),
       TSignatureFault::OtherFile, "another file"},
      {"no file named", kData, SignatureText(maker, kData, "timestamp:1"),
       TSignatureFault::OtherFile, "names no file"},
      {"not a signature", kData, std::string("hello\n"), TSignatureFault::Malformed,
       "a bad signature: not a minisign signature"},
      {"signature line cut", kData, ReplaceLine(good, 1, "RUSIKe0mDrpWZk6WT"),
       TSignatureFault::Malformed, "signature line"},
      {"global signature cut", kData, ReplaceLine(good, 3, "wM/B"), TSignatureFault::Malformed,
       "global signature"},
      {"unknown algorithm", kData, ReplaceLine(good, 1, "Q" + SignatureLine(good).substr(1)),
       TSignatureFault::Malformed, "an unknown signature algorithm"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TSignatureCheck check = CheckSignature(c.Data, c.Signature, trusted, kName);
    EXPECT_EQ(check.Fault, c.Fault) << check.Reason;
    if (c.Fault == TSignatureFault::None) {
      EXPECT_TRUE(check.Reason.empty());
      EXPECT_EQ(check.KeyId, KeyIdText(maker.KeyId));
    } else {
      // rfind with position 0 tests for a prefix: the reason has to open with the quoted file
      // name, and c.Reason may follow anywhere after it.
      EXPECT_EQ(check.Reason.rfind("\"" + kName + "\": ", 0), 0u) << check.Reason;
      EXPECT_NE(check.Reason.find(c.Reason), std::string::npos) << check.Reason;
      // A timestamp is given for a good check alone. The signature made for another file carries
      // timestamp 1 and is genuine, yet its time must not be reported.
      EXPECT_FALSE(check.Timestamp);
    }
  }
  // The untrusted key's ID is named, as minisign prints it.
  const TSignatureCheck stray =
      CheckSignature(kData, SignatureText(stranger, kData, "file:" + kName), trusted, kName);
  EXPECT_NE(stray.Reason.find(KeyIdText(stranger.KeyId)), std::string::npos);
  EXPECT_EQ(CheckSignature(kData, good, trusted, kName).Timestamp, 1700000000);
}

TEST(SignatureTest, PublicKeysAreReadFromFilesAndFolders) {
  const sample::TSigningKey key = SigningKeyFromSeed("maker");
  const std::string file = sample::PublicKeyFileText(key);
  // All after the comment line, its closing newline included; the CRLF case therefore takes one
  // character off before adding its own line end.
  const std::string line = file.substr(file.find('\n') + 1);
  struct TCase {
    const char* What;
    std::string Text;
    bool Ok;
  };
  // A key line decodes to 42 bytes (2 for the algorithm, 8 for the key ID, 32 for the key) and a
  // signature line to 74, so a signature pasted in place of a key can be told apart.
  const TCase cases[] = {
      {"key file", file, true},
      {"base64 line alone", line, true},
      {"CRLF", "untrusted comment: x\r\n" + line.substr(0, line.size() - 1) + "\r\n", true},
      {"empty", "", false},
      {"two keys", file + line, false},
      {"cut", "untrusted comment: x\n" + line.substr(0, 20) + "\n", false},
      {"a signature's line",
       "untrusted comment: "
       "x\nRUSIKe0mDrpWZk6WT/sD8B5BML7K7ahnB67sIfU/ApjjaMplZS6kdTtjJUxX2omZjG2JCC6fzYSoagZ/"
       "GVxt8JFmcqVEl7R0Uww=\n",
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TPublicKey parsed;
    std::string error;
    EXPECT_EQ(ParsePublicKey(c.Text, parsed, error), c.Ok) << error;
    if (c.Ok) {
      EXPECT_EQ(parsed.KeyId, key.KeyId);
      EXPECT_EQ(parsed.Key, key.PublicKey);
    }
  }

  test::TTempDir dir;
  // Ends with a slash, as the file names are simply appended to it.
  const std::string folder = dir.Path().string() + "/keys/";
  fs::create_directories(folder);
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // on disk before the folder is read.
  std::ofstream(folder + "maker.pub") << file;
  std::ofstream(folder + "again.pub") << file;  // the same key once
  std::ofstream(folder + "broken.pub") << "nonsense\n";
  // A valid key under another extension. Were it picked up, the count below would be 2.
  std::ofstream(folder + "notes.txt") << sample::PublicKeyFileText(SigningKeyFromSeed("other"));
  std::vector<TPublicKey> keys;
  AddTrustedKeyFolder(folder, keys);
  AddTrustedKeyFolder(dir.Path().string() + "/missing/", keys);
  // One key from four files and a missing folder: maker.pub and again.pub hold the same key,
  // broken.pub is passed over without stopping the rest, notes.txt is not a .pub file, and the
  // missing folder adds nothing.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].KeyId, key.KeyId);
  // Read singly, a bad file is reported through the returned text, while the folder read above
  // goes on without it.
  EXPECT_NE(AddTrustedKeyFile(folder + "broken.pub", keys).find("broken.pub: not a minisign"),
            std::string::npos);
  EXPECT_NE(AddTrustedKeyFile(folder + "none.pub", keys).find("cannot be read"), std::string::npos);
}

// The real minisign program: what it signs verifies here, what the sample signer writes
// verifies there, its key files included.
class MinisignInteropTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return FDir / name; }
  // Binary mode keeps line ends as they are; a translated newline would change the signed bytes.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  // GoogleTest builds a new fixture object for each test, so the k.pub and k.key of one test do
  // not meet those of the other.
  test::TTempDir FDir;
};

TEST_F(MinisignInteropTest, WhatMinisignSignsVerifiesHere) {
  // -W makes a key without a password; otherwise minisign would ask for one, and nobody is there
  // to type it.
  ASSERT_EQ(test::RunChild({"minisign", "-G", "-W", "-p", Path("k.pub"), "-s", Path("k.key")}).Exit,
            0)
      << "minisign is missing (scripts/setup installs it)";
  Write(kName, kData);
  // Its default trusted comment and a legacy signature with a comment of our own.
  ASSERT_EQ(test::RunChild({"minisign", "-S", "-s", Path("k.key"), "-m", Path(kName)}).Exit, 0);
  Write("other.hex", kData);
  // -l asks for the legacy form, which signs the data itself instead of its hash, and -t sets the
  // trusted comment. It has to name other.hex, or the check would refuse the signature as another
  // file's.
  ASSERT_EQ(test::RunChild({"minisign", "-S", "-l", "-s", Path("k.key"), "-m", Path("other.hex"),
                            "-t", "file:other.hex"})
                .Exit,
            0);
  std::vector<TPublicKey> keys;
  // An empty return means the key was added; the checks below would otherwise fail for lack of a
  // trusted key.
  ASSERT_EQ(AddTrustedKeyFile(Path("k.pub"), keys), "");
  const TSignatureCheck check = CheckFileSignature(Path(kName), keys);
  EXPECT_TRUE(check.Good()) << check.Reason;
  EXPECT_TRUE(check.Timestamp);
  EXPECT_TRUE(CheckFileSignature(Path("other.hex"), keys).Good());
  // minisign's key ID as it names it in the key file's comment.
  std::ifstream pub(Path("k.pub"));
  std::string comment;
  std::getline(pub, comment);
  // The space before the ID makes sure the whole last word matches and not just its tail.
  EXPECT_TRUE(comment.ends_with(" " + check.KeyId)) << comment;

  // The .minisig from the first signing stays beside the file, so it now meets data that is one
  // byte longer.
  Write(kName, kData + "\n");
  EXPECT_EQ(CheckFileSignature(Path(kName), keys).Fault, TSignatureFault::BadSignature);
}

TEST_F(MinisignInteropTest, WhatTheSampleSignerWritesVerifiesWithMinisign) {
  const sample::TSigningKey key = SigningKeyFromSeed("interop");
  Write("k.pub", sample::PublicKeyFileText(key));
  // minisign needs this file further down, where it signs t.txt itself.
  Write("k.key", sample::SecretKeyFileText(key));
  Write(kName, kData);
  std::string error;
  // Leaves the signature beside the file, where minisign -V looks for it when no signature file is
  // named.
  ASSERT_TRUE(sample::SignFile(key, Path(kName), 1700000000, error)) << error;
  test::TChildRun run = test::RunChild({"minisign", "-V", "-p", Path("k.pub"), "-m", Path(kName)});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  // On success minisign prints the trusted comment, so this also proves that the time and name
  // given to SignFile arrive unchanged, with tabs between the fields.
  EXPECT_NE(run.Out.find("timestamp:1700000000\tfile:" + kName + "\thashed"), std::string::npos)
      << run.Out;
  Write("legacy.hex", kData);
  // Written by hand because SignatureText just returns the text; the name must be the data file's
  // with ".minisig" added for minisign to find it.
  Write("legacy.hex.minisig", SignatureText(key, kData, "file:legacy.hex", true));
  run = test::RunChild({"minisign", "-V", "-p", Path("k.pub"), "-m", Path("legacy.hex")});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  // minisign signs with the secret key file written here.
  Write("t.txt", "text\n");
  // Signing and then verifying with k.pub shows that the two key files written above belong
  // together.
  ASSERT_EQ(test::RunChild({"minisign", "-S", "-s", Path("k.key"), "-m", Path("t.txt")}).Exit, 0);
  EXPECT_EQ(test::RunChild({"minisign", "-V", "-p", Path("k.pub"), "-m", Path("t.txt")}).Exit, 0);
  // A changed file fails there too.
  Write(kName, kData + "\n");
  // The signature from SignFile is still in place, so the added newline is the one difference from
  // the run that passed.
  EXPECT_NE(test::RunChild({"minisign", "-V", "-p", Path("k.pub"), "-m", Path(kName)}).Exit, 0);
}

}  // namespace
}  // namespace digin
