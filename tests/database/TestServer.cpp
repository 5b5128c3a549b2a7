#include "database/TestServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace digin::test {

namespace fs = std::filesystem;

TCertificate MakeCertificate(const std::string& folder, const std::string& name,
                             const std::string& host) {
  TCertificate cert{folder + name + ".pem", folder + name + ".key"};
  const std::string san = host.empty() ? "IP:127.0.0.1,DNS:localhost" : "DNS:" + host;
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=" +
      (host.empty() ? std::string("localhost") : host) + " -addext subjectAltName=" + san +
      " -keyout '" + cert.KeyFile + "' -out '" + cert.CertFile + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "openssl failed: " << command;
  return cert;
}

TTestServer::TTestServer(const TCertificate& certificate)
    : FServer(certificate.CertFile.c_str(), certificate.KeyFile.c_str()) {
  if (!FServer.is_valid()) ADD_FAILURE() << "the test server has no valid certificate";
  FServer.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Handle(request, response);
  });
  FServer.set_tcp_nodelay(true);  // no 40 ms Nagle stalls between header and body
  FPort = FServer.bind_to_any_port("127.0.0.1");
  FThread = std::thread([this] { FServer.listen_after_bind(); });
  while (!FServer.is_running()) std::this_thread::yield();
}

TTestServer::~TTestServer() {
  FServer.stop();
  FThread.join();
}

void TTestServer::Route(const std::string& path, TRoute route) {
  std::lock_guard lock(FMutex);
  FRoutes[path] = std::move(route);
}

std::string TTestServer::BaseUrl() const {
  return "https://127.0.0.1:" + std::to_string(FPort) + "/";
}

std::vector<std::string> TTestServer::Requests() const {
  std::lock_guard lock(FMutex);
  return FRequests;
}

bool TTestServer::WasRequested(const std::string& rawTarget) const {
  const auto requests = Requests();
  return std::any_of(requests.begin(), requests.end(),
                     [&](const std::string& r) { return r.substr(r.find(' ') + 1) == rawTarget; });
}

void TTestServer::Handle(const httplib::Request& request, httplib::Response& response) {
  TRoute route;
  {
    std::lock_guard lock(FMutex);
    FRequests.push_back(request.method + " " + request.target);
    const auto it = FRoutes.find(request.path);
    if (it == FRoutes.end()) {
      response.status = 404;
      response.set_content("<html>Not Found</html>", "text/html");
      return;
    }
    route = it->second;
  }
  response.status = route.Status;
  const std::string body = route.Body;
  switch (route.Kind) {
    case TRoute::TKind::Plain:
      response.set_content(body, "application/octet-stream");
      break;
    case TRoute::TKind::Truncated:
      // Announces twice the body, sends the body, then drops the connection.
      response.set_content_provider(body.size() * 2, "application/octet-stream",
                                    [body](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset >= body.size()) return false;
                                      sink.write(body.data() + offset, body.size() - offset);
                                      return true;
                                    });
      break;
    case TRoute::TKind::NoLength:
      response.set_chunked_content_provider("application/octet-stream",
                                            [body](size_t offset, httplib::DataSink& sink) {
                                              if (offset == 0 && !body.empty())
                                                sink.write(body.data(), body.size());
                                              sink.done();
                                              return true;
                                            });
      break;
    case TRoute::TKind::Redirect:
      response.set_redirect(route.Location);
      break;
    case TRoute::TKind::GetFails:
      if (request.method == "GET") response.status = 404;
      response.set_content(body, "application/octet-stream");
      break;
  }
}

int DeadPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);  // nothing listens there now: connections are refused at once
  return ntohs(address.sin_port);
}

}  // namespace digin::test
