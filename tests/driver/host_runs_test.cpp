// Whole runs with what a user of this host brings: folders and import folders written in
// the forms of this host, settings files from editors that write UTF-8, and host paths on
// the command line. Each run goes from the picker to the message files on real folders.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/program.h"
#include "driver/run_state.h"
#include "platform/drives.h"
#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "support/program_folder.h"
#include "support/screen_reader.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;
namespace drives = platform::drives;
using Pictures = std::vector<std::vector<uint16_t>>;

const std::string Source = "EMP: Erika\r\nBET: Fotos\r\n\r\n";

class HostRun : public ::testing::Test {
 protected:
  /// The folder's host path, without a closing slash.
  std::string HostRoot() const {
    std::string inside = folder.Host("x");
    return inside.substr(0, inside.size() - 2);
  }

  /// The folder as a DOS path on C:, the host root, in upper case as the settings give it.
  std::string DosRoot() const {
    std::string dos = "C:" + HostRoot();
    for (char& c : dos) {
      c = c == '/' ? '\\' : static_cast<char>(drives::UpperAsciiChar(c));
    }
    return dos;
  }

  /// A whole run: the first entry of the picker taken, the dialog sent. The screen of each
  /// wait is kept.
  Pictures RunWith(const std::string& ini, const std::string& argument) {
    folder.WriteFile("KANDREL.INI", ini);
    Pictures pictures;
    pc::ResetMachine(std::make_unique<test_support::PictureHost>(
        std::deque<uint16_t>{KeyEnter, KeyCtrlEnter}, &pictures));
    pc::Pc().ProgramPath = "P:\\KANDREL.EXE";
    pc::Pc().Arguments = {argument};
    EXPECT_EQ(RunProgram(), 0);
    return pictures;
  }

  test_support::ProgramFolder folder;
};

// SOURCEDIR and AUTOEXECDIR as users of this host write them: each form lists the long names
// and sends into the import folder it names.
TEST_F(HostRun, FolderFormsOfThisHostListLongNamesAndSend) {
  const std::string root = HostRoot();
  const std::string relative = DosRoot().substr(3);  // no drive, no leading backslash
  const struct {
    const char* name;
    std::string sourceDir;
    std::string autoexecDir;
  } cases[] = {
      {"host paths", root + "/send", root + "/out"},
      {"host paths with a closing slash", root + "/send/", root + "/out/"},
      {"drive and slashes", "C:" + root + "/send", "c:" + root + "/out"},
      {"backslashes without drive", "\\" + relative + "\\send", "\\" + relative + "\\out"},
      {"relative to the current folder", "send", "out/"},
      {"full DOS form", DosRoot() + "\\SEND\\", DosRoot() + "\\OUT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder.WriteFile("send/Long Report.txt", std::string(3000, 'r'));
    folder.MakeFolder("out");
    folder.WriteFile("QUELLE.MSG", Source);
    drives::SetCurrentDirectory('C', relative);
    Pictures pictures = RunWith(
        "MAXSIZE=16000\r\nSOURCEDIR=" + c.sourceDir + "\r\nAUTOEXECDIR=" + c.autoexecDir + "\r\n",
        "P:\\QUELLE.MSG");
    EXPECT_EQ(RunState, 0);
    ASSERT_GE(pictures.size(), 1u);
    std::string title = test_support::PictureRow(pictures[0], 0);
    EXPECT_EQ(title.substr(5, 13 + DosRoot().size() + 7),
              " Verzeichnis " + DosRoot() + "\\SEND\\ ");
    EXPECT_EQ(test_support::PictureRow(pictures[0], 2).substr(21, 16), "Long Report.txt ");
    std::string message = folder.ReadFile("out/KND1.MSG");
    EXPECT_NE(message.find("Betreff: Fotos - Long Report.txt [1/1]\r\n"), std::string::npos)
        << message.substr(0, 200);
    std::filesystem::remove_all(folder.Host("out"));
  }
}

}  // namespace
}  // namespace kandrel
