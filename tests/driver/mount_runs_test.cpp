// Whole runs with the drives a user mounts through KANDREL_DRIVES: settings and a source
// message written with D: and E: paths as a DOS set-up has them, real folders behind the
// letters, the working directory inside, at the root of and outside the mapped folders, and
// the picker's Alt+letter on a mapped drive. Each run sends, and the messages decode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "driver/program.h"
#include "driver/run_report.h"
#include "platform/drives.h"
#include "platform/mount_table.h"
#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "support/decoders.h"
#include "support/program_folder.h"
#include "support/random_bytes.h"
#include "support/screen_reader.h"
#include "support/temp_folder.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;
namespace drives = platform::drives;
using Pictures = std::vector<test_support::Picture>;

const std::string Settings =
    "MAXSIZE=16000\r\nSOURCEDIR=D:\\SEND\\\r\nAUTOEXECDIR=E:\\AUTOEXEC\\\r\n";
const std::string Source = "EMP: Erika\r\nBET: Bericht\r\n\r\nHallo Erika,\r\n";
const uint16_t KeyAltD = AltLetterKeys['D' - 'A'];
const uint16_t KeyAltF = AltLetterKeys['F' - 'A'];

std::string TitleOf(const test_support::Picture& picture) {
  std::string row = test_support::PictureRow(picture, 0);
  size_t start = row.find(" Verzeichnis ");
  return start == std::string::npos
             ? row
             : row.substr(start + 13, row.find(' ', start + 13) - start - 13);
}

// The DOS set-up's folders: C: the program with its settings, D: what is sent, E: the mail
// folder with the source message and the host's import folder; and a folder outside them.
class MountRun : public ::testing::Test {
 protected:
  void SetUp() override {
    place.Write("dos/KANDREL/KANDREL.INI", Settings);
    place.Write("upload/SEND/BERICHT.PDF", data);
    place.Write("mail/QUELLE.MSG", Source);
    place.MakeFolder("mail/AUTOEXEC");
    place.MakeFolder("elsewhere");
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  }
  void TearDown() override {
    unsetenv("KANDREL_DRIVES");
    EXPECT_EQ(chdir(saved), 0);
    test_support::ResetEverything();
  }

  /// The start as the program's entry makes it (the table from the environment, read in the
  /// working directory; the argument through the table), then the run with the key script.
  Pictures RunWith(const std::string& drivesValue, const std::string& workingDirectory,
                   const std::string& argument, std::deque<uint16_t> keys) {
    Pictures pictures;
    EXPECT_EQ(chdir(workingDirectory.c_str()), 0);
    setenv("KANDREL_DRIVES", drivesValue.c_str(), 1);
    test_support::ResetEverything();
    EXPECT_EQ(drives::MountDrivesFromEnvironment(), "");
    pc::ResetMachine(std::make_unique<test_support::PictureHost>(std::move(keys), &pictures));
    pc::Pc().ProgramPath = drives::HostPathToDos(place.Host("dos/KANDREL/kandrel"));
    pc::Pc().Arguments = {drives::ArgumentToDos(argument)};
    pc::Pc().FixedTime = pc::TimeOfDay{14, 30, 5, 0};
    EXPECT_EQ(RunProgram(), 0);
    return pictures;
  }

  /// The messages in the import folder decode to the file sent; they are removed after.
  void ExpectSentAndDecoded() {
    std::vector<std::string> files = test_support::MessageFiles(place.Host("mail/AUTOEXEC"));
    ASSERT_EQ(files.size(), 4u);
    std::vector<std::string> lines = test_support::LinesOf(test_support::ReadHostFile(files[0]));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Betreff: Bericht - BERICHT.PDF [1/4]");
    test_support::DecodedFile decoded =
        test_support::DecodeWithPythonEmail(files, place.Host("decoded"));
    ASSERT_EQ(decoded.Failure, "");
    EXPECT_EQ(decoded.Name, "BERICHT.PDF");
    EXPECT_TRUE(decoded.Bytes == data) << decoded.Bytes.size() << " bytes decoded";
    for (const std::string& file : files) {
      std::filesystem::remove(file);
    }
    std::filesystem::remove_all(place.Host("decoded"));
  }

  const std::string data = test_support::RandomBytes(40000, 1717);
  test_support::TempFolder place;
  char saved[PATH_MAX] = {};
};

TEST_F(MountRun, DosSettingsAndPathsSendFromEveryWorkingDirectory) {
  const std::string mapped =
      "C=" + place.Host("dos") + ";d=" + place.Host("upload") + ";E=" + place.Host("mail");
  const std::string hostRootC = "D=" + place.Host("upload") + ";E=" + place.Host("mail");
  const struct {
    const char* name;
    std::string value;
    std::string workingDirectory;
    std::string argument;
    std::string seen;  // the argument as the program gets it
    char drive;        // the current drive of the run
  } cases[] = {
      {"inside D:, a host path to E:", mapped, place.Host("upload/SEND"),
       place.Host("mail/QUELLE.MSG"), "E:\\QUELLE.MSG", 'D'},
      {"at the root of E:, a relative name", mapped, place.Host("mail"), "QUELLE.MSG", "QUELLE.MSG",
       'E'},
      {"outside every mapped folder, a DOS path", mapped, place.Host("elsewhere"), "E:\\QUELLE.MSG",
       "E:\\QUELLE.MSG", 'C'},
      {"C: the host root, outside, a DOS path in lower case", hostRootC, place.Host("elsewhere"),
       "e:\\quelle.msg", "e:\\quelle.msg", 'C'},
      {"C: the host root, inside E:, a host path", hostRootC, place.Host("mail/AUTOEXEC"),
       place.Host("mail/QUELLE.MSG"), "E:\\QUELLE.MSG", 'E'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pictures pictures = RunWith(c.value, c.workingDirectory, c.argument, {KeyEnter, KeyCtrlEnter});
    EXPECT_EQ(pc::Pc().Arguments, std::vector<std::string>{c.seen});
    EXPECT_EQ(drives::CurrentDrive(), c.drive);
    EXPECT_EQ(RunState, 0);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(TitleOf(pictures[0]), "D:\\SEND\\");
    EXPECT_EQ(test_support::PictureRow(pictures[0], 2).substr(21, 12), "BERICHT.PDF ");
    // The line after the run names the import folder where a user finds it on the host,
    // and by its drive beside it, as the settings do.
    ASSERT_GE(pc::Pc().ConsoleLines.size(), 2u);
    EXPECT_EQ(pc::Pc().ConsoleLines[1].rfind("4 Nachrichten (", 0), 0u) << pc::Pc().ConsoleLines[1];
    EXPECT_NE(RunReportLine().find("nach " + place.Host("mail") +
                                   "/AUTOEXEC/ (E:\\AUTOEXEC\\) geschrieben"),
              std::string::npos)
        << RunReportLine();
    ASSERT_NO_FATAL_FAILURE(ExpectSentAndDecoded());
  }
}

// Alt+D leaves C: for the mapped D:, Alt+F (no drive) changes nothing.
TEST_F(MountRun, AltLetterInThePickerReachesAMappedDrive) {
  place.Write("dos/KANDREL/KANDREL.INI",
              "MAXSIZE=16000\r\nSOURCEDIR=C:\\\r\nAUTOEXECDIR=E:\\AUTOEXEC\\\r\n");
  const std::string mapped =
      "C=" + place.Host("dos") + ";D=" + place.Host("upload") + ";E=" + place.Host("mail");
  Pictures pictures = RunWith(mapped, place.Host("elsewhere"), "E:\\QUELLE.MSG",
                              {KeyAltF, KeyAltD, KeyEnter, KeyEnter, KeyCtrlEnter});
  EXPECT_EQ(RunState, 0);
  ASSERT_EQ(pictures.size(), 5u);
  EXPECT_EQ(TitleOf(pictures[0]), "C:\\");
  EXPECT_EQ(TitleOf(pictures[1]), "C:\\");
  EXPECT_EQ(TitleOf(pictures[2]), "D:\\");
  EXPECT_EQ(test_support::PictureRow(pictures[2], 2).substr(16, 7), "[SEND] ");
  EXPECT_EQ(TitleOf(pictures[3]), "D:\\SEND\\");
  ASSERT_NO_FATAL_FAILURE(ExpectSentAndDecoded());
}

}  // namespace
}  // namespace kandrel
