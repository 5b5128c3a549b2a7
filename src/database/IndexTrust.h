// Whether a downloaded index may stand as the model's remote database: with trusted keys, a
// good signature for the index's own name, and a trusted timestamp no older than that of the
// newest index accepted before (kept per model in the data folder), so that a server cannot
// replay an older signed index.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/Signature.h"

namespace digin {

struct TIndexTrust {
  bool Accepted = false;
  std::string Reason;  // names the file and the fault; empty when accepted
  TSignatureCheck Signature;
};

// `data` holds the downloaded index and `signatureText` its signature's text (nullopt when
// there is none); the file name the signature must name is `indexName`. `stampFile` holds the
// newest accepted timestamp. With no keys every index is accepted (unsigned).
TIndexTrust JudgeIndexBytes(std::string_view data, const std::optional<std::string>& signatureText,
                            const std::string& indexName, const std::string& stampFile,
                            const std::vector<TPublicKey>& keys);

// Keeps the timestamp of an accepted index when it is newer than the one kept. Empty, or the
// reason it could not be written.
std::string RecordAcceptedIndex(const std::string& stampFile, long long timestamp);

// The timestamp kept in `stampFile`; nullopt when none was kept.
std::optional<long long> AcceptedIndexTimestamp(const std::string& stampFile);

// A trusted timestamp as a date: "2027-01-01 00:00:00 UTC".
std::string TimestampText(long long seconds);

}  // namespace digin
