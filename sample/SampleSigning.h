// Signing in minisign's formats, for the sample database and the tests: a key pair, its
// public-key and secret-key files (without a password), and detached signatures.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "database/Signature.h"

namespace digin::sample {

struct TSigningKey {
  TKeyId KeyId{};
  std::array<std::uint8_t, 64> SecretKey{};
  std::array<std::uint8_t, 32> PublicKey{};
};

// A key pair from a 32-byte seed: the same seed always gives the same key.
TSigningKey SigningKeyFromSeed(std::string_view seedText);
// The key as the tool trusts it.
TPublicKey PublicKeyOf(const TSigningKey& key);

// minisign's key files: "untrusted comment:" line, then the base64 line.
std::string PublicKeyFileText(const TSigningKey& key);
std::string SecretKeyFileText(const TSigningKey& key);

// What minisign writes by default: "timestamp:SECONDS\tfile:NAME\thashed".
std::string DefaultTrustedComment(std::string_view fileName, long long timestamp);

// A .minisig of `data`: prehashed ("ED") or, with legacy, over the data itself ("Ed").
std::string SignatureText(const TSigningKey& key, std::string_view data,
                          std::string_view trustedComment, bool legacy = false);

// Writes PATH.minisig for the file at `path` with the default trusted comment.
bool SignFile(const TSigningKey& key, const std::string& path, long long timestamp,
              std::string& error);

// The sample key of the demo database: made from a fixed seed, so that the same release
// always gives the same bytes. It signs nothing but samples.
TSigningKey SampleSigningKey();
// The trusted timestamp of the sample release's signatures.
inline constexpr long long kSampleSignatureTimestamp = 1798761600;  // 2027-01-01
// The sample public key's file, beside the models' folders.
inline constexpr const char* kSamplePublicKeyFile = "sample-key.pub";
inline constexpr const char* kSampleSecretKeyFile = "sample-key.key";

}  // namespace digin::sample
