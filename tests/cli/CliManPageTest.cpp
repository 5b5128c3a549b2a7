// The man pages and the shell completion are written by hand: every option the programs'
// help lists, and every exit code, must stand in them too, or they drift as options come.
#include <regex>
#include <set>

#include "CliFixture.h"

namespace digin::test {
namespace {

// The long options a help text lists ("  --name ..." at the start of a line).
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> options;
  const std::regex option(R"((^|\n)\s+(-[a-zA-Z],)?(--[a-z][a-z-]*))");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it)
    options.insert((*it)[3]);
  return options;
}

// An option as roff writes it: every '-' escaped.
std::string Roff(const std::string& option) {
  std::string text;
  for (const char c : option) text += c == '-' ? std::string("\\-") : std::string(1, c);
  return text;
}

std::string Source(const std::string& path) {
  return ReadWholeFile(SourceFolder() + "/" + path);
}

TEST_F(CliTest, TheManPagesAndCompletionNameEveryOptionAndExitCode) {
  struct TProgram {
    std::string Path;
    const char* Page;
    std::vector<const char*> Completions;
  };
  const TProgram programs[] = {
      {kCliPath,
       "docs/man/digin-cli.1",
       {"packaging/completion/digin-cli.bash", "packaging/completion/_digin-cli",
        "packaging/completion/digin-cli.fish"}},
      {kSimPath, "docs/man/digin-sim.1", {}},
  };
  for (const TProgram& program : programs) {
    SCOPED_TRACE(program.Page);
    const TChildRun help = RunChild({program.Path, "--help-all"});
    const std::string text = help.Exit == 0 ? help.Out : RunChild({program.Path, "--help"}).Out;
    const std::set<std::string> options = HelpOptions(text);
    ASSERT_GT(options.size(), 5u) << text;
    const std::string page = Source(program.Page);
    for (const std::string& option : options) {
      EXPECT_NE(page.find(Roff(option)), std::string::npos) << option << " not in the man page";
      for (const char* completion : program.Completions) {
        const std::string script = Source(completion);
        // fish names long options without their dashes ("-l name").
        const bool named = script.find(option) != std::string::npos ||
                           script.find("-l " + option.substr(2) + " ") != std::string::npos;
        EXPECT_TRUE(named) << option << " not in " << completion;
      }
    }
  }
  // Each exit code of --help as the man page's EXIT STATUS has it: ".B 17 module-busy".
  const std::string help = RunChild({kCliPath, "--help"}).Out;
  const std::string page = Source("docs/man/digin-cli.1");
  const std::regex code(R"(\n\s*(\d+)\s+([a-z][a-z-]+) )");
  int codes = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), code); it != std::sregex_iterator();
       ++it, ++codes) {
    const std::string entry = ".B " + (*it)[1].str() + " " + (*it)[2].str();
    EXPECT_NE(page.find(entry), std::string::npos) << entry;
  }
  EXPECT_GE(codes, 19);
}

}  // namespace
}  // namespace digin::test
