#pragma once

#include <functional>
#include <memory>
#include <string>

#include "database/DatabaseSettings.h"

namespace digin {

// Why an exchange failed, where it tells the operator what to do: nothing answered at the
// address, or the server's certificate was not trusted.
enum class THttpsFault { None, Connect, Certificate, Other };

// What one request gave. `Transferred` is false when the exchange itself failed (no
// connection, TLS or certificate failure, time-out, a body cut short, a file not written);
// `Error` then says why.
struct THttpsReply {
  bool Transferred = false;
  long Status = 0;
  long long ContentLength = -1;  // -1 when the reply announces none
  std::string ContentType;       // its media type ("text/html"), empty when it gives none
  std::string Error;
  THttpsFault Fault = THttpsFault::None;

  bool Success() const { return Transferred && Status >= 200 && Status < 300; }
};

// One HTTPS client (a libcurl handle) for the requests of one operation. Certificates and
// host names are verified; redirects are followed only to https addresses. Every request
// ends within its time limit, and at once when the settings' StopRequested says so; `Error`
// then says which. A request made on the main thread pumps its queue until it has ended (the
// transfer runs on a worker, CurlTransfer.h); StopRequested and the progress callback run on
// the thread that made the request.
class THttpsClient {
 public:
  using TProgress = std::function<void(long long received, long long total)>;

  explicit THttpsClient(const TDatabaseSettings& settings);
  ~THttpsClient();
  THttpsClient(const THttpsClient&) = delete;
  THttpsClient& operator=(const THttpsClient&) = delete;

  // False when the client could not be created; every request then fails.
  bool Valid() const { return FHandle != nullptr; }
  // Cookies set by a reply go with the later requests of this client.
  void SetCookies(bool on);

  // Headers only, within the settings' IndexTimeoutMs.
  THttpsReply Head(const std::string& url);
  // The body goes to a temporary file beside `path` and replaces `path` only when the
  // reply is 2xx, complete, within `limits` and not stopped; otherwise `path` is untouched,
  // the temporary file removed, and the reply tells why.
  THttpsReply GetToFile(const std::string& url, const std::string& path,
                        const TTransferLimits& limits, const TProgress& progress = {});

 private:
  void* FMulti = nullptr;   // CURLM*: keeps the connections between the requests
  void* FHandle = nullptr;  // CURL*
  TDatabaseSettings FSettings;
};

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";

// An address with every byte of `path` percent-encoded except unreserved characters and
// '/': a blank becomes %20, and '?' and '#' stay part of the name.
std::string EncodeUrlPath(const std::string& path);

}  // namespace digin
