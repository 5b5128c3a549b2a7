// A real HTTPS update server on loopback for the database tests, with certificates made at
// test time.
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace digin::test {

// A temporary folder whose path ends in '/', as the database's folder names do.
class TTempFolder {
 public:
  const std::string& Path() const { return FPath; }

 private:
  TTempDir FDir;
  std::string FPath = FDir.Path().string() + "/";
};

// A self-signed certificate and its key, for 127.0.0.1 and localhost unless `host` names
// another host.
struct TCertificate {
  std::string CertFile;
  std::string KeyFile;
};
TCertificate MakeCertificate(const std::string& folder, const std::string& name,
                             const std::string& host = "");

// How the server answers one path.
struct TRoute {
  // GetFails: HEAD answers 200 with the body's length, GET answers 404.
  enum class TKind { Plain, Truncated, NoLength, Redirect, GetFails };
  TRoute(int status = 200, std::string body = "", TKind kind = TKind::Plain,
         std::string location = "")
      : Status(status), Body(std::move(body)), Kind(kind), Location(std::move(location)) {}

  int Status;
  std::string Body;
  TKind Kind;
  std::string Location;  // for Redirect
};

class TTestServer {
 public:
  explicit TTestServer(const TCertificate& certificate);
  ~TTestServer();
  TTestServer(const TTestServer&) = delete;
  TTestServer& operator=(const TTestServer&) = delete;

  // Routes are set before the requests that use them; paths are decoded ("/a b").
  void Put(const std::string& path, const std::string& body) { Route(path, TRoute(200, body)); }
  void Route(const std::string& path, TRoute route);
  std::string BaseUrl() const;  // "https://127.0.0.1:port/"
  int Port() const { return FPort; }
  // "HEAD /Pelto/DigIn/PIC%20C001.02.003.hex", as the requests came (raw targets).
  std::vector<std::string> Requests() const;
  bool WasRequested(const std::string& rawTarget) const;

 private:
  void Handle(const httplib::Request& request, httplib::Response& response);

  httplib::SSLServer FServer;
  int FPort = 0;
  std::thread FThread;
  mutable std::mutex FMutex;
  std::map<std::string, TRoute> FRoutes;
  std::vector<std::string> FRequests;
};

// A loopback port that nothing listens on.
int DeadPort();

}  // namespace digin::test
