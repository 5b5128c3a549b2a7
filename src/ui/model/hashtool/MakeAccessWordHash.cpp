// Build-time tool: writes the header that holds the hash of the super-user access word, so
// that the binaries hold the hash and never the word.
//   digin-access-word-hash WORD HEADER [SEED]
// With SEED (the package build's SOURCE_DATE_EPOCH) the salt comes from it, so that two builds
// of one commit make the same binaries; without it the salt is random.
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "ui/model/AccessWord.h"

namespace {

unsigned char gSeed[crypto_generichash_BYTES];
std::uint64_t gDraws = 0;

// Each draw: the bytes of a seed made from the build's seed and the draw's number.
void SeededBytes(void* buffer, std::size_t size) {
  unsigned char input[sizeof gSeed + sizeof gDraws];
  std::memcpy(input, gSeed, sizeof gSeed);
  std::memcpy(input + sizeof gSeed, &gDraws, sizeof gDraws);
  ++gDraws;
  unsigned char seed[randombytes_SEEDBYTES];
  crypto_generichash(seed, sizeof seed, input, sizeof input, nullptr, 0);
  randombytes_buf_deterministic(buffer, size, seed);
}

std::uint32_t SeededNumber() {
  std::uint32_t number = 0;
  SeededBytes(&number, sizeof number);
  return number;
}

const char* SeededName() {
  return "seeded";
}

randombytes_implementation gSeeded = {SeededName, SeededNumber, nullptr,
                                      nullptr,    SeededBytes,  nullptr};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s WORD HEADER [SEED]\n", argv[0]);
    return 2;
  }
  if (argc == 4) {
    // Before libsodium starts: it takes its random source once.
    const std::string text = std::string("digin access word salt ") + argv[3];
    crypto_generichash(gSeed, sizeof gSeed, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), nullptr, 0);
    randombytes_set_implementation(&gSeeded);
  }
  const std::string hash = digin::HashAccessWord(argv[1]);
  if (hash.empty()) {
    std::fprintf(stderr, "%s: the hash of the access word could not be made\n", argv[0]);
    return 1;
  }
  const std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "// Made by the build (digin-access-word-hash): the super-user access word's hash.\n"
           "#pragma once\n\n"
           "inline constexpr char kSuperUserAccessHash[] = \""
        << hash << "\";\n";
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
