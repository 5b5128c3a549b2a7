/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, from pieces or from a whole file. One
 * flag in the hidden state carries success from the constructor through each update to the finish,
 * so a caller need check only the final result. The file function streams its blocks through the
 * same class.
 */
#include "update/FileDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/Diagnostics.h"
#include "platform/NoFollowOpen.h"

namespace digin {
namespace {

struct TDigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

struct TSha256::TState {
  // The allocation can give null, so the constructor tests the pointer before using it.
  std::unique_ptr<EVP_MD_CTX, TDigestFree> Context{EVP_MD_CTX_new()};
  bool Ok = false;
};

TSha256::TSha256() : FState(std::make_unique<TState>()) {
  FState->Ok =
      FState->Context && EVP_DigestInit_ex(FState->Context.get(), EVP_sha256(), nullptr) == 1;
  if (!FState->Ok) ReportDiagnostic("SHA-256 is not available");
}

TSha256::~TSha256() = default;

void TSha256::Update(std::string_view Bytes) {
  if (FState->Ok && !Bytes.empty()) {
    FState->Ok = EVP_DigestUpdate(FState->Context.get(), Bytes.data(), Bytes.size()) == 1;
  }
}

std::optional<std::string> TSha256::Finish() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int size = 0;
  // A second Finish gives none as well, because the first one clears the flag.
  if (!FState->Ok || EVP_DigestFinal_ex(FState->Context.get(), digest.data(), &size) != 1) {
    return std::nullopt;
  }
  FState->Ok = false;  // finished: a further Update is ignored
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // Two digits and the terminating zero: the byte 10 becomes "0a".
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::optional<std::string> FileSha256(const std::string& Path) {
  std::string error;
  const TUniqueFd file = OpenRegularFile(Path, O_RDONLY, 0, error);
  if (!file.Valid()) {
    ReportDiagnostic("cannot open \"" + Path + "\" for its checksum: " + error);
    return std::nullopt;
  }
  TSha256 digest;
  std::array<char, 65536> block;
  for (;;) {
    const ssize_t got = ::read(file.Get(), block.data(), block.size());
    // A signal that interrupted the read is no failure; the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ReportDiagnostic("reading \"" + Path + "\" for its checksum failed");
      return std::nullopt;
    }
    // Zero means end of file, so an empty file yields the digest of no bytes.
    if (got == 0) break;
    digest.Update({block.data(), static_cast<std::size_t>(got)});
  }
  return digest.Finish();
}

}  // namespace digin
