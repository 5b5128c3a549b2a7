// The generator's output, made once per test program by running digin-sample-db as the
// build does.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "database/UpdateDatabase.h"
#include "support/ChildProcess.h"
#include "support/ProgramPaths.h"
#include "support/TempDir.h"

namespace digin::test {

class TSampleOutput {
 public:
  // The root of one run's output (<root>/<Model>/DigIn/...).
  static const std::filesystem::path& Root() {
    static const TSampleOutput output;
    return output.FRoot;
  }
  static std::string ModelFolder(TSelvaronDevice model) {
    return (Root() / ModelName(model) / "DigIn").string() + "/";
  }

 private:
  TSampleOutput() {
    if (!RunTool({SampleDbProgramPath(), FRoot.string()}))
      ADD_FAILURE() << "digin-sample-db " << FRoot << " failed";
  }

  TTempDir FDir;
  std::filesystem::path FRoot = FDir.Path() / "remote";
};

}  // namespace digin::test
