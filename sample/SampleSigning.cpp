/*
 * Derives an Ed25519 key pair from a text and uses it, through libsodium, to write key files and
 * detached signatures. SigningKeyFromSeed comes first, as it initialises the library and makes the
 * key that the other functions take. SignFile reads a file, has SignatureText sign its bytes and
 * writes the result beside it. Nothing random goes in, so the same key, data and comment give the
 * same text.
 */
#include "SampleSigning.h"

#include <sodium.h>

#include <fstream>
#include <iterator>

#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace digin::sample {

namespace {

template <std::size_t N>
std::string Base64(const std::array<std::uint8_t, N>& bytes) {
  // The length macro counts the terminating zero: 42 bytes need 57 places, of which 56 characters
  // remain after the resize.
  std::string text(sodium_base64_ENCODED_LEN(N, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), N, sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

TSigningKey SigningKeyFromSeed(std::string_view seedText) {
  // A repeated call is harmless: sodium_init returns 1 when the library is already set up, and
  // only a negative result is a failure.
  if (sodium_init() < 0) return {};
  std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
  // Hashing brings a seed text of any length to the exact size that crypto_sign_seed_keypair
  // takes.
  crypto_generichash(seed.data(), seed.size(), Bytes(seedText), seedText.size(), nullptr, 0);
  TSigningKey key;
  crypto_sign_seed_keypair(key.PublicKey.data(), key.SecretKey.data(), seed.data());
  std::array<std::uint8_t, 8> id{};
  // The ID is computed from the public key, so the seed text fixes it too, and key files and
  // signatures made from one key agree on it.
  crypto_generichash(id.data(), id.size(), key.PublicKey.data(), key.PublicKey.size(), nullptr, 0);
  key.KeyId = id;
  return key;
}

TPublicKey PublicKeyOf(const TSigningKey& key) {
  TPublicKey pub;
  pub.KeyId = key.KeyId;
  pub.Key = key.PublicKey;
  pub.Source = "sample key";
  return pub;
}

std::string PublicKeyFileText(const TSigningKey& key) {
  // 42 bytes: 2 for the algorithm, 8 for the key ID from offset 2, 32 for the public key from
  // offset 10.
  std::array<std::uint8_t, 42> bytes{'E', 'd'};
  std::copy(key.KeyId.begin(), key.KeyId.end(), bytes.begin() + 2);
  std::copy(key.PublicKey.begin(), key.PublicKey.end(), bytes.begin() + 10);
  return "untrusted comment: minisign public key " + KeyIdText(key.KeyId) + "\n" + Base64(bytes) +
         "\n";
}

std::string SecretKeyFileText(const TSigningKey& key) {
  // Algorithm "Ed", no key derivation (no password), BLAKE2b checksum, an unused salt and
  // limits, then key ID, secret key and the checksum over algorithm, ID and key.
  std::array<std::uint8_t, 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32> bytes{'E', 'd', 0, 0, 'B', '2'};
  // This comes to 54, so the ID takes bytes 54-61, the secret key 62-125 and the checksum 126-157
  // of the 158.
  std::size_t at = 2 + 2 + 2 + 32 + 8 + 8;
  std::copy(key.KeyId.begin(), key.KeyId.end(), bytes.begin() + at);
  std::copy(key.SecretKey.begin(), key.SecretKey.end(), bytes.begin() + at + 8);
  // The checksum's input is put together separately, because in `bytes` the salt and limits lie
  // between the algorithm and the key ID.
  std::array<std::uint8_t, 2 + 8 + 64> summed{'E', 'd'};
  std::copy(key.KeyId.begin(), key.KeyId.end(), summed.begin() + 2);
  std::copy(key.SecretKey.begin(), key.SecretKey.end(), summed.begin() + 10);
  crypto_generichash(bytes.data() + at + 8 + 64, 32, summed.data(), summed.size(), nullptr, 0);
  return "untrusted comment: minisign encrypted secret key\n" + Base64(bytes) + "\n";
}

std::string DefaultTrustedComment(std::string_view fileName, long long timestamp) {
  return "timestamp:" + std::to_string(timestamp) + "\tfile:" + std::string(fileName) + "\thashed";
}

std::string SignatureText(const TSigningKey& key, std::string_view data,
                          std::string_view trustedComment, bool legacy) {
  // The second letter tells a verifier what was signed: 'D' the hash of the data, 'd' the data
  // itself. It must match the branch taken below.
  std::array<std::uint8_t, 74> line{'E', static_cast<std::uint8_t>(legacy ? 'd' : 'D')};
  std::copy(key.KeyId.begin(), key.KeyId.end(), line.begin() + 2);
  std::uint8_t* signature = line.data() + 10;
  if (legacy) {
    crypto_sign_detached(signature, nullptr, Bytes(data), data.size(), key.SecretKey.data());
  } else {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), Bytes(data), data.size(), nullptr, 0);
    crypto_sign_detached(signature, nullptr, hash.data(), hash.size(), key.SecretKey.data());
  }
  // The second signature covers the first one followed by the trusted comment, without its
  // "trusted comment: " label. Changing the comment or pairing it with another signature breaks
  // it; the untrusted comment is covered by neither.
  std::string global(reinterpret_cast<const char*>(signature), 64);
  global += trustedComment;
  std::array<std::uint8_t, 64> globalSignature{};
  crypto_sign_detached(globalSignature.data(), nullptr, Bytes(global), global.size(),
                       key.SecretKey.data());
  return "untrusted comment: signature from minisign secret key\n" + Base64(line) +
         "\ntrusted comment: " + std::string(trustedComment) + "\n" + Base64(globalSignature) +
         "\n";
}

bool SignFile(const TSigningKey& key, const std::string& path, long long timestamp,
              std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the bare file name goes into the signed comment, so the signature does not depend on the
  // folder the file lies in.
  const std::string text =
      SignatureText(key, data, DefaultTrustedComment(ExtractFileName(path), timestamp));
  return WriteFileAtomically(path + kSignatureSuffix, text, error);
}

TSigningKey SampleSigningKey() {
  // Any change to this text gives another key pair and key ID, and with them other key files and
  // signatures throughout the database.
  return SigningKeyFromSeed("digin-sample-db sample signing key");
}

}  // namespace digin::sample
