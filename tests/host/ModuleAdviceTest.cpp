// The udev rule's advice: apply a rule that is installed (never copy another over it), put the
// package's back when it is missing, or install the sources' one from a build; documents named
// where the build's user finds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/ModuleAdvice.h"
#include "support/TempDir.h"

namespace digin {
namespace {

TEST(ModuleAdviceTest, TheRuleIsAppliedWhenInstalledAndInstalledOnlyWhenMissing) {
  struct TCase {
    const char* Name;
    std::string Rule;
    bool Packaged;
    std::vector<std::string> Has;
    std::vector<std::string> HasNot;
  };
  const std::string copy = "/etc/udev/rules.d/60-digin.rules &&";
  const TCase cases[] = {
      {"packaged rule installed",
       "/usr/lib/udev/rules.d/60-digin.rules",
       true,
       {"/usr/lib/udev/rules.d/60-digin.rules is installed", "plug the module in again",
        "udevadm trigger --subsystem-match=hidraw --action=add", "adduser $USER plugdev"},
       {copy, "install -m"}},
      {"a build with the rule installed by hand",
       "/etc/udev/rules.d/60-digin.rules",
       false,
       {"/etc/udev/rules.d/60-digin.rules is installed", "plugdev"},
       {"install -m"}},
      {"packaged rule missing",
       "",
       true,
       {PackagedUdevRule() + " is missing", "apt install --reinstall digin-cli"},
       {copy, "install -m"}},
      {"a build without a rule",
       "",
       false,
       {"install -m 0644 " + SourceUdevRule() + " " + copy, "udevadm control --reload-rules"},
       {"apt"}},
  };
  for (const TCase& c : cases) {
    const std::string advice = UdevRuleAdvice(c.Rule, c.Packaged);
    for (const std::string& text : c.Has)
      EXPECT_NE(advice.find(text), std::string::npos) << c.Name << ": " << text << "\n" << advice;
    for (const std::string& text : c.HasNot)
      EXPECT_EQ(advice.find(text), std::string::npos) << c.Name << ": " << text << "\n" << advice;
  }
  // The window's and digin-cli's messages carry it, and the document by its path.
  const std::string rule = "/usr/lib/udev/rules.d/60-digin.rules";
  for (const std::string& message :
       {NoModuleAdvice(rule), UnopenableModuleAdvice({"/dev/hidraw3: permission denied"}, rule)}) {
    EXPECT_NE(message.find(UdevRuleAdvice(rule).substr(1)), std::string::npos) << message;
    EXPECT_NE(message.find(DocumentPath("udev.md")), std::string::npos) << message;
  }
  // digin-sim's own option for the socket is --socket; the tools' is --device-socket.
  EXPECT_NE(NoModuleAdvice(rule).find("digin-sim --socket PATH` and give this program "
                                      "--device-socket PATH"),
            std::string::npos);
}

// The window's block: short lines of this machine's situation, never a simulator's options.
TEST(ModuleAdviceTest, TheWindowsBlockSaysWhatThisMachineLacks) {
  struct TCase {
    const char* Name;
    std::string Rule;
    bool Packaged;
    std::string Has;
    std::string HasNot;
  };
  const TCase cases[] = {
      {"rule installed", "/etc/udev/rules.d/60-digin.rules", true,
       "/etc/udev/rules.d/60-digin.rules is installed", "apt"},
      {"packaged rule missing", "", true, PackagedUdevRule() + " is missing: sudo apt install",
       "install -m"},
      {"a build without a rule", "", false, "install -m 0644 " + SourceUdevRule(), "apt"},
  };
  for (const TCase& c : cases) {
    const std::vector<std::string> lines = NoModuleAdviceLines(c.Rule, c.Packaged);
    ASSERT_EQ(lines.size(), 4u) << c.Name;
    EXPECT_EQ(lines.front(), "No module found. Check:");
    EXPECT_NE(lines[1].find("USB cable"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(c.Has), std::string::npos) << c.Name << "\n" << lines[2];
    EXPECT_EQ(lines[2].find(c.HasNot), std::string::npos) << c.Name << "\n" << lines[2];
    EXPECT_EQ(lines.back(), "More in " + DocumentPath("udev.md", c.Packaged));
    for (const std::string& line : lines) {
      EXPECT_EQ(line.find("digin-sim"), std::string::npos) << line;
      EXPECT_EQ(line.find("--device-socket"), std::string::npos) << line;
      // The installed situations fit a line of the log; a build's names its long command.
      if (c.Packaged) {
        EXPECT_LE(line.size(), 110u) << c.Name << ": " << line;
      }
    }
  }
}

TEST(ModuleAdviceTest, DocumentsAreNamedByTheirInstalledPlaceOrTheSources) {
  EXPECT_EQ(DocumentPath("udev.md", true), "/usr/share/doc/digin-cli/udev.md");
  // A build that is not the package's names the sources' docs/ (this one is such a build).
  ASSERT_FALSE(PackagedBuild());
  EXPECT_TRUE(std::filesystem::is_regular_file(DocumentPath("udev.md", false)))
      << DocumentPath("udev.md", false);
  EXPECT_TRUE(std::filesystem::is_regular_file(SourceUdevRule())) << SourceUdevRule();
}

TEST(ModuleAdviceTest, TheInstalledRuleIsTheOneUdevReadsFirst) {
  test::TTempDir root;
  const std::string etc = root.Path().string() + "/etc", run = root.Path().string() + "/run",
                    lib = root.Path().string() + "/lib";
  std::filesystem::create_directories(etc);
  std::filesystem::create_directories(run + "/60-digin.rules");
  std::filesystem::create_directories(lib);
  EXPECT_EQ(InstalledUdevRule({etc, run, lib}), "") << "a folder of that name is no rule";
  std::ofstream(lib + "/60-digin.rules") << "# rule\n";
  EXPECT_EQ(InstalledUdevRule({etc, run, lib}), lib + "/60-digin.rules");
  std::ofstream(etc + "/60-digin.rules") << "# rule\n";
  EXPECT_EQ(InstalledUdevRule({etc, run, lib}), etc + "/60-digin.rules");
}

}  // namespace
}  // namespace digin
