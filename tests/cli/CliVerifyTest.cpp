// verify: the module's memories against the database's images of the versions its records
// name, writing nothing; one changed byte in any processor is found, with its address.
#include "CliFixture.h"

namespace digin::test {
namespace {

// The simulator's memory that holds each image, by type letter.
const std::pair<char, const char*> kMemories[] = {{'C', "controller"},
                                                  {'D', "flash"},
                                                  {'X', "flash"},
                                                  {'P', "pwmdac-controller"},
                                                  {'W', "pwmdac-dsp"}};

struct TChangedByte {
  const char* Name;
  char Letter;  // 0: nothing changed
  std::uint32_t Address;
  const char* Processor;
  const char* Reported;  // the address verify names; empty when it cannot tell
};

class CliVerifyTest : public CliTest, public ::testing::WithParamInterface<TChangedByte> {
 protected:
  // The simulator's words: every image as the database has it, one byte changed in one.
  std::vector<std::string> ModuleWithImages(char changedLetter, std::uint32_t address) {
    std::vector<std::string> words = {"--instant"};
    for (const auto& [letter, memory] : kMemories) {
      THexRuns runs = ImageRuns(letter);
      if (letter == changedLetter) {
        for (auto& [start, bytes] : runs) {
          if (address >= start && address < start + bytes.size()) bytes[address - start] ^= 0x5A;
        }
      }
      words.push_back("--image");
      words.push_back(std::string(memory) + "=" + WriteHex(std::string(1, letter) + ".hex", runs));
    }
    return words;
  }
};

TEST_P(CliVerifyTest, FindsTheChangedByte) {
  WriteDatabase(TOffer{});
  const TChangedByte& c = GetParam();
  const TChildRun run =
      Cli({"--json", "verify", "--pwmdac"}, ModuleWithImages(c.Letter, c.Address));
  EXPECT_EQ(run.Exit, c.Letter ? 6 : 0) << run.Err;
  const TJson json = Parsed(run);
  ASSERT_EQ(json["processors"].size(), 5u);
  for (const TJson& processor : json["processors"]) {
    const bool changed = processor["processor"] == c.Processor;
    EXPECT_EQ(processor["result"], changed ? "differs" : "match") << processor.dump();
    if (changed && *c.Reported) {
      EXPECT_EQ(processor["address"], c.Reported);
    }
  }
  // The board runs its application again, and the audio stop was said.
  EXPECT_NE(run.Err.find("PWMDAC application active"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("audio stops"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliVerifyTest,
    ::testing::Values(TChangedByte{"Nothing", 0, 0, "", ""},
                      TChangedByte{"Controller", 'C', 0x2005, "controller", "0x002005"},
                      TChangedByte{"ControllerFirstPage", 'C', 0x1003, "controller", "0x001003"},
                      TChangedByte{"Dsp", 'D', 0x10010, "dsp", "0x010010"},
                      TChangedByte{"Xmos", 'X', 0x0020, "xmos", "0x000020"},
                      TChangedByte{"PwmdacController", 'P', 0x0010, "pwmdac-controller", ""},
                      TChangedByte{"PwmdacDsp", 'W', 0x0030, "pwmdac-dsp", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CliTest, VerifyWithoutTheImageIsADownloadFailureAndWithARefusedOneSaysWhy) {
  TOffer offer;
  WriteDatabase(offer);
  const std::filesystem::path xmos = DatabaseFolder() / "DIGIN XMOS X001.00.000.hex";
  std::filesystem::remove(xmos);
  const TChildRun run = Cli({"--json", "verify"});
  EXPECT_EQ(run.Exit, 4) << run.Err;
  const TJson json = Parsed(run);
  ASSERT_EQ(json["processors"].size(), 3u);
  EXPECT_EQ(json["processors"][2]["result"], "no-image");

  // An image that no pass could verify as its data: refused before the module is asked.
  WriteWholeFile(xmos, HexText({{0x10000, Pattern(16, 1)}}));
  const TChildRun refused = Cli({"--json", "verify"});
  EXPECT_EQ(refused.Exit, 13) << refused.Err;
  const TJson result = Parsed(refused);
  ASSERT_EQ(result["processors"].size(), 3u);
  EXPECT_EQ(result["processors"][2]["result"], "image-refused");
  EXPECT_EQ(result["processors"][2]["reason"],
            "DIGIN XMOS X001.00.000.hex line 2: data at 0x10000 lies outside the XMOS's range "
            "0x0000-0xFFFF");
}

TEST_F(CliTest, CtrlCStopsAVerifyBetweenCommands) {
  WriteDatabase(TOffer{});
  // A DSP image long enough to be in the middle of it, on 1 ms frames; the module holds the
  // same, so the verify reads on until the stop instead of ending at a first difference.
  const THexRuns dsp = {{0x10000, Pattern(64 * 1024, 0x33)}};
  WriteWholeFile(DatabaseFolder() / "DIGIN DSP D001.00.000.hex", HexText(dsp));
  TChildOptions options;
  options.SignalWhen = "Verify dsp";
  options.SignalCount = 2;  // the second press cuts nothing short either
  const TChildRun run =
      Cli({"--json", "verify"}, {"--usb-frames", "--image", "flash=" + WriteHex("D.hex", dsp)},
          options);
  EXPECT_EQ(run.Exit, 5) << run.Err;
  const TJson json = Parsed(run);
  EXPECT_EQ(json["exit"], "stopped");
  EXPECT_EQ(json["processors"][1]["result"], "stopped");
  EXPECT_NE(run.Err.find("Stopped by the operator"), std::string::npos) << run.Err;
}

}  // namespace
}  // namespace digin::test
