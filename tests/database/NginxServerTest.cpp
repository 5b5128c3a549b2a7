// The database against a real web server on loopback (nginx, run as the current user from a
// temporary folder): its portal page, its error pages and its redirects spoil nothing.
#include <grp.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "database/TestServer.h"
#include "database/UpdateDatabase.h"
#include "support/ChildProcess.h"
#include "support/DiagnosticCapture.h"
#include "support/HexImage.h"
#include "support/ShortTimeouts.h"

namespace digin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadWholeFile;
using test::WriteWholeFile;

constexpr const char* kNginx = "/usr/sbin/nginx";
// Names one image only, so a sync needs just kPic: the prefix "PIC", a blank, the version and
// ".hex". At 121 bytes it also passes the 100-byte minimum for a remote index.
constexpr const char* kIndex =
    "[PROGRAMMER]\r\nVersion=2,5\r\n[DIGIN_UPDATE]\r\nVersion=B002.00.000\r\n"
    "[PIC_FIRMWARE]\r\nVersion=C001.02.003\r\nFilenamePrefix=PIC\r\n";
constexpr const char* kPic = "PIC C001.02.003.hex";

// Writes the key as PEM without a passphrase, so nginx can load it unattended. The file is closed
// even when the write failed, and a failing close counts as failure because buffered bytes may
// reach the disk only then.
bool WriteKey(const std::string& file, EVP_PKEY* key) {
  std::FILE* f = std::fopen(file.c_str(), "w");
  if (!f) return false;
  const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  return std::fclose(f) == 0 && ok;
}

// nginx in the foreground with its configuration, pid, logs and temporary files in a folder
// of its own; stopped with the test.
class TNginx {
 public:
  // Lays out the site, writes the configuration, starts nginx and waits until it is ready.
  // `folder` must end with a slash, since paths are built by appending to it. Nothing may listen
  // on `deadPort`: /away/ redirects there. A failure doesn't throw but leaves Valid() false.
  TNginx(const std::string& folder, const test::TCertificate& cert, int port, int deadPort)
      : FPort(port) {
    const std::string www = folder + "www/";
    fs::create_directories(www + "good/Pelto/DigIn");
    WriteWholeFile(www + "good/Pelto/DigIn/selvarondigin.mol", kIndex);
    WriteWholeFile(www + "good/Pelto/DigIn/" + kPic,
                   test::HexText({{0x1000, test::Pattern(32, 5)}}));
    // With more than 5000 bytes this page is well above the index's minimum size, so its size
    // alone doesn't give it away as an error page.
    WriteWholeFile(www + "big404.html",
                   "<html><body>" + std::string(5000, '-') + "</body></html>\n");
    const std::string key = folder + "server.key";
    FValid = WriteKey(key, cert.Key.get());
    const std::string at = "127.0.0.1:" + std::to_string(port);
    // The workers as the current user, who owns the folder (root's would become nobody).
    const passwd* user = ::getpwuid(::geteuid());
    // The group is named too, because nginx otherwise looks for one with the user's name, which
    // need not exist. If either lookup gives null, the "user" line is left out.
    const group* grp = ::getgrgid(::getegid());
    // Without "daemon off" nginx would detach, and the signal sent to the child on destruction
    // would miss the real master process.
    std::string conf = "daemon off;\nmaster_process on;\nworker_processes 1;\n";
    if (user && grp) conf += "user " + std::string(user->pw_name) + " " + grp->gr_name + ";\n";
    conf += "pid " + folder + "nginx.pid;\nerror_log " + folder +
            "error.log;\nevents {}\nhttp {\n" + "  access_log off;\n";
    // nginx creates these folders at startup, and its built-in paths may lie where an ordinary
    // user can't write.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      conf += "  " + std::string(temp) + "_temp_path " + folder + temp + ";\n";
    // Each location plays one server behaviour: /good/ serves files, /portal/ answers 200 with
    // HTML, /missing/ gives 404 with the big page, /moved/ redirects from https down to http, and
    // /away/ redirects to https on the dead port.
    conf += "  server {\n    listen " + at + " ssl;\n    ssl_certificate " + cert.CertFile +
            ";\n    ssl_certificate_key " + key + ";\n    root " + www + ";\n" +
            "    location /good/ { }\n"
            "    location /portal/ { default_type text/html; return 200 '<!DOCTYPE html><html>"
            "<body>" +
            std::string(400, '.') +
            "</body></html>'; }\n"
            "    location /missing/ { return 404; }\n"
            "    error_page 404 /big404.html;\n"
            "    location /moved/ { return 302 http://" +
            at +
            "/good/; }\n"
            "    location /away/ { return 301 https://127.0.0.1:" +
            std::to_string(deadPort) + "/good/; }\n  }\n}\n";
    WriteWholeFile(folder + "nginx.conf", conf);
    FPidFile = folder + "nginx.pid";
    // "-e" sets the log for messages written before the configuration is read, so a configuration
    // error also lands in this folder.
    FChild = std::make_unique<test::TChildProcess>(
        std::vector<std::string>{kNginx, "-p", folder, "-c", folder + "nginx.conf", "-e",
                                 folder + "error.log"},
        [] {
          test::TChildOptions options;
          options.Out = test::TChildOutput::Discard;
          options.Err = test::TChildOutput::Discard;
          return options;
        }());
    // nginx writes its pid once it listens.
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Skipped when the key could not be written; otherwise polls every 10 ms for at most 20 s.
    while (FValid && !fs::exists(FPidFile) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    FValid = FValid && fs::exists(FPidFile);
    // Copied now so that the reason for a failed start can be shown by Log(); ErrorLog() reads the
    // file anew at each call.
    if (!FValid) FLog = ReadWholeFile(folder + "error.log");
  }
  ~TNginx() {
    // SIGQUIT asks nginx for a graceful shutdown, in which workers finish their open requests.
    if (FChild) FChild->Stop(SIGQUIT);
  }
  bool Valid() const { return FValid; }
  std::string ErrorLog() const {
    return ReadWholeFile(fs::path(FPidFile).parent_path() / "error.log");
  }
  const std::string& Log() const { return FLog; }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(FPort) + "/" + path;
  }

 private:
  int FPort;
  bool FValid = false;
  std::string FPidFile;
  std::string FLog;
  std::unique_ptr<test::TChildProcess> FChild;
};

TEST(NginxServerTest, PortalsErrorPagesAndRedirectsSpoilNothing) {
  if (!fs::exists(kNginx)) GTEST_SKIP() << kNginx << " is not installed";
  test::TDiagnosticCapture diagnostics;
  test::TTempFolder folder;
  const test::TCertificate cert = test::MakeCertificate(folder.Path(), "server");
  // Declared after `folder`, so it is destroyed first: nginx stops before its files are removed.
  TNginx nginx(folder.Path(), cert, test::DeadPort(), test::DeadPort());
  ASSERT_TRUE(nginx.Valid()) << nginx.Log();

  TDatabaseSettings settings;
  settings.CaBundle = cert.CertFile;
  settings.ConnectTimeoutMs = test::kTestConnectTimeoutMs;
  struct TCase {
    const char* Base;
    bool Synced;
    const char* Said;  // a piece of why the sync failed
  };
  // The 441 bytes of the portal page are 400 dots plus 41 characters of markup: 15 for the
  // doctype, 12 for the opening tags and 14 for the closing ones.
  const TCase cases[] = {
      {"good/", true, ""},
      {"portal/", false,
       "the update server answered with an HTML page (text/html, 441 bytes) instead of the index"},
      {"missing/", false, "HTTP 404"},
      {"moved/", false, "Protocol \"http\" not supported"},
      {"away/", false, "Couldn't connect to server"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Base);
    test::TTempFolder docs;
    settings.UpdateServerAddress = nginx.Url(c.Base);
    TUpdateFirwmareVersion db(docs.Path(), settings);
    // The model selects the "Pelto/DigIn" level of the server path, which matches the folders
    // TNginx creates.
    db.SetSelvaronDevice(TSelvaronDevice::mdPelto);
    const std::string local = db.LocalDatabasePath();
    // A failing case starts from a complete database, whose image has another pattern (7) than the
    // served one (5), so a replacement would show. The good case starts without these files, so
    // what it finds afterwards came from the server.
    if (!c.Synced) {
      WriteWholeFile(local + kIndexFileName, kIndex);
      WriteWholeFile(local + kRemoteIndexFileName, kIndex);
      WriteWholeFile(local + kPic, test::HexText({{0x1000, test::Pattern(32, 7)}}));
      WriteWholeFile(local + kHelpFileName, "%PDF-1.4 help");
    }
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(local))
      before[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    EXPECT_EQ(db.CheckLatestSoftwareVersion(true), c.Synced) << db.DownloadFailure() << "\n"
                                                             << nginx.ErrorLog();
    // In the good case help.pdf isn't on the server, and the sync is still expected to succeed.
    EXPECT_EQ(db.RemoteDatabaseAvailable(), c.Synced);
    if (c.Synced) {
      EXPECT_EQ(ReadWholeFile(local + kRemoteIndexFileName), kIndex);
      EXPECT_TRUE(fs::exists(local + kPic));
      continue;
    }
    EXPECT_NE(db.DownloadFailure().find(c.Said), std::string::npos) << db.DownloadFailure();
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(local))
      after[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    // Comparing names and contents together catches a changed, a deleted and an added file, a
    // leftover temporary one included.
    EXPECT_EQ(after, before);
    EXPECT_TRUE(db.RemoteIndexFromCopy());  // offline from the last good index
  }
}

}  // namespace
}  // namespace digin
