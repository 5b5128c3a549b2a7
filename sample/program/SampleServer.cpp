// digin-sample-server: the sample firmware database over HTTPS on loopback, with a
// certificate made at start, for the demo. Prints the two settings the tool needs, then
// serves until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>  // mkdtemp

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "LoopbackServer.h"
#include "ServedTree.h"

#ifndef DIGIN_SAMPLE_REMOTE_DIR
#error "DIGIN_SAMPLE_REMOTE_DIR is set by the build"
#endif

namespace {

namespace fs = std::filesystem;

// The certificate is made anew at each start; a demo runs for hours, not months.
constexpr int kCertificateDays = 30;

constexpr const char* kUsage =
    "usage: digin-sample-server [--root FOLDER] [--port N]\n"
    "  serves FOLDER (<Model>/DigIn/...; default: the build's sample database,\n"
    "  " DIGIN_SAMPLE_REMOTE_DIR
    ")\n"
    "  over HTTPS on 127.0.0.1, port N (default 0: a free port), with a certificate made\n"
    "  at start. Prints on standard output, for the tool's environment:\n"
    "    DIGIN_UPDATE_SERVER=https://127.0.0.1:PORT/\n"
    "    DIGIN_CA_BUNDLE=/path/of/the/certificate.pem\n"
    "  then logs each request on standard error until SIGINT or SIGTERM.\n";

struct TOptions {
  std::string Root = DIGIN_SAMPLE_REMOTE_DIR;
  int Port = 0;
  bool Help = false;
};

// Decimal digits only, at most 65535.
bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::stoi(text);
  return port <= 65535;
}

bool ParseOptions(int argc, char** argv, TOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      options.Help = true;
      continue;
    }
    if (option != "--root" && option != "--port") {
      error = "unknown option " + option;
      return false;
    }
    if (i + 1 == argc) {
      error = option + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
    if (option == "--root") {
      options.Root = value;
    } else if (!ParsePort(value, options.Port)) {
      error = "--port: not a port number: " + value;
      return false;
    }
  }
  return true;
}

// A folder only this user can enter, for the certificate; removed with what is in it.
class TPrivateFolder {
 public:
  TPrivateFolder() {
    std::string pattern = (fs::temp_directory_path() / "digin-sample-server-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) FPath = pattern;
  }
  ~TPrivateFolder() {
    std::error_code ec;
    if (!FPath.empty()) fs::remove_all(FPath, ec);
  }
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;

  const std::string& Path() const { return FPath; }  // empty when it could not be made

 private:
  std::string FPath;
};

int Fail(const std::string& error) {
  std::fprintf(stderr, "digin-sample-server: %s\n", error.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "digin-sample-server: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (options.Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Taken by sigwait below, never by a handler; every thread started later inherits the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  const TPrivateFolder folder;
  if (folder.Path().empty()) return Fail("cannot make a folder for the certificate");
  const digin::sample::TCertificate certificate =
      digin::sample::MakeCertificate(folder.Path() + "/ca.pem", "", kCertificateDays, error);
  if (!certificate.Valid()) return Fail(error);

  digin::sample::TServerOptions serverOptions;
  serverOptions.Port = options.Port;
  serverOptions.RecordRequests = false;
  serverOptions.Log = [](const std::string& line) {
    std::fprintf(stderr, "digin-sample-server: %s\n", line.c_str());
  };
  digin::sample::TLoopbackHttpsServer server(certificate, serverOptions);
  if (!server.Valid()) return Fail(server.Error());
  const long files = digin::sample::ServeTree(server, options.Root, error);
  if (files < 0) return Fail(error);
  if (files == 0) return Fail("nothing to serve in " + options.Root);

  std::printf("DIGIN_UPDATE_SERVER=%s\nDIGIN_CA_BUNDLE=%s\n", server.BaseUrl().c_str(),
              certificate.CertFile.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "digin-sample-server: %ld files of %s; SIGINT or SIGTERM ends it\n", files,
               options.Root.c_str());

  int signal = 0;
  sigwait(&stop, &signal);
  std::fprintf(stderr, "digin-sample-server: stopped by signal %d\n", signal);
  return 0;
}
