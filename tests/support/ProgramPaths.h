// Where the build put the programs that tests and benchmarks run as child processes. Only
// the generated ProgramPaths.cpp knows the build folder, so every other object of the tests
// compiles the same in any clone or build folder (and ccache shares it).
#pragma once

#include <string>

namespace digin::test {

std::string CliProgramPath();           // digin-cli
std::string SimProgramPath();           // digin-sim
std::string SampleDbProgramPath();      // digin-sample-db
std::string SampleServerProgramPath();  // digin-sample-server
// The source tree the programs were built from (its docs/ and packaging/).
std::string SourceFolder();

}  // namespace digin::test
