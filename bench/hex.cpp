// Benchmark "hex": the record walk over the HEX file of an 8 MiB random image, side by side
// with objcopy reading the same file in the same run.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "firmware/HexRecordWalk.h"
#include "support/ChildProcess.h"

// Builds an image from a fixed seed, has objcopy turn it into HEX, then times the walk and objcopy
// over that same file and prints their throughputs and ratio. Each walk round must give back the
// byte sum taken while the image was generated, so a walk that loses data ends the run with exit
// code 1 instead of a figure. All files lie in one scratch folder that lives as long as the try
// block in main.
extern char** environ;

namespace {

constexpr std::size_t kImageSize = 8 * 1024 * 1024;
constexpr int kRounds = 3;  // best of, so a busy moment on a shared machine does not count

using TClock = std::chrono::steady_clock;

// A folder for the run's files, removed at the end whatever happens.
struct TScratch {
  std::filesystem::path Path;
  TScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "digin-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so the path is taken from pattern only
    // after the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    Path = pattern;
  }
  ~TScratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
};

double Seconds(TClock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main() {
  // Catching here guarantees that the stack unwinds, so the scratch folder is removed on a throw
  // as well as on the early returns.
  try {
    TScratch scratch;
    const std::string bin = (scratch.Path / "image.bin").string();
    const std::string hex = (scratch.Path / "image.hex").string();
    const std::string back = (scratch.Path / "back.bin").string();

    std::mt19937_64 random(1);
    std::vector<std::uint64_t> image(kImageSize / 8);
    std::uint64_t expectedSum = 0;
    for (auto& word : image) {
      word = random();
      // Adds the word's eight bytes one by one; 0x0102 adds 2 + 1 = 3. The sum does not depend on
      // byte order, but it would not notice bytes that swapped places.
      for (int i = 0; i < 8; ++i) expectedSum += (word >> (8 * i)) & 0xFF;
    }
    {
      std::ofstream out(bin, std::ios::binary);
      out.write(reinterpret_cast<const char*>(image.data()),
                static_cast<std::streamsize>(kImageSize));
      // The flush brings a write error out here; the closing brace then closes the file before
      // objcopy reads it.
      if (!out.flush()) throw std::runtime_error("cannot write the image");
    }
    if (!digin::test::RunTool({"objcopy", "-I", "binary", "-O", "ihex", bin, hex})) {
      std::fprintf(stderr, "bench hex: objcopy could not make the HEX file\n");
      return 1;
    }
    const double megabytes = static_cast<double>(std::filesystem::file_size(hex)) / 1e6;
    std::printf("image: %zu bytes, HEX file: %.1f MB\n", kImageSize, megabytes);

    // A program pass counts the lines first, then walks; both are timed, the walk is the figure.
    double countBest = 1e9;
    double walkBest = 1e9;
    digin::THexRecordWalk walk;
    if (!walk.Open(hex)) throw std::runtime_error("cannot open the HEX file");
    for (int round = 0; round < kRounds; ++round) {
      auto start = TClock::now();
      std::uint32_t lines = 0;
      if (!walk.CountLines(lines)) throw std::runtime_error("cannot count the lines");
      countBest = std::min(countBest, Seconds(TClock::now() - start));

      start = TClock::now();
      std::uint64_t sum = 0;
      std::size_t failed = 0;
      digin::THexRecord record;
      while (walk.Next(record)) {
        if (!record.ChecksumOk) ++failed;
        // Checksums count for every record, but only data bytes belong to the sum: an extended
        // address record for 0x0001 would add 1 to it.
        if (record.Type != digin::kHexData) continue;
        for (const std::uint8_t byte : record.Data) sum += byte;
      }
      walkBest = std::min(walkBest, Seconds(TClock::now() - start));
      // Checked after the time is taken, so it costs the figure nothing. The line numbers must
      // agree with the count made before the walk.
      if (sum != expectedSum || failed != 0 || walk.ReadFailed() || walk.LineNumber() != lines) {
        throw std::runtime_error("the walk did not give the image back");
      }
    }

    double objcopyBest = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      const auto start = TClock::now();
      // This time includes starting the process and writing back.bin, whose contents are not
      // compared.
      if (!digin::test::RunTool({"objcopy", "-I", "ihex", "-O", "binary", hex, back})) {
        std::fprintf(stderr, "bench hex: objcopy could not read the HEX file\n");
        return 1;
      }
      objcopyBest = std::min(objcopyBest, Seconds(TClock::now() - start));
    }

    // Both rates are in HEX file text, not image bytes, so the ratio is simply objcopy's best time
    // over the walk's: 0.2 s against 0.1 s gives 2.00.
    const double walkMBps = megabytes / walkBest;
    const double objcopyMBps = megabytes / objcopyBest;
    std::printf("line count: %.1f ms, record walk: %.1f ms, objcopy -I ihex -O binary: %.1f ms\n",
                countBest * 1e3, walkBest * 1e3, objcopyBest * 1e3);
    std::printf("hex_walk_MBps: %.0f\n", walkMBps);
    std::printf("objcopy_MBps: %.0f\n", objcopyMBps);
    std::printf("ratio_vs_objcopy: %.2f\n", walkMBps / objcopyMBps);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench hex: %s\n", e.what());
    return 1;
  }
}
