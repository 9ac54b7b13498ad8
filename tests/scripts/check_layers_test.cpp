// scripts/check-layers on copies of src/: the tree as it stands passes, and an include planted
// against the floors fails the check, named by file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/host_tools.h"
#include "support/temp_folder.h"

namespace kandrel {
namespace {

namespace fs = std::filesystem;
using test_support::ReadHostFile;
using test_support::RunTool;
using test_support::TempFolder;
using test_support::WriteHostFile;

// The script is run from the source tree itself; just the folder it checks is a copy.
const std::string Script = std::string(KANDREL_SOURCE_DIR) + "/scripts/check-layers";

class CheckLayers : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each starts from a fresh copy of src/ and
  // what it plants never reaches the real tree.
  void SetUp() override {
    fs::copy(std::string(KANDREL_SOURCE_DIR) + "/src", Source(), fs::copy_options::recursive);
  }

  std::string Source() const { return folder_.Host("src"); }

  /// Appends the line to a file of the copy; returns the line's number.
  int Plant(const std::string& file, const std::string& line) const {
    std::string path = Source() + "/" + file;
    std::string text = ReadHostFile(path);
    WriteHostFile(path, text + line + "\n");
    // The newlines are counted in the text as it was before the append: a file of 120 lines gives
    // 121. This needs the file to end with a newline, else the planted text would run on from its
    // last line.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
  }

  /// The script's exit status; its output goes to Output().
  int Run() const { return RunTool({Script, Source()}, folder_.Host("check.log")); }
  std::string Output() const { return ReadHostFile(folder_.Host("check.log")); }

 private:
  // Holds the copy in src and, beside it, check.log, so the log is not in the tree being checked.
  TempFolder folder_;
};

// The other tests build on this one: a status of 1 after planting says little if the tree fails
// without it.
TEST_F(CheckLayers, TheTreeKeepsTheFloors) {
  EXPECT_EQ(Run(), 0) << Output();
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. The file is relative to src/, and the include is what stands between the quotes.
struct PlantedInclude {
  const char* name;
  const char* file;
  const char* include;
};

class PlantedIncludes : public CheckLayers, public ::testing::WithParamInterface<PlantedInclude> {};

TEST_P(PlantedIncludes, FailNamingFileAndLine) {
  const PlantedInclude& c = GetParam();
  int line = Plant(c.file, std::string("#include \"") + c.include + "\"");
  EXPECT_EQ(Run(), 1) << Output();
  EXPECT_NE(Output().find("src/" + std::string(c.file) + ":" + std::to_string(line) + ":"),
            std::string::npos)
      << Output();
  EXPECT_NE(Output().find(c.include), std::string::npos) << Output();
}

// The cases cover includes that reach up, across between screen and files, and out of platform,
// and last an include without a folder, which fails even though the including file lies in ui.
INSTANTIATE_TEST_SUITE_P(
    Includes, PlantedIncludes,
    ::testing::Values(
        PlantedInclude{"MessageReachesUpToUi", "message/part_writer.cpp", "ui/send_dialog.h"},
        PlantedInclude{"ConfigReachesUpToDriver", "config/settings.h", "driver/program.h"},
        PlantedInclude{"BaseReachesUpToScreen", "base/run_state.cpp", "screen/window_stack.h"},
        PlantedInclude{"PlatformReachesTheProgram", "platform/pc.cpp", "base/short_text.h"},
        PlantedInclude{"ScreenReachesAcrossToFiles", "screen/notice_box.cpp", "files/data_file.h"},
        PlantedInclude{"FilesReachAcrossToScreen", "files/path_helpers.h",
                       "screen/dialog_colors.h"},
        PlantedInclude{"IncludeWithoutFloor", "ui/file_picker.cpp", "file_picker.h"}),
    [](const ::testing::TestParamInfo<PlantedInclude>& paramInfo) { return paramInfo.param.name; });

TEST_F(CheckLayers, AnIncludeDownwardOrInItsOwnFolderPasses) {
  // Two includes reach down and one stays in its own folder. As none may be reported, one run
  // checks all three.
  Plant("driver/program.cpp", "#include \"platform/pc.h\"");
  Plant("message/part_writer.cpp", "#include \"message/encode_job.h\"");
  Plant("files/text_file.cpp", "#include \"base/text_helpers.h\"");
  EXPECT_EQ(Run(), 0) << Output();
}

// The DOS services reach the host only through the host files; the host files themselves
// make the host's calls.
TEST_F(CheckLayers, DosServicesMakeNoHostCallAndIncludeNoSpeedUnit) {
  const struct {
    const char* file;
    const char* line;
    const char* named;
  } planted[] = {
      {"platform/dos_names.cpp", "#include \"platform/write_behind.h\"", "write_behind.h"},
      {"platform/dos_handles.cpp", "#include <fcntl.h>", "fcntl.h"},
      {"platform/dos.cpp", "int Gone(const char* p) { return unlink(p); }", "unlink()"},
      {"platform/dos_search.cpp", "  struct stat info {}; ::stat(path, &info);", "stat()"},
  };
  for (const auto& c : planted) {
    SCOPED_TRACE(c.line);
    // The text is kept before planting and written back at the end of each round, so each run sees
    // one plant and the last run below sees none of them.
    std::string path = Source() + "/" + c.file;
    std::string text = ReadHostFile(path);
    int line = Plant(c.file, c.line);
    EXPECT_EQ(Run(), 1) << Output();
    EXPECT_NE(Output().find("src/" + std::string(c.file) + ":" + std::to_string(line) + ":"),
              std::string::npos)
        << Output();
    EXPECT_NE(Output().find(c.named), std::string::npos) << Output();
    WriteHostFile(path, text);
  }
  // Three near misses that must pass: the same unlink call in a host file, the call's name inside
  // a comment, and CloseHandle, which merely resembles a host call.
  Plant("platform/plain_host_files.cpp", "int Gone(const char* p) { return unlink(p); }");
  Plant("platform/dos_names.cpp", "// unlink(path) is the host files' business");
  Plant("platform/dos_names.cpp", "int Closed(int h) { return CloseHandle(h).Error; }");
  EXPECT_EQ(Run(), 0) << Output();
}

TEST_F(CheckLayers, AFileOutsideEveryFloorFails) {
  WriteHostFile(Source() + "/loose.cpp", "int Loose;\n");
  EXPECT_EQ(Run(), 1) << Output();
  EXPECT_NE(Output().find("src/loose.cpp:1:"), std::string::npos) << Output();
}

}  // namespace
}  // namespace kandrel
