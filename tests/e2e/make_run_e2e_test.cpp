// The README's two commands on a fresh build folder: what `make run` and `make test` would
// compile, as the generated build itself reports it in a dry run. The demo must not wait for
// the tests to be built.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/host_tools.h"
#include "support/temp_folder.h"

namespace kandrel {
namespace {

using test_support::ReadHostFile;
using test_support::RunTool;

// The "cmake --build" line of a make target, printed by a dry run of the top Makefile.
std::string BuildLineOf(const std::string& target, const std::string& build,
                        const std::string& log) {
  EXPECT_EQ(RunTool({"make", "-s", "-n", "-C", KANDREL_SOURCE_DIR, target, "BUILD=" + build}, log),
            0)
      << ReadHostFile(log);
  std::istringstream lines(ReadHostFile(log));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("cmake --build ", 0) == 0) {
      return line;
    }
  }
  return {};
}

// The compiler commands the build line would run in the fresh build folder. A dry run
// cannot link what it did not compile, so it keeps going past those steps and fails.
std::string CompilationsOf(const std::string& buildLine, const std::string& log) {
  RunTool({"sh", "-c", buildLine + " -- -n -k"}, log);
  return ReadHostFile(log);
}

TEST(MakeCommands, RunBuildsOnlyTheProgramAndTestBuildsEverything) {
  test_support::TempFolder folder;
  std::string build = folder.Host("build");
  std::string log = folder.Host("log");
  ASSERT_EQ(
      RunTool({"cmake", "-S", KANDREL_SOURCE_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"},
              log),
      0)
      << ReadHostFile(log);

  std::string run = CompilationsOf(BuildLineOf("run", build, log), log);
  EXPECT_NE(run.find("src/driver/main.cpp"), std::string::npos) << run;
  EXPECT_NE(run.find("src/ui/file_picker.cpp"), std::string::npos) << run;
  EXPECT_EQ(run.find("/tests/"), std::string::npos) << run;

  std::string test = CompilationsOf(BuildLineOf("test", build, log), log);
  for (const char* unit : {"src/driver/main.cpp", "tests/ui/file_picker_test.cpp",
                           "tests/interop/decoders_test.cpp"}) {
    EXPECT_NE(test.find(unit), std::string::npos) << unit;
  }
}

}  // namespace
}  // namespace kandrel
