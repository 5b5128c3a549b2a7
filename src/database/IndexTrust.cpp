#include "database/IndexTrust.h"

#include <charconv>
#include <ctime>
#include <fstream>
#include <iterator>

#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace digin {

std::string TimestampText(long long seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  char text[40];
  if (!gmtime_r(&time, &utc) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0)
    return std::to_string(seconds);
  return text;
}

std::optional<long long> AcceptedIndexTimestamp(const std::string& stampFile) {
  std::ifstream in(stampFile);
  if (!in) return std::nullopt;
  const std::string text = Trim(std::string((std::istreambuf_iterator<char>(in)), {}));
  long long seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return seconds;
}

std::string RecordAcceptedIndex(const std::string& stampFile, long long timestamp) {
  const std::optional<long long> kept = AcceptedIndexTimestamp(stampFile);
  if (kept && *kept >= timestamp) return {};
  std::string error;
  if (!WriteFileAtomically(stampFile, std::to_string(timestamp) + "\n", error)) return error;
  return {};
}

TIndexTrust JudgeIndexBytes(std::string_view data, const std::optional<std::string>& signatureText,
                            const std::string& indexName, const std::string& stampFile,
                            const std::vector<TPublicKey>& keys) {
  TIndexTrust trust;
  if (keys.empty()) {
    trust.Accepted = true;
    return trust;
  }
  trust.Signature = CheckSignature(data, signatureText, keys, indexName);
  const TSignatureCheck& check = trust.Signature;
  if (!check.Good()) {
    trust.Reason = check.Reason;
    return trust;
  }
  // Without a trusted timestamp an older index could not be told from a newer one.
  if (!check.Timestamp) {
    trust.Reason = "\"" + indexName + "\": a signature without a trusted timestamp";
    return trust;
  }
  if (const std::optional<long long> kept = AcceptedIndexTimestamp(stampFile);
      kept && *check.Timestamp < *kept) {
    trust.Reason = "\"" + indexName + "\": an index older than one already accepted (signed " +
                   TimestampText(*check.Timestamp) + ", accepted before: signed " +
                   TimestampText(*kept) + ")";
    return trust;
  }
  trust.Accepted = true;
  return trust;
}

}  // namespace digin
