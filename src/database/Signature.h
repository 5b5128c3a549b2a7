// Detached signatures of database files in minisign's formats: public-key files and
// NAME.minisig files, checked with libsodium against the keys the operator trusts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace digin {

using TKeyId = std::array<std::uint8_t, 8>;

struct TPublicKey {
  TKeyId KeyId{};
  std::array<std::uint8_t, 32> Key{};
  std::string Source;  // where it came from (a file, "the build"), for doctor and messages
};

// The key ID as minisign prints it: upper-case hex digits of a little-endian number.
std::string KeyIdText(const TKeyId& id);

// A public-key file ("untrusted comment:" line, then the key's base64 line) or the base64
// line alone. False with the reason when it is not one.
bool ParsePublicKey(std::string_view text, TPublicKey& key, std::string& error);

struct TSignatureFile {
  bool Prehashed = true;  // "ED": over the file's BLAKE2b-512; "Ed": over the file itself
  TKeyId KeyId{};
  std::array<std::uint8_t, 64> Signature{};
  std::string TrustedComment;
  std::array<std::uint8_t, 64> GlobalSignature{};
};

bool ParseSignatureFile(std::string_view text, TSignatureFile& signature, std::string& error);

enum class TSignatureFault {
  None,
  NoSignature,   // no NAME.minisig beside the file
  Malformed,     // the .minisig cannot be read as one
  UntrustedKey,  // made by a key that is not trusted
  BadSignature,  // the file or the trusted comment was changed after signing
  OtherFile,     // a good signature whose trusted comment names another file
};

struct TSignatureCheck {
  TSignatureFault Fault = TSignatureFault::NoSignature;
  std::string KeyId;                   // of the signature, once it could be read
  std::string TrustedComment;          // once the signature was found good
  std::optional<long long> Timestamp;  // the trusted comment's "timestamp:", seconds
  std::string Reason;                  // names the file and the fault; empty when good
  bool Good() const { return Fault == TSignatureFault::None; }
};

// Checks `data`, the bytes of the file `fileName`, against the text of its .minisig
// (`signatureText`, nullopt when there is none) with the trusted `keys`. A good signature is
// made by one of the keys, over these bytes, with an intact trusted comment whose "file:"
// field names `fileName`.
TSignatureCheck CheckSignature(std::string_view data,
                               const std::optional<std::string>& signatureText,
                               const std::vector<TPublicKey>& keys, std::string_view fileName);

// The same for a file on disk and the NAME.minisig beside it.
TSignatureCheck CheckFileSignature(const std::string& path, const std::vector<TPublicKey>& keys);

// The text of the .minisig beside `path`; nullopt when there is none.
std::optional<std::string> ReadSignatureBeside(const std::string& path);

// The suffix of a signature file.
inline constexpr const char* kSignatureSuffix = ".minisig";

// The trusted comment's field `name` ("file", "timestamp"): fields are separated by tabs, as
// minisign writes them, each "name:value".
std::optional<std::string> TrustedCommentField(std::string_view comment, std::string_view name);

}  // namespace digin
