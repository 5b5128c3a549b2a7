// The judgement of a downloaded index: a good signature for the index's own name with a
// trusted timestamp no older than the newest accepted before; the kept timestamp only grows.
#include <gtest/gtest.h>

#include <fstream>

#include "SampleSigning.h"
#include "database/IndexTrust.h"
#include "support/TempDir.h"

namespace digin {
namespace {

TEST(IndexTrustTest, AcceptsOnlyAGoodSignatureNoOlderThanTheNewestAccepted) {
  const sample::TSigningKey key = sample::SigningKeyFromSeed("maker");
  const std::vector<TPublicKey> keys{sample::PublicKeyOf(key)};
  test::TTempDir dir;
  const std::string index = dir.Write("remote.mol", "[PROGRAMMER]\r\nVersion=2.007\r\n");
  const std::string stamp = dir.File("accepted-index-timestamp");
  const auto sign = [&](const std::string& comment) {
    std::ofstream(index + kSignatureSuffix, std::ios::binary)
        << sample::SignatureText(key, test::ReadWholeFile(index), comment);
  };
  struct TCase {
    const char* What;
    std::string Comment;  // of the signature; empty: none
    bool Accepted;
    const char* Reason;
    long long KeptAfter;  // the kept timestamp after the case; 0: none
  };
  const TCase cases[] = {
      {"no signature", "", false, "\"selvarondigin.mol\": no signature", 0},
      {"no timestamp", "file:selvarondigin.mol", false, "without a trusted timestamp", 0},
      {"another file's", sample::DefaultTrustedComment("remote.mol", 2000), false, "another file",
       0},
      {"good", sample::DefaultTrustedComment("selvarondigin.mol", 2000), true, "", 2000},
      {"the same again", sample::DefaultTrustedComment("selvarondigin.mol", 2000), true, "", 2000},
      {"newer", sample::DefaultTrustedComment("selvarondigin.mol", 3000), true, "", 3000},
      {"older", sample::DefaultTrustedComment("selvarondigin.mol", 2999), false,
       "an index older than one already accepted (signed 1970-01-01 00:49:59 UTC, accepted "
       "before: signed 1970-01-01 00:50:00 UTC)",
       3000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove(index + kSignatureSuffix);
    if (!c.Comment.empty()) sign(c.Comment);
    const TIndexTrust trust = JudgeIndexBytes(
        test::ReadWholeFile(index), ReadSignatureBeside(index), "selvarondigin.mol", stamp, keys);
    EXPECT_EQ(trust.Accepted, c.Accepted) << trust.Reason;
    EXPECT_NE(trust.Reason.find(c.Reason), std::string::npos) << trust.Reason;
    if (trust.Accepted) {
      EXPECT_EQ(RecordAcceptedIndex(stamp, *trust.Signature.Timestamp), "");
    }
    EXPECT_EQ(AcceptedIndexTimestamp(stamp).value_or(0), c.KeptAfter);
  }
  // Without a trusted key every index stands, unsigned.
  std::filesystem::remove(index + kSignatureSuffix);
  EXPECT_TRUE(JudgeIndexBytes(test::ReadWholeFile(index), ReadSignatureBeside(index),
                              "selvarondigin.mol", stamp, {})
                  .Accepted);
}

}  // namespace
}  // namespace digin
