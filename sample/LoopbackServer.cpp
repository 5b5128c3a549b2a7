#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace digin::sample {
namespace {

constexpr const char* kLoopback = "127.0.0.1";

// A request's target as it may go to a terminal: bytes outside printable ASCII as "\xNN", so a
// client cannot write control sequences into the log.
std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped as well, so a client that sends the four characters \x1B cannot
    // pass for a real escape byte: byte 0x1B gives "\x1B", a typed backslash gives "\x5C".
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace

struct TLoopbackHttpsServer::TImpl {
  TImpl(const TCertificate& certificate, TServerOptions options)
      : Server(certificate.Cert.get(), certificate.Key.get()), Options(std::move(options)) {}

  void Handle(const httplib::Request& request, httplib::Response& response);
  // Waits, unless the server is stopping; false when it is.
  bool Pause(std::chrono::milliseconds interval) {
    std::unique_lock lock(Mutex);
    // The predicate overload returns Stop as it stands at the end of the wait, so a spurious
    // wake-up does not shorten the pause and a stop raised beforehand ends it at once.
    return !Stopping.wait_for(lock, interval, [this] { return Stop; });
  }

  httplib::SSLServer Server;
  TServerOptions Options;
  // Stays at or below 0 unless binding succeeded.
  int Port = -1;
  std::string Error;
  std::thread Thread;
  mutable std::mutex Mutex;
  std::condition_variable Stopping;
  bool Stop = false;
  std::map<std::string, TRoute> Routes;
  // The answer for a path without a route, until RouteEverything replaces it.
  TRoute Everything = [] {
    TRoute route(404, "<html>Not Found</html>");
    route.ContentType = "text/html";
    return route;
  }();
  std::vector<std::string> Requests;
};

TLoopbackHttpsServer::TLoopbackHttpsServer(const TCertificate& certificate, TServerOptions options)
    : FImpl(std::make_unique<TImpl>(certificate, std::move(options))) {
  TImpl& impl = *FImpl;
  // Returning early here or after a failed bind leaves Thread unstarted, which the destructor
  // allows for.
  if (!certificate.Valid() || !impl.Server.is_valid()) {
    impl.Error = "the certificate cannot be used";
    return;
  }
  // httplib sends HEAD requests to GET handlers too, which the kinds that tell the two apart rely
  // on.
  impl.Server.Get(".*", [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.Handle(request, response);
  });
  if (impl.Options.Log) {
    impl.Server.set_logger(
        [&impl](const httplib::Request& request, const httplib::Response& response) {
          impl.Options.Log(Printable(request.method) + " " + Printable(request.target) + " " +
                           std::to_string(response.status));
        });
  }
  impl.Server.set_tcp_nodelay(true);  // no 40 ms Nagle stalls between header and body
  const int wanted = impl.Options.Port;
  // Port 0 lets the system choose a free one, and the number it chose is kept.
  impl.Port = wanted == 0 ? impl.Server.bind_to_any_port(kLoopback)
              : impl.Server.bind_to_port(kLoopback, wanted) ? wanted
                                                            : -1;
  if (impl.Port <= 0) {
    impl.Error = "cannot listen on " + std::string(kLoopback) + ":" + std::to_string(wanted);
    return;
  }
  impl.Thread = std::thread([&impl] {
    // A client that hangs up mid-answer makes the next TLS write raise SIGPIPE, which would
    // end the whole process; the server's worker threads inherit this thread's mask.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    impl.Server.listen_after_bind();
  });
  while (!impl.Server.is_running()) std::this_thread::yield();
}

TLoopbackHttpsServer::~TLoopbackHttpsServer() {
  {
    // Set under the mutex, so a Pause that has just checked Stop cannot miss the notification and
    // sleep out its interval.
    std::lock_guard lock(FImpl->Mutex);
    FImpl->Stop = true;
  }
  FImpl->Stopping.notify_all();  // trickling answers end now
  FImpl->Server.stop();
  if (FImpl->Thread.joinable()) FImpl->Thread.join();
}

bool TLoopbackHttpsServer::Valid() const {
  return FImpl->Error.empty();
}

const std::string& TLoopbackHttpsServer::Error() const {
  return FImpl->Error;
}

void TLoopbackHttpsServer::Route(const std::string& path, TRoute route) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->Routes.insert_or_assign(path, std::move(route));
}

void TLoopbackHttpsServer::RouteEverything(TRoute route) {
  std::lock_guard lock(FImpl->Mutex);
  FImpl->Everything = std::move(route);
}

std::string TLoopbackHttpsServer::BaseUrl() const {
  return "https://" + std::string(kLoopback) + ":" + std::to_string(Port()) + "/";
}

int TLoopbackHttpsServer::Port() const {
  return FImpl->Port;
}

std::vector<std::string> TLoopbackHttpsServer::Requests() const {
  std::lock_guard lock(FImpl->Mutex);
  return FImpl->Requests;
}

bool TLoopbackHttpsServer::WasRequested(const std::string& rawTarget) const {
  const auto requests = Requests();
  // An entry such as "GET /a?b=1" is compared from after its first space, so the query counts and
  // the method does not.
  return std::any_of(requests.begin(), requests.end(),
                     [&](const std::string& r) { return r.substr(r.find(' ') + 1) == rawTarget; });
}

void TLoopbackHttpsServer::TImpl::Handle(const httplib::Request& request,
                                         httplib::Response& response) {
  // A copy, so that a slow answer neither holds the mutex nor changes when the route is replaced.
  TRoute route;
  {
    std::lock_guard lock(Mutex);
    if (Options.RecordRequests) Requests.push_back(request.method + " " + request.target);
    // Looked up without the query, though the record above keeps it.
    const auto it = Routes.find(request.path);
    route = it == Routes.end() ? Everything : it->second;
  }
  response.status = route.Status;
  // The providers below capture the body by value because httplib calls them after Handle has
  // returned.
  const std::string body = route.Body;
  const char* type = route.ContentType.c_str();
  switch (route.Kind) {
    case TRoute::TKind::Plain:
      response.set_content(body, type);
      break;
    case TRoute::TKind::Truncated:
      // Announces twice the body, sends the body, then drops the connection.
      response.set_content_provider(body.size() * 2, type,
                                    [body](size_t offset, size_t, httplib::DataSink& sink) {
                                      // With a 10-byte body 20 are announced: the first call sends
                                      // 10, the second comes with offset 10 and returns false,
                                      // which ends the connection.
                                      if (offset >= body.size()) return false;
                                      sink.write(body.data() + offset, body.size() - offset);
                                      return true;
                                    });
      break;
    case TRoute::TKind::NoLength:
      response.set_chunked_content_provider(type, [body](size_t offset, httplib::DataSink& sink) {
        if (offset == 0 && !body.empty()) sink.write(body.data(), body.size());
        sink.done();
        return true;
      });
      break;
    case TRoute::TKind::Redirect:
      // Overrides the route's status with httplib's default redirect status.
      response.set_redirect(route.Location);
      break;
    case TRoute::TKind::GetFails:
      // HEAD keeps the route's status, so only the download itself fails.
      if (request.method == "GET") response.status = 404;
      response.set_content(body, type);
      break;
    case TRoute::TKind::HeadDiffers:
      // HEAD sends no body, so the doubling shows only as a Content-Length twice what GET
      // delivers.
      response.set_content(request.method == "HEAD" ? body + body : body, type);
      break;
    case TRoute::TKind::Trickle:
      // Ends when the client hangs up or the server stops, whichever comes first.
      response.set_content_provider(body.size(), type,
                                    [this, body, interval = route.TrickleInterval](
                                        size_t offset, size_t, httplib::DataSink& sink) {
                                      // One byte a call, then a pause; false from a failed write
                                      // or a stop ends the answer early.
                                      return offset < body.size() &&
                                             sink.write(body.data() + offset, 1) && Pause(interval);
                                    });
      break;
  }
}

// Binding to port 0 makes the system pick a free port, which getsockname then reads back.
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

}  // namespace digin::sample
