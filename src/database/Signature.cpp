/*
 * Turns minisign text into keys and signatures, and decides whether a signature vouches for given
 * bytes under a given file name. CheckFileSignature reads the file and the signature beside it and
 * hands both to CheckSignature, which parses, finds the signing key, verifies the data, then the
 * trusted comment, and last compares the file name. That order matters: fields of the trusted
 * comment are read only after the global signature has proved it. The parsers also start libsodium
 * through SodiumReady, so the verification calls rely on a successful parse before them.
 */
#include "database/Signature.h"

#include <sodium.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/Text.h"

namespace digin {

namespace {

// A .minisig or a key file is a few hundred bytes; more is not one.
constexpr std::size_t kMaxSignatureFileBytes = 8 * 1024;
constexpr std::size_t kMaxTrustedCommentBytes = 1024;
// Has no blank after the colon, unlike kTrusted, so an empty comment still matches. The text after
// kTrusted is signed, so its prefix must be cut off at exactly the right byte.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool SodiumReady() {
  // sodium_init returns 0 on the first success, 1 when already initialised and -1 on failure, so
  // both non-negative results count. The static keeps the answer, a failure included, for the life
  // of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The views point into `text`, which must outlive them. A final line break adds no empty line:
// "a\r\nb\n" gives "a" and "b", while "a\n\n" gives "a" and "".
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Decodes base64 to exactly `size` bytes.
bool DecodeBase64(std::string_view text, std::uint8_t* out, std::size_t size) {
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  // Given an end pointer, libsodium reports success even when it stops at a foreign character, so
  // the end must be compared too. Without that, valid base64 followed by other text would pass.
  return length == size && end == text.data() + text.size();
}

std::string Quoted(std::string_view name) {
  return "\"" + std::string(name) + "\"";
}

}  // namespace

std::string KeyIdText(const TKeyId& id) {
  // minisign prints the ID as a little-endian number, in hex without leading zeros.
  unsigned long long number = 0;
  // Goes from the last byte down, so id[0] ends up lowest: the bytes 01 02 followed by six zeros
  // give 0x0201, printed as "201". Eight bytes need at most 16 digits, which fit the buffer with
  // the final null.
  for (std::size_t i = id.size(); i-- > 0;) number = number << 8 | id[i];
  char text[24];
  std::snprintf(text, sizeof text, "%llX", number);
  return text;
}

// `key` is written only once every check has passed, so a refused text leaves it unchanged. Source
// is not touched here; the caller fills it in.
bool ParsePublicKey(std::string_view text, TPublicKey& key, std::string& error) {
  std::vector<std::string_view> lines = Lines(text);
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  if (!lines.empty() && lines.front().substr(0, kUntrusted.size()) == kUntrusted)
    lines.erase(lines.begin());
  if (lines.size() != 1) {
    error = "not a minisign public key (an \"untrusted comment:\" line, then the key)";
    return false;
  }
  // The layout is 2 bytes of algorithm, 8 of key ID and 32 of key, 42 in all.
  std::array<std::uint8_t, 2 + 8 + 32> bytes{};
  if (!SodiumReady() || !DecodeBase64(Trim(lines.front()), bytes.data(), bytes.size())) {
    error = "not a minisign public key (its key line is not 42 bytes in base64)";
    return false;
  }
  if (bytes[0] != 'E' || bytes[1] != 'd') {
    error = "not an Ed25519 minisign public key";
    return false;
  }
  std::copy(bytes.begin() + 2, bytes.begin() + 10, key.KeyId.begin());
  std::copy(bytes.begin() + 10, bytes.end(), key.Key.begin());
  return true;
}

// On failure `signature` may be partly filled, because the key ID, signature and comment are
// stored before the last checks. Use it only when the result is true.
bool ParseSignatureFile(std::string_view text, TSignatureFile& signature, std::string& error) {
  if (text.size() > kMaxSignatureFileBytes) {
    error = "larger than a signature file can be";
    return false;
  }
  std::vector<std::string_view> lines = Lines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted) {
    error =
        "not a minisign signature (four lines: untrusted comment, signature, trusted "
        "comment, global signature)";
    return false;
  }
  std::array<std::uint8_t, 2 + 8 + 64> bytes{};
  if (!SodiumReady() || !DecodeBase64(Trim(lines[1]), bytes.data(), bytes.size())) {
    error = "its signature line is not 74 bytes in base64";
    return false;
  }
  // The second letter selects what was signed: 'D' the hash of the data, 'd' the data itself.
  // CheckSignature branches on the flag set from it.
  if (bytes[0] != 'E' || (bytes[1] != 'D' && bytes[1] != 'd')) {
    error = "an unknown signature algorithm";
    return false;
  }
  signature.Prehashed = bytes[1] == 'D';
  std::copy(bytes.begin() + 2, bytes.begin() + 10, signature.KeyId.begin());
  std::copy(bytes.begin() + 10, bytes.end(), signature.Signature.begin());
  // Taken without Trim, unlike the base64 lines: the global signature covers these exact bytes, so
  // dropping a trailing blank would make a good comment fail.
  signature.TrustedComment = std::string(lines[2].substr(kTrusted.size()));
  if (signature.TrustedComment.size() > kMaxTrustedCommentBytes) {
    error = "its trusted comment is too long";
    return false;
  }
  if (!DecodeBase64(Trim(lines[3]), signature.GlobalSignature.data(),
                    signature.GlobalSignature.size())) {
    error = "its global signature is not 64 bytes in base64";
    return false;
  }
  return true;
}

// The first matching field wins. In "timestamp:5\tfile:a.bin" the name "file" skips the first
// field and yields "a.bin". The name must be followed directly by ':', so "filename:x" does not
// match, and "file:" yields an empty text, not nullopt.
std::optional<std::string> TrustedCommentField(std::string_view comment, std::string_view name) {
  for (;;) {
    const std::size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.size() > name.size() && field.substr(0, name.size()) == name &&
        field[name.size()] == ':')
      return std::string(field.substr(name.size() + 1));
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

TSignatureCheck CheckSignature(std::string_view data,
                               const std::optional<std::string>& signatureText,
                               const std::vector<TPublicKey>& keys, std::string_view fileName) {
  TSignatureCheck check;
  const std::string file = Quoted(fileName);
  // Clears what only a good signature may report, but keeps KeyId, so a caller can still tell
  // which key made a refused signature.
  const auto fail = [&](TSignatureFault fault, std::string reason) {
    check.Fault = fault;
    check.Reason = file + ": " + std::move(reason);
    check.TrustedComment.clear();
    check.Timestamp.reset();
    return check;
  };
  if (!signatureText) return fail(TSignatureFault::NoSignature, "no signature");
  TSignatureFile signature;
  std::string error;
  if (!ParseSignatureFile(*signatureText, signature, error))
    return fail(TSignatureFault::Malformed, "a bad signature: " + error);
  check.KeyId = KeyIdText(signature.KeyId);
  const TPublicKey* key = nullptr;
  // Matching the ID only selects a key and proves nothing yet; the verification below does. Should
  // two keys share an ID, the last one is used.
  for (const TPublicKey& trusted : keys)
    if (trusted.KeyId == signature.KeyId) key = &trusted;
  if (!key)
    return fail(TSignatureFault::UntrustedKey,
                "signed by a key that is not trusted (key ID " + check.KeyId + ")");

  bool good = false;
  if (signature.Prehashed) {
    // BYTES_MAX is 64, the BLAKE2b-512 length that prehashed signatures cover. The hash takes no
    // key, and another length would give a different hash, not a shortened one.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    good = crypto_sign_verify_detached(signature.Signature.data(), hash.data(), hash.size(),
                                       key->Key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(signature.Signature.data(),
                                       reinterpret_cast<const unsigned char*>(data.data()),
                                       data.size(), key->Key.data()) == 0;
  }
  if (!good)
    return fail(TSignatureFault::BadSignature,
                "a bad signature (the file was changed after signing)");

  // The trusted comment is signed together with the signature itself.
  std::string global(signature.Signature.begin(), signature.Signature.end());
  // The signed message is the 64 raw signature bytes followed by the comment without its "trusted
  // comment: " prefix. This ties the comment to this one signature, so it cannot be moved to
  // another.
  global += signature.TrustedComment;
  if (crypto_sign_verify_detached(signature.GlobalSignature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key->Key.data()) != 0)
    return fail(TSignatureFault::BadSignature, "a bad signature (its trusted comment was changed)");

  // A signature that is valid for other content must not pass under this name, for instance when
  // two signed files are swapped together with their signatures. The comparison is exact, so
  // `fileName` has to come without its folder.
  const std::optional<std::string> named = TrustedCommentField(signature.TrustedComment, "file");
  if (!named) return fail(TSignatureFault::OtherFile, "a signature that names no file");
  if (*named != fileName)
    return fail(TSignatureFault::OtherFile,
                "a signature for another file (" + Quoted(*named) + ")");

  check.Fault = TSignatureFault::None;
  check.TrustedComment = signature.TrustedComment;
  if (const auto stamp = TrustedCommentField(signature.TrustedComment, "timestamp")) {
    long long seconds = 0;
    const auto [end, ec] = std::from_chars(stamp->data(), stamp->data() + stamp->size(), seconds);
    // The whole field must be a number: "12x" stops early and leaves Timestamp empty. The
    // signature still counts as good, as the time is only extra information.
    if (ec == std::errc() && end == stamp->data() + stamp->size()) check.Timestamp = seconds;
  }
  return check;
}

std::optional<std::string> ReadSignatureBeside(const std::string& path) {
  std::ifstream in(path + kSignatureSuffix, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[1024];
  // The last, short block sets the stream's fail state, so gcount decides whether there is still
  // something to append: 2500 bytes arrive as 1024, 1024 and 452. An empty file gives an empty
  // text, which is then reported as Malformed, not as NoSignature.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxSignatureFileBytes) break;  // the parse refuses it
  }
  return text;
}

TSignatureCheck CheckFileSignature(const std::string& path, const std::vector<TPublicKey>& keys) {
  std::ifstream in(path, std::ios::binary);
  TSignatureCheck check;
  if (!in) {
    // A file that cannot be opened shares its fault with a missing signature; only Reason tells
    // the two apart.
    check.Fault = TSignatureFault::NoSignature;
    check.Reason = Quoted(ExtractFileName(path)) + ": cannot be read";
    return check;
  }
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return CheckSignature(data, ReadSignatureBeside(path), keys, ExtractFileName(path));
}

}  // namespace digin
