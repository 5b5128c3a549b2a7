/*
 * Computes SHA-256 through OpenSSL's EVP functions, for bytes fed in pieces or for a whole file
 * read in blocks. The Ok flag carries the state between calls: the constructor sets it, and a
 * failed Update or a successful Finish clears it. From then on Update does nothing and Finish
 * returns none, so a caller needs to check only the result of Finish.
 */
#include "update/FileDigest.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

#include "platform/Diagnostics.h"

namespace digin {
namespace {

struct TDigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

struct TSha256::TState {
  std::unique_ptr<EVP_MD_CTX, TDigestFree> Context{EVP_MD_CTX_new()};
  bool Ok = false;
};

TSha256::TSha256() : FState(std::make_unique<TState>()) {
  FState->Ok =
      FState->Context && EVP_DigestInit_ex(FState->Context.get(), EVP_sha256(), nullptr) == 1;
  if (!FState->Ok) ReportDiagnostic("SHA-256 is not available");
}

// Defined here because the unique_ptr can delete TState only where that type is complete.
TSha256::~TSha256() = default;

void TSha256::Update(std::string_view Bytes) {
  if (FState->Ok && !Bytes.empty()) {
    FState->Ok = EVP_DigestUpdate(FState->Context.get(), Bytes.data(), Bytes.size()) == 1;
  }
}

std::optional<std::string> TSha256::Finish() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int size = 0;
  if (!FState->Ok || EVP_DigestFinal_ex(FState->Context.get(), digest.data(), &size) != 1) {
    return std::nullopt;
  }
  FState->Ok = false;  // finished: a further Update is ignored
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // Two digits and the terminating zero.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

std::optional<std::string> FileSha256(const std::string& Path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(Path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    ReportDiagnostic("cannot open \"" + Path + "\" for its checksum");
    return std::nullopt;
  }
  TSha256 digest;
  std::array<char, 65536> block;
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
    digest.Update({block.data(), got});
    // A short block means the end of the file or an error; ferror below tells which. A file of
    // exactly 65536 bytes takes a second read of 0 bytes, which Update ignores.
    if (got < block.size()) break;
  }
  if (std::ferror(file.get())) {
    ReportDiagnostic("reading \"" + Path + "\" for its checksum failed");
    return std::nullopt;
  }
  return digest.Finish();
}

}  // namespace digin
