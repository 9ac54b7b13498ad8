#include "driver/program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "config/settings.h"
#include "message/encoding_kind.h"
#include "message/source_header.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "screen/dialog_colors.h"
#include "support/program_folder.h"
#include "support/screen_reader.h"
#include "support/temp_folder.h"
#include "ui/send_dialog.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;
using test_support::ScreenRow;
namespace drives = platform::drives;

const std::string BannerLine =
    "Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten";
// The literal is split after \x81 because the next letter, b, is a hex digit and would be read as
// part of the escape.
const std::string Usage1 =
    "Es wurden entweder keine oder mehrere Quellnachrichten \x81"
    "bergeben.";
const std::string Usage2 = "Das Programm kann nicht fortgesetzt werden.";

// A run on the headless machine with the program file on drive P:, a temporary folder that
// holds the settings file, the colour file and the source message.
class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.MakeFolder("AUTOEXEC");
    folder.MakeFolder("files");
    // Decimal 31 is 0x1F, while ColText is 0x70 as long as no colour file has been read. ColText
    // thus tells whether a run got as far as this file.
    folder.WriteFile("GORVEN.COL", "Dialog=031 031 031 031 031 031 031 031 031\r\n");
  }

  void WriteValidSettings() {
    folder.WriteFile("KANDREL.INI", "MAXSIZE=16000\r\nSOURCEDIR=P:\\files\r\n");
  }

  // Replaces the argument list, which does not include the program name. RunProgram returns only
  // when the run is over, so the keys for it must already be queued.
  int Run(std::vector<std::string> arguments) {
    pc::Pc().Arguments = std::move(arguments);
    return RunProgram();
  }

  test_support::ProgramFolder folder;
};

TEST_F(ProgramRun, WrongArgumentCountShowsBannerAndUsageAndReadsNothing) {
  // Readable settings and a readable source message are put in place so that the untouched
  // variables below prove the run did not look at them, not that they were absent.
  WriteValidSettings();
  folder.WriteFile("QUELLE.MSG", "EMP: Erika\r\n\r\n");
  // No argument and two arguments, the counts on either side of the single one the program takes.
  const std::vector<std::vector<std::string>> counts = {{}, {"P:\\QUELLE.MSG", "P:\\QUELLE.MSG"}};
  for (const auto& arguments : counts) {
    SCOPED_TRACE(arguments.size());
    pc::ResetMachine();
    ResetProgramState();
    EXPECT_EQ(Run(arguments), 0);
    const std::vector<std::string> expected = {BannerLine, "", Usage1, Usage2};
    EXPECT_EQ(pc::Pc().ConsoleLines, expected);
    EXPECT_EQ(ScreenRow(0), BannerLine);
    EXPECT_EQ(ScreenRow(2), Usage1);
    // Neither the colour file, nor the settings, nor the source message was read.
    EXPECT_TRUE(pc::Pc().BlinkEnabled);
    EXPECT_EQ(ColText, 0x70);
    // The settings file would have made this 16000.
    EXPECT_EQ(MaxSize, 0);
    EXPECT_TRUE(Recipient.Empty());
    EXPECT_EQ(RunState, 0);
  }
}

// --help and --version are answered by the process entry before the machine runs; given
// to the program itself, either is a source message like any other name: the settings are
// read, and the message of that name is missing.
TEST_F(ProgramRun, SwitchesReachingTheProgramAreSourceMessages) {
  WriteValidSettings();
  for (const char* argument : {"--help", "--version", "-h"}) {
    SCOPED_TRACE(argument);
    pc::ResetMachine();
    ResetProgramState();
    pc::Pc().ProgramPath = "P:\\KANDREL.EXE";
    pc::Pc().Keys.push_back(0x011B);  // closes the error box
    Run({argument});
    EXPECT_EQ(MaxSize, 16000);
    EXPECT_EQ(RunState, RunCannotReadMessage);
  }
}

// Text modes 1, 3 and 7 stay as they are, and graphics modes 0x04 and 0x13 become mode 3. An empty
// argument list is enough, because the mode is set even in a run that ends with the usage text.
TEST_F(ProgramRun, GraphicsModeIsSwitchedToColourTextMode) {
  const struct {
    uint8_t before;
    uint8_t after;
  } cases[] = {{0x13, 3}, {0x04, 3}, {0x07, 7}, {0x01, 1}, {0x03, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    pc::ResetMachine();
    pc::Pc().VideoMode = c.before;
    Run({});
    EXPECT_EQ(pc::Pc().VideoMode, c.after);
  }
}

TEST_F(ProgramRun, MissingSettingsFileStopsAfterTheColours) {
  // The message is there, so an empty Recipient at the end means the run stopped before reading
  // it.
  folder.WriteFile("QUELLE.MSG", "EMP: Erika\r\n\r\n");
  pc::ScriptKeys({0x011B});  // closes the error box
  EXPECT_EQ(Run({"P:\\QUELLE.MSG"}), 0);
  EXPECT_EQ(RunState, RunIniUnreadable);
  EXPECT_EQ(ColText, 0x1F);  // the colour file was read first
  EXPECT_FALSE(pc::Pc().BlinkEnabled);
  EXPECT_TRUE(Recipient.Empty());
}

TEST_F(ProgramRun, MissingSourceMessageSetsCode7) {
  WriteValidSettings();
  folder.WriteFile("files/TEST.ZIP", "PK");
  // The error box comes before the picker: a picker shown would take the Escape and cancel.
  pc::ScriptKeys({KeyEscape});
  EXPECT_EQ(Run({"P:\\FEHLT.MSG"}), 0);
  EXPECT_EQ(RunState, RunCannotReadMessage);
}

TEST_F(ProgramRun, SourceHeaderIsReadAndTheCursorPutBackBelowTheBanner) {
  WriteValidSettings();
  folder.WriteFile("QUELLE.MSG", "EMP: Erika\r\nBET: Fotos\r\n\r\n");
  folder.WriteFile("files/TEST.ZIP", "PK");
  pc::ScriptKeys({KeyEnter, KeyEscape});  // the file in the picker, Escape in the dialog
  EXPECT_EQ(Run({"P:\\QUELLE.MSG"}), 0);
  EXPECT_EQ(RunState, 0);
  EXPECT_EQ(Recipient.View(), "Erika");
  // The subject is the BET: text, " - " and the name of the picked file.
  EXPECT_EQ(Subject.View(), "Fotos - TEST.ZIP");
  // Below the banner, where the cursor was put back, the line after the run.
  EXPECT_EQ(pc::Pc().ConsoleLines,
            (std::vector<std::string>{BannerLine, "Abgebrochen, nichts geschrieben."}));
  pc::CursorInfo cursor = pc::GetCursor(0);
  EXPECT_EQ(cursor.Column, 0);
  // Rows count from 0: the banner is in row 0 and the closing line in row 1, which leaves the
  // cursor in row 2.
  EXPECT_EQ(cursor.Row, 2);
}

TEST_F(ProgramRun, EscapeInThePickerReadsNoSourceMessageAndShowsNoBox) {
  WriteValidSettings();
  folder.WriteFile("QUELLE.MSG", "EMP: Erika\r\nBET: Fotos\r\n\r\n");
  folder.WriteFile("files/TEST.ZIP", "PK");
  pc::ScriptKeys({KeyEscape});
  EXPECT_EQ(Run({"P:\\QUELLE.MSG"}), 0);
  EXPECT_EQ(RunState, 0);
  // Empty after the cancel, although the settings name P:\files.
  EXPECT_TRUE(SourceDir.Empty());
  EXPECT_TRUE(Recipient.Empty());
  EXPECT_TRUE(pc::Pc().Keys.empty());
  EXPECT_EQ(ScreenRow(1), "Abgebrochen, nichts geschrieben.");
  // Rows 2 to 24 are the rest of the 25-row screen, so neither the picker nor a box may leave
  // anything behind.
  for (int row = 2; row < 25; ++row) {
    EXPECT_EQ(ScreenRow(row), "") << "row " << row;
  }
}

TEST_F(ProgramRun, EscapeInTheSendDialogEndsTheRunQuietly) {
  WriteValidSettings();
  folder.WriteFile("QUELLE.MSG", "EMP: Erika\r\nBET: Fotos\r\n\r\n");
  folder.WriteFile("files/TEST.ZIP", "PK");
  // The split size is edited before the cancel, so the run shows that the dialog ran.
  pc::ScriptKeys({KeyEnter, KeyAltS, KeyBackspace, KeyEscape});
  EXPECT_EQ(Run({"P:\\QUELLE.MSG"}), 0);
  EXPECT_EQ(RunState, 0);
  EXPECT_EQ(EncodingKind, EncNone);
  // Backspace takes the last digit off 16000. The edited value stays in MaxSize even though the
  // dialog was cancelled.
  EXPECT_EQ(MaxSize, 1600);
  EXPECT_TRUE(pc::Pc().Keys.empty());
  for (int row = 8; row <= 16; ++row) {
    EXPECT_EQ(ScreenRow(row), "") << "row " << row;
  }
}

TEST_F(ProgramRun, NegativeSplitSizeFromTheSettingsIsTurnedBackInTheDialog) {
  folder.WriteFile("KANDREL.INI", "MAXSIZE=-500\r\nSOURCEDIR=P:\\files\r\n");
  folder.WriteFile("QUELLE.MSG", "EMP: Erika\r\nBET: Fotos\r\n\r\n");
  folder.WriteFile("files/TEST.ZIP", "PK");
  std::vector<test_support::Picture> pictures;
  // PictureHost supplies the keys and keeps one picture of the screen for each, taken before that
  // key acts. pictures[2] is thus the screen after Enter and Ctrl+Enter, and pictures[3] the
  // screen after the next Enter.
  pc::ResetMachine(std::make_unique<test_support::PictureHost>(
      std::deque<uint16_t>{KeyEnter, KeyCtrlEnter, KeyEnter, KeyEscape}, &pictures));
  // Set after ResetMachine, since the path belongs to the machine that call replaces.
  pc::Pc().ProgramPath = "P:\\KANDREL.EXE";
  EXPECT_EQ(Run({"P:\\QUELLE.MSG"}), 0);
  ASSERT_EQ(pictures.size(), 4u);
  // The message box is 31 characters wide and starts at column 25. The text is in the DOS code
  // page, where \x94 and \xE1 are the two letters outside ASCII.
  EXPECT_EQ(test_support::PictureRow(pictures[2], 12).substr(25, 31),
            "\xB3 Die Teilgr\x94\xE1"
            "e ist zu klein. \xB3");
  // With the box closed, the dialog is still up and holds the refused value. The 18 characters up
  // to -500 and 7 blanks make the 25 columns compared.
  EXPECT_EQ(test_support::PictureRow(pictures[3], 12).substr(0, 25),
            "\xB3 Splitting:  -500" + std::string(7, ' '));
  EXPECT_EQ(RunState, 0);
  EXPECT_EQ(EncodingKind, EncNone);
}

TEST_F(ProgramRun, ConfirmedDialogEncodesTheFileIntoTheImportFolder) {
  WriteValidSettings();
  folder.WriteFile("QUELLE.MSG", "EMP: Erika\r\nBET: Fotos\r\n\r\n");
  // 5000 bytes become 6668 Base64 characters before line breaks, well under the split size of
  // 16000. One part is enough, hence [1/1] below and no KND2.MSG.
  folder.WriteFile("files/TEST.ZIP", std::string(5000, 'z'));
  pc::ScriptKeys({KeyEnter, KeyCtrlEnter});  // the file in the picker, then send
  EXPECT_EQ(Run({"P:\\QUELLE.MSG"}), 0);
  EXPECT_EQ(RunState, 0);
  EXPECT_EQ(EncodingKind, EncBase64);
  EXPECT_TRUE(pc::Pc().Keys.empty());
  std::string message = folder.ReadFile("AUTOEXEC/KND1.MSG");
  const std::string head =
      "Empfaenger: Erika\r\nBetreff: Fotos - TEST.ZIP [1/1]\r\n\r\nMime-Version: 1.0\r\n";
  EXPECT_EQ(message.substr(0, head.size()), head);
  // With fewer than 7 bytes the subtraction below would wrap around and substr would throw.
  ASSERT_GE(message.size(), 7u);
  EXPECT_EQ(message.substr(message.size() - 7), "-----\r\n");
  EXPECT_FALSE(folder.Exists("AUTOEXEC/KND2.MSG"));
  for (int row = 8; row <= 16; ++row) {
    EXPECT_EQ(ScreenRow(row), "") << "row " << row;
  }
}

// The run record goes to the state folder where the program's folder cannot be written, and
// the line after the run says where; where neither can be written, the run still succeeds
// and the line names the failure.
TEST_F(ProgramRun, AnUnwritableProgramFolderKeepsTheRecordElsewhereAndTheLineSaysSo) {
  test_support::TempFolder other;
  drives::DriveProperties properties;
  properties.HostFolder = other.Path();
  drives::MountDrive('S', properties);
  other.MakeFolder("AUTOEXEC");
  folder.WriteFile("KANDREL.INI",
                   "MAXSIZE=16000\r\nSOURCEDIR=P:\\files\r\nAUTOEXECDIR=S:\\AUTOEXEC\r\n");
  folder.WriteFile("QUELLE.MSG", "EMP: Erika\r\nBET: Fotos\r\n\r\n");
  folder.WriteFile("files/TEST.ZIP", std::string(5000, 'z'));
  struct Case {
    const char* Name;
    const char* StateFolder;
    bool StateWritable;
    std::string Line;
  };
  const Case cases[] = {
      {"state folder made and written", "S:\\state\\kandrel\\", true,
       "Versandprotokoll in S:\\state\\kandrel\\KANDREL.LOG (Programmordner: Zugriff "
       "verweigert)."},
      {"neither place", "S:\\nowhere\\", false,
       "Versandprotokoll nicht geschrieben: S:\\nowhere\\KANDREL.LOG (Zugriff verweigert)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    pc::ResetMachine();
    ResetProgramState();
    pc::Pc().ProgramPath = "P:\\KANDREL.EXE";
    pc::Pc().StateFolder = c.StateFolder;
    drives::FindDrive('P')->WriteProtected = true;
    if (!c.StateWritable) {
      other.MakeFolder("nowhere");
      other.Write("nowhere/KANDREL.LOG", "");
      std::filesystem::create_directory(other.Host("nowhere/KANDREL.LO$"));
    }
    // Each case sends into an empty import folder: no waiting series to ask about.
    std::filesystem::remove_all(other.Host("AUTOEXEC"));
    other.MakeFolder("AUTOEXEC");
    pc::ScriptKeys({KeyEnter, KeyCtrlEnter});
    EXPECT_EQ(Run({"P:\\QUELLE.MSG"}), 0);
    EXPECT_EQ(RunState, 0);
    EXPECT_TRUE(other.Exists("AUTOEXEC/KND1.MSG"));
    // The console wraps at 80 columns: the lines after the banner, joined.
    std::string shown;
    for (size_t i = 1; i < pc::Pc().ConsoleLines.size(); ++i) {
      shown += pc::Pc().ConsoleLines[i];
    }
    EXPECT_EQ(shown.rfind("1 Nachricht (", 0), 0u) << shown;
    EXPECT_NE(shown.find(" geschrieben: KND1.MSG." + c.Line), std::string::npos) << shown;
    EXPECT_EQ(shown.substr(shown.size() - c.Line.size()), c.Line) << shown;
    EXPECT_FALSE(folder.Exists("KANDREL.LOG"));
    drives::FindDrive('P')->WriteProtected = false;
  }
  EXPECT_TRUE(other.Exists("state/kandrel/KANDREL.LOG"));
}

// Confirming a run the format cannot number is turned back in the dialog, which says why;
// Escape then ends the run quietly with nothing written.
TEST_F(ProgramRun, RunTheFormatCannotNumberIsTurnedBackInTheDialogAndWritesNothing) {
  folder.WriteFile("KANDREL.INI", "MAXSIZE=1500\r\nSOURCEDIR=P:\\files\r\n");
  folder.WriteFile("QUELLE.MSG", "EMP: Erika\r\nBET: Fotos\r\n\r\n");
  folder.WriteFile("files/BIG.BIN", "");
  std::filesystem::resize_file(folder.Host("files/BIG.BIN"), 100000000);  // sparse
  std::vector<test_support::Picture> pictures;
  pc::ResetMachine(std::make_unique<test_support::PictureHost>(
      std::deque<uint16_t>{KeyEnter, KeyCtrlEnter, KeyEscape}, &pictures));
  pc::Pc().ProgramPath = "P:\\KANDREL.EXE";
  EXPECT_EQ(Run({"P:\\QUELLE.MSG"}), 0);
  EXPECT_EQ(RunState, 0);
  EXPECT_EQ(EncodingKind, EncNone);
  EXPECT_FALSE(folder.Exists("AUTOEXEC/KND1.MSG"));
  ASSERT_EQ(pictures.size(), 3u);  // picker, dialog, dialog after the refusal
  EXPECT_EQ(test_support::PictureRow(pictures[2], 9)
                .find("Zu viele Teile (mehr als 65535), Splitting mindestens "),
            2u);
}

// The text of each code is checked where the runs read it in the error box.
TEST(RunStateMessages, NoCodeAndAnUnknownCodeHaveNoMessage) {
  // 0 is also what RunState holds after a finished or cancelled run, so it must have no text.
  for (int code : {0, 11, 255}) {
    EXPECT_EQ(RunStateMessage(static_cast<uint8_t>(code)), "") << code;
  }
}

}  // namespace
}  // namespace kandrel
