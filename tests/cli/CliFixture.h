// digin-cli as a program against the simulated module inside it (--simulate, the quick waits,
// a module that answers at once) or on a device socket with digin-sim: a data folder with a
// local firmware database written by the test, small images, and the result parsed from
// --json.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../ui/WindowFixture.h"
#include "firmware/HexRecordWalk.h"
#include "support/TestKit.h"

namespace digin::test {

using TJson = nlohmann::json;

inline const std::string kCliPath = CliProgramPath();
inline const std::string kSimPath = SimProgramPath();

// The small image of each section, by the type letter of its version; the addresses keep
// to each processor's range (the controller's first page included).
inline THexRuns ImageRuns(char letter) {
  switch (letter) {
    case 'C':
      return {{0x1000, Pattern(64, 0x11)}, {0x2000, Pattern(48, 0x22)}};
    case 'D':
      return {{0x10000, Pattern(96, 0x33)}};
    case 'X':
      return {{0x0000, Pattern(80, 0x44)}};
    case 'P':
      return {{0x0000, Pattern(64, 0x55)}};
    default:
      return {{0x0000, Pattern(64, 0x66)}};
  }
}

// The data bytes of a HEX file by address.
inline std::map<std::uint32_t, std::uint8_t> HexBytes(const std::string& file) {
  std::map<std::uint32_t, std::uint8_t> bytes;
  THexRecordWalk walk;
  if (!walk.Open(file)) return bytes;
  THexRecord record;
  while (walk.NextLine()) {
    while (walk.NextRecord(record)) {
      if (record.Type != kHexData) continue;
      for (std::size_t i = 0; i < record.Data.size(); ++i)
        bytes[record.Address + static_cast<std::uint32_t>(i)] = record.Data[i];
    }
  }
  return bytes;
}

// The commands of the log that change the module's memories, records or mode: all but the
// device information (2), the memory read (7), the board's query (relay 16, sub-command 8)
// and the front transmission (sub-command 7), which a read of the board's versions pauses
// and resumes.
inline std::vector<std::string> ChangingCommands(const std::string& log) {
  std::vector<std::string> changing;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const bool read =
        line == "2" || line == "7" || line.starts_with("16 8 ") || line.starts_with("16 7 ");
    if (!read) changing.push_back(line);
  }
  return changing;
}

class CliTest : public ::testing::Test {
 protected:
  // The arguments that every in-process case starts with: the simulated module with the
  // quick waits, an update server where nothing listens (working offline) and the data folder;
  // verbose, for the cases that read the log's lines on standard error.
  std::vector<std::string> Simulated(const std::string& model = "rundamer") const {
    return {
        kCliPath,     "--simulate=" + model, "--quick-waits", "--server", "https://127.0.0.1:9/",
        "--data-dir", Data.Path().string(),  "--verbose"};
  }

  // Runs digin-cli with `args` after the common ones and `simulator` after "--" (the
  // module answers at once unless the words say otherwise).
  TChildRun Cli(const std::vector<std::string>& args, std::vector<std::string> simulator = {},
                const TChildOptions& options = {}, const std::string& model = "rundamer") {
    std::vector<std::string> all = Simulated(model);
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--");
    if (simulator.empty()) simulator = {"--instant"};
    all.insert(all.end(), simulator.begin(), simulator.end());
    return RunChild(all, options);
  }

  static TJson Parsed(const TChildRun& run) {
    TJson json = TJson::parse(run.Out, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << "stdout: " << run.Out << "\nstderr: " << run.Err;
    return json;
  }

  // The model's database folder below the data folder.
  std::filesystem::path DatabaseFolder(const std::string& model = "Rundamer") const {
    return Data.Path() / "Selvaron" / model / "DigIn";
  }
  // A local database with the offer's index and an image for each version it names.
  void WriteDatabase(const TOffer& offer, const std::string& model = "Rundamer") const {
    const std::filesystem::path folder = DatabaseFolder(model);
    std::filesystem::create_directories(folder);
    WriteWholeFile(folder / kIndexFileName, IndexText(offer));
    for (const TImageSection& section : kOfferSections) {
      const std::string& version = offer.*section.Version;
      if (version.empty()) continue;
      WriteWholeFile(folder / (std::string(section.Prefix) + " " + version + ".hex"),
                     HexText(ImageRuns(version[0])));
    }
  }
  // A HEX file outside the database (for the simulator's --image, or an import).
  std::string WriteHex(const std::string& name, const THexRuns& runs) const {
    return Files.Write(name, HexText(runs));
  }

  TTempDir Data;
  TTempDir Files;
};

}  // namespace digin::test
