// An HTTPS server on loopback that answers HEAD and GET from a table of paths: the update
// server of the database tests and of digin-sample-server.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Certificate.h"

namespace digin::sample {

// How the server answers one path.
struct TRoute {
  // GetFails: HEAD answers 200 with the body's length, GET answers 404.
  // Trickle: the body's length is announced, then one byte goes out every TrickleInterval.
  // HeadDiffers: HEAD announces twice the body's length, GET sends the body as it is.
  enum class TKind { Plain, Truncated, NoLength, Redirect, GetFails, Trickle, HeadDiffers };
  TRoute(int status = 200, std::string body = "", TKind kind = TKind::Plain,
         std::string location = "")
      : Status(status), Body(std::move(body)), Kind(kind), Location(std::move(location)) {}

  int Status;
  std::string Body;
  TKind Kind;
  std::string Location;  // for Redirect
  std::string ContentType = "application/octet-stream";
  std::chrono::milliseconds TrickleInterval{100};
};

struct TServerOptions {
  int Port = 0;  // 0: a free port
  // Keeps every request for Requests(); a long-running server leaves it off.
  bool RecordRequests = true;
  // One line for each request answered ("HEAD /Pelto/DigIn/help.pdf 200"), from a server
  // thread.
  std::function<void(const std::string&)> Log;
};

class TLoopbackHttpsServer {
 public:
  // Listens on 127.0.0.1 and serves from its own thread until destroyed.
  explicit TLoopbackHttpsServer(const TCertificate& certificate, TServerOptions options = {});
  ~TLoopbackHttpsServer();
  TLoopbackHttpsServer(const TLoopbackHttpsServer&) = delete;
  TLoopbackHttpsServer& operator=(const TLoopbackHttpsServer&) = delete;

  // False when the certificate could not be used or the port not bound; Error() says which.
  bool Valid() const;
  const std::string& Error() const;

  // Routes may change while the server runs; paths are decoded ("/a b").
  void Put(const std::string& path, const std::string& body) { Route(path, TRoute(200, body)); }
  void Route(const std::string& path, TRoute route);
  // The answer for every path without a route of its own (a portal); a 404 page until set.
  void RouteEverything(TRoute route);
  std::string BaseUrl() const;  // "https://127.0.0.1:port/"
  int Port() const;
  // "HEAD /Pelto/DigIn/PIC%20C001.02.003.hex", as the requests came (raw targets).
  std::vector<std::string> Requests() const;
  bool WasRequested(const std::string& rawTarget) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// A loopback port that nothing listens on.
int DeadPort();

}  // namespace digin::sample
