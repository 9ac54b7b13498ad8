// The README's run command in a real terminal: scripts/run-demo (what `make run` starts after
// building) on a build folder that holds only the program, as on a fresh clone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "support/decoders.h"

namespace kandrel {
namespace {

namespace fs = std::filesystem;

const std::string DemoFiles = KANDREL_SOURCE_DIR "/demo/files";

/// A size as the picker shows it: decimal with "." between the groups of three.
std::string GroupedSize(uintmax_t size) {
  std::string digits = std::to_string(size);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ".");
  }
  return digits;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

/// The screen row that shows the name, or empty.
std::string RowWith(const std::string& screen, const std::string& name) {
  size_t at = screen.find(name);
  if (at == std::string::npos) {
    return "";
  }
  size_t start = screen.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return screen.substr(start, screen.find('\n', at) - start);
}

class DemoRun : public testing::Test {
 protected:
  void SetUp() override {
    Folder().MakeFolder("build");
    fs::copy_file(KANDREL_BINARY, Build("kandrel"));
    tmux_.Start(std::string(KANDREL_SOURCE_DIR) + "/scripts/run-demo " + Build(""));
    ASSERT_TRUE(tmux_.WaitForText("Verzeichnis C:")) << tmux_.Screen();
  }

  const test_support::TempFolder& Folder() const { return tmux_.Folder(); }
  std::string Build(const std::string& name) const { return Folder().Host("build/" + name); }

  e2e::TmuxSession tmux_;
};

TEST_F(DemoRun, PickerShowsEveryDemoFileWithItsSizeAndEscapeLeaves) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(DemoFiles)) {
    files.push_back(entry.path());
  }
  ASSERT_GE(files.size(), 3u);
  ASSERT_TRUE(tmux_.WaitForText(files[0].filename().string())) << tmux_.Screen();
  std::string screen = tmux_.Screen();
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string row = RowWith(screen, " " + file.filename().string() + " ");
    EXPECT_TRUE(Contains(row, " " + GroupedSize(fs::file_size(file)) + " ")) << screen;
  }
  EXPECT_TRUE(Contains(screen, "[..]")) << screen;

  tmux_.SendKeys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, 30000));
  EXPECT_TRUE(fs::is_directory(Build("AUTOEXEC")));
  EXPECT_TRUE(fs::is_empty(Build("AUTOEXEC")));
  std::string sourceDir = "C:" + fs::canonical(DemoFiles).string() + "\\";
  std::replace(sourceDir.begin(), sourceDir.end(), '/', '\\');
  EXPECT_TRUE(Contains(Folder().Read("build/KANDREL.INI"), "\r\nSOURCEDIR=" + sourceDir + "\r\n"))
      << Folder().Read("build/KANDREL.INI");
}

// The demo's source message carries a TO: line; its long-named file goes out as Base64 into
// the AUTOEXEC folder beside the program and comes back whole.
TEST_F(DemoRun, LongNamedDemoFileLandsInTheAutoexecFolderBesideTheProgram) {
  const std::string name = "Fotos vom Sommerfest 2026.zip";
  ASSERT_TRUE(tmux_.WaitForText(name)) << tmux_.Screen();
  tmux_.SendText("f");
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Kodierart:")) << tmux_.Screen();
  EXPECT_TRUE(Contains(tmux_.Screen(), "Betreff:    Unterlagen zum Treffen - " + name + " "))
      << tmux_.Screen();
  tmux_.SendKeys({"C-j"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, 30000));

  std::vector<std::string> messages = test_support::MessageFiles(Build("AUTOEXEC"));
  ASSERT_GE(messages.size(), 2u);
  for (const std::string& message : messages) {
    SCOPED_TRACE(message);
    std::vector<std::string> lines = test_support::LinesOf(test_support::ReadHostFile(message));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Empfaenger: Erika Mustermann");
    EXPECT_EQ(lines[3], "TO: Liste Treffen");
  }
  test_support::DecodedFile decoded =
      test_support::DecodeWithPythonEmail(messages, Folder().Host("python"));
  ASSERT_EQ(decoded.Failure, "");
  EXPECT_EQ(decoded.Name, name);
  EXPECT_TRUE(decoded.Bytes == test_support::ReadHostFile(DemoFiles + "/" + name))
      << decoded.Bytes.size() << " bytes decoded";
}

}  // namespace
}  // namespace kandrel
