#include "update/FileDigest.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <memory>

#include "platform/Diagnostics.h"

namespace digin {
namespace {

struct TDigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::optional<std::string> FileSha256(const std::string& Path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(Path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    ReportDiagnostic("cannot open \"" + Path + "\" for its checksum");
    return std::nullopt;
  }
  const std::unique_ptr<EVP_MD_CTX, TDigestFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    ReportDiagnostic("SHA-256 is not available");
    return std::nullopt;
  }
  std::array<unsigned char, 65536> block;
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
    if (got > 0 && EVP_DigestUpdate(context.get(), block.data(), got) != 1) return std::nullopt;
    if (got < block.size()) break;
  }
  if (std::ferror(file.get())) {
    ReportDiagnostic("reading \"" + Path + "\" for its checksum failed");
    return std::nullopt;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1) return std::nullopt;
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace digin
