#include "database/HttpsClient.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

#include "database/CurlTransfer.h"
#include "platform/AtomicFile.h"

namespace digin {

namespace {

constexpr long kMaxRedirects = 5;
// libcurl rounds the time it has taken up to whole milliseconds: its time limit may end a
// transfer a little before ours reads as over.
constexpr std::chrono::milliseconds kTimeLimitSlack{10};

CURL* Handle(void* handle) {
  return static_cast<CURL*>(handle);
}

bool GlobalInit() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// Where a body goes while it arrives; the callback below runs inside the transfer (on its
// worker when the request was made on the main thread) and must not throw through libcurl.
struct TSink {
  TAtomicFile* File = nullptr;
  bool WriteFailed = false;
  long long Limit = 0;  // bytes the body may have
  long long Received = 0;
  bool TooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) noexcept {
  auto* sink = static_cast<TSink*>(user);
  const size_t bytes = size * count;
  if (sink->File == nullptr) return bytes;  // HEAD: nothing to keep
  // A body without a length (chunked) is only stopped here; one that announces too much
  // never gets this far (CURLOPT_MAXFILESIZE_LARGE).
  if (static_cast<unsigned long long>(sink->Received) + bytes >
      static_cast<unsigned long long>(sink->Limit)) {
    sink->TooLarge = true;
    return 0;  // makes the transfer fail
  }
  sink->Received += static_cast<long long>(bytes);
  try {
    if (sink->File->Write(std::string_view(data, bytes))) return bytes;
  } catch (...) {
  }
  sink->WriteFailed = true;
  return 0;  // makes the transfer fail
}

// "30 s", "0.5 s": whole tenths, without the locale's decimal separator.
std::string SecondsText(long ms) {
  std::string text = std::to_string(ms / 1000);
  if (const long tenths = ms % 1000 / 100; tenths != 0) text += "." + std::to_string(tenths);
  return text + " s";
}

THttpsFault FaultOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return THttpsFault::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return THttpsFault::Certificate;
    default:
      return THttpsFault::Other;
  }
}

// Runs the request that `curl` is set up for, with the options every request shares.
THttpsReply Perform(CURLM* multi, CURL* curl, const TDatabaseSettings& settings,
                    const std::string& url, long timeoutMs, const THttpsClient::TProgress* progress,
                    CURLcode& code) {
  THttpsReply reply;
  char message[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.CaBundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.CaBundle.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.ConnectTimeoutMs);
  // Below the rate for the whole time, not merely silent for it: a server that sends a byte
  // now and then is given up too.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, settings.StallBytesPerSec);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, settings.StallTimeoutSec);
  // A server that keeps above the stall rate, yet sends slowly, is given up here.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs > 0 ? timeoutMs : 0L);

  const auto start = std::chrono::steady_clock::now();
  const TTransferResult transfer =
      RunTransfer(multi, curl, TTransferHooks{&settings.StopRequested, progress});
  code = transfer.Code;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.Status);
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
    reply.ContentLength = length;
  // The media type alone: what a message needs to say what the server sent.
  if (const char* type = nullptr;
      curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
    const std::string_view media(type);
    reply.ContentType = std::string(media.substr(0, media.find(';')));
    while (!reply.ContentType.empty() && reply.ContentType.back() == ' ')
      reply.ContentType.pop_back();
  }
  reply.Transferred = code == CURLE_OK;
  if (reply.Transferred) return reply;
  reply.Error = message[0] ? std::string(message) : std::string(curl_easy_strerror(code));
  reply.Fault = FaultOf(code);
  if (transfer.Stopped) {
    reply.Error = "stopped on the operator's request";
  } else if (code == CURLE_OPERATION_TIMEDOUT && timeoutMs > 0 &&
             elapsed + kTimeLimitSlack >= std::chrono::milliseconds(timeoutMs)) {
    // The connection's and the stall rule's time-outs keep libcurl's own words.
    reply.Error =
        "not complete within its time limit of " + SecondsText(timeoutMs) + ": " + reply.Error;
  }
  return reply;
}

}  // namespace

std::string EncodeUrlPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || c == '/';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

THttpsClient::THttpsClient(const TDatabaseSettings& settings) : FSettings(settings) {
  if (!GlobalInit()) return;
  FMulti = curl_multi_init();
  if (FMulti) FHandle = curl_easy_init();
}

THttpsClient::~THttpsClient() {
  if (FHandle) curl_easy_cleanup(Handle(FHandle));
  if (FMulti) curl_multi_cleanup(static_cast<CURLM*>(FMulti));
}

void THttpsClient::SetCookies(bool on) {
  // An empty cookie file switches on the in-memory cookie engine of this handle only.
  if (FHandle && on) curl_easy_setopt(Handle(FHandle), CURLOPT_COOKIEFILE, "");
}

THttpsReply THttpsClient::Head(const std::string& url) {
  if (!FHandle)
    return {false, 0, -1, "", "the HTTPS client could not be created", THttpsFault::Other};
  TSink sink;
  CURL* curl = Handle(FHandle);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t{0});  // no body, no limit
  CURLcode code = CURLE_OK;
  return Perform(static_cast<CURLM*>(FMulti), curl, FSettings, url, FSettings.IndexTimeoutMs,
                 nullptr, code);
}

THttpsReply THttpsClient::GetToFile(const std::string& url, const std::string& path,
                                    const TTransferLimits& limits, const TProgress& progress) {
  if (!FHandle)
    return {false, 0, -1, "", "the HTTPS client could not be created", THttpsFault::Other};
  TAtomicFile file(path);
  if (!file.Open()) return {false, 0, -1, "", file.Error(), THttpsFault::Other};
  TSink sink;
  sink.File = &file;
  sink.Limit = limits.MaxBytes;
  CURL* curl = Handle(FHandle);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.MaxBytes));
  CURLcode code = CURLE_OK;
  THttpsReply reply =
      Perform(static_cast<CURLM*>(FMulti), curl, FSettings, url, limits.TimeoutMs, &progress, code);
  if (sink.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    reply.Transferred = false;
    reply.Fault = THttpsFault::Other;
    reply.Error = "the body is larger than the download limit of " +
                  std::to_string(limits.MaxBytes) + " bytes";
  } else if (sink.WriteFailed) {
    reply.Transferred = false;
    reply.Fault = THttpsFault::Other;
    reply.Error = file.Error();
  }
  if (!reply.Success()) return reply;  // the temporary file goes with `file`
  // A body shorter than announced is no file, even where the transfer did not notice.
  curl_off_t received = 0;
  curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
  if (reply.ContentLength >= 0 && received != reply.ContentLength) {
    reply.Transferred = false;
    reply.Fault = THttpsFault::Other;
    reply.Error = "received " + std::to_string(received) + " of " +
                  std::to_string(reply.ContentLength) + " bytes";
    return reply;
  }
  if (!file.Commit()) {
    reply.Transferred = false;
    reply.Fault = THttpsFault::Other;
    reply.Error = file.Error();
  }
  return reply;
}

}  // namespace digin
