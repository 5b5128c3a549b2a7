// A password in the update server's address is the operator's secret: the server gets it, no
// log line, diagnostic, error message, --json or doctor finding shows it.
#include <fstream>
#include <iterator>

#include "../database/TestServer.h"
#include "CliFixture.h"
#include "database/RedactedAddress.h"

namespace digin::test {
namespace {

TEST(RedactedAddressTest, ThePasswordOfTheUserPartIsHidden) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"https://user:secret@host/a/b", "https://user:***@host/a/b"},
      {"https://user:secret@127.0.0.1:8443/", "https://user:***@127.0.0.1:8443/"},
      {"https://user:se:cr@et@host", "https://user:***@host"},  // ':' and '@' in the password
      {"https://user:@host/", "https://user:***@host/"},
      {"https://user@host/", "https://user@host/"},  // no password
      {"https://host:8443/a@b/c:d", "https://host:8443/a@b/c:d"},
      {"https://host/?q=a:b@c", "https://host/?q=a:b@c"},
      {"user:secret@host", "user:***@host"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactedAddress(c.In), c.Out) << c.In;
}

std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(CliTest, APasswordInTheServerAddressIsShownNowhere) {
  TTempFolder folder;
  const TCertificate certificate = MakeCertificate(folder.Path(), "server");
  TTestServer server(certificate);  // no index: every request is answered 404
  std::string address = server.BaseUrl();
  ASSERT_EQ(address.rfind("https://", 0), 0u) << address;
  address.insert(8, "user:secret@");
  WriteDatabase(TOffer{});
  for (const std::vector<std::string>& verb :
       {std::vector<std::string>{"--json", "status"}, {"--json", "doctor"}, {"doctor"}}) {
    std::vector<std::string> args = Simulated();
    *(std::find(args.begin(), args.end(), "--server") + 1) = address;
    args.insert(args.end(), {"--ca-bundle", certificate.CertFile});
    args.insert(args.end(), verb.begin(), verb.end());
    args.insert(args.end(), {"--", "--instant"});
    const TChildRun run = RunChild(args);
    SCOPED_TRACE(verb.back());
    EXPECT_EQ(run.Out.find("secret"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Err.find("secret"), std::string::npos) << run.Err;
    // It is the address that is hidden, not the message about it.
    EXPECT_NE((run.Out + run.Err).find("user:***@127.0.0.1"), std::string::npos)
        << run.Out << run.Err;
  }
  const std::string log = Contents(Data.Path() / "Selvaron" / "selvaronlog.txt");
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  // The server was asked with it all the same.
  EXPECT_FALSE(server.Requests().empty());

  // A refused address is not echoed with its password either.
  const TChildRun refused = RunChild({kCliPath, "--server", "http://user:secret@host/", "status"});
  EXPECT_NE(refused.Exit, 0);
  EXPECT_EQ(refused.Err.find("secret"), std::string::npos) << refused.Err;
  EXPECT_NE(refused.Err.find("http://user:***@host/"), std::string::npos) << refused.Err;
}

// The programs hold the access word's hash, never the word: no printable run of bytes in them
// (what `strings` lists) is the word, in the lower case the build kept it in, or ends with it
// (where another text's tail could host it).
TEST(AccessWordTest, NoProgramHoldsTheWord) {
  const std::string word = DIGIN_BUILD_ACCESS_WORD;
  ASSERT_FALSE(word.empty());
  std::string list = DIGIN_SCANNED_PROGRAMS;
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    const std::string program = list.substr(start, end - start);
    start = end + 1;
    SCOPED_TRACE(program);
    const std::string bytes = Contents(program);
    ASSERT_GT(bytes.size(), 10000u);
    std::size_t runs = 0;
    std::string run;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
      const unsigned char c = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
      if (c == '\t' || (c >= 0x20 && c < 0x7F)) {
        run += static_cast<char>(c);
        continue;
      }
      if (run.size() >= 4) {
        ++runs;
        EXPECT_FALSE(run.ends_with(word)) << "\"" << run << "\"";
      }
      run.clear();
    }
    EXPECT_GT(runs, 100u);  // the scan saw the program's texts
  }
}

}  // namespace
}  // namespace digin::test
