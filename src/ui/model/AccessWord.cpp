#include "ui/model/AccessWord.h"

#include <sodium.h>

#include "platform/Text.h"

namespace digin {
namespace {

// Interactive limits: a check takes a fraction of a second on a desktop (about 65 ms) and
// costs a guess as much; the hash names its limits, so a check reads them from it.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr std::size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

bool SodiumReady() {
  // Idempotent and safe from any thread.
  return sodium_init() >= 0;
}

}  // namespace

std::string HashAccessWord(std::string_view Word) {
  char hash[crypto_pwhash_STRBYTES] = {};
  if (!SodiumReady() ||
      crypto_pwhash_str(hash, Word.data(), Word.size(), kOpsLimit, kMemLimit) != 0)
    return {};
  return hash;
}

bool AccessWordMatches(const std::string& Hash, std::string_view Typed) {
  if (Hash.empty() || !SodiumReady()) return false;
  std::string lower = LowerCaseAscii(Typed);
  const bool matches = crypto_pwhash_str_verify(Hash.c_str(), lower.data(), lower.size()) == 0;
  sodium_memzero(lower.data(), lower.size());
  return matches;
}

}  // namespace digin
