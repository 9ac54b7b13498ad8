// The picker and the send dialog as a newcomer meets them in a real terminal: an 80 x 24
// pane, the keys shown on both screens and their help boxes, a big folder, long names, a
// run the dialog refuses, and the mouse.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "support/decoders.h"
#include "support/host_tools.h"
#include "support/random_bytes.h"

namespace kandrel {
namespace {

namespace fs = std::filesystem;

using e2e::ScreenLines;
using e2e::Wide;

constexpr int RunTimeoutMs = 30000;  // a whole run in a sanitizer build on a busy machine

const std::string PlainSource =
    "EMP: Erika Mustermann\r\nBET: Unterlagen\r\nABS: Max Beispiel\r\n\r\nHallo Erika,\r\n";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The program copied into a folder of its own, its settings beside it, the files to send in
// files/ and the import folder AUTOEXEC/.
class FirstUse : public testing::Test {
 public:
  void SetUp() override {
    fs::copy_file(KANDREL_BINARY, Folder().Host("kandrel"));
    Folder().MakeFolder("AUTOEXEC");
    Folder().MakeFolder("files");
  }

  const test_support::TempFolder& Folder() const { return tmux_.Folder(); }

  void AddFile(const std::string& name, const std::string& bytes) {
    Folder().Write("files/" + name, bytes);
  }

  /// Starts the program on the source message with the settings given, and waits until the
  /// picker shows `shown`.
  void StartProgram(const std::string& shown, const std::string& maxSize = "16000") {
    Folder().Write("KANDREL.INI", "MAXSIZE=" + maxSize + "\r\nSOURCEDIR=" +
                                      e2e::DosFolder(Folder().Host("files")) + "\r\n");
    Folder().Write("QUELLE.MSG", PlainSource);
    tmux_.Start(Folder().Host("kandrel") + " " + Folder().Host("QUELLE.MSG"));
    ASSERT_TRUE(tmux_.WaitForText(shown)) << tmux_.Screen();
  }

  std::vector<std::string> Messages() const {
    return test_support::MessageFiles(Folder().Host("AUTOEXEC"));
  }

  bool AutoexecIsEmpty() const { return fs::is_empty(Folder().Host("AUTOEXEC")); }

 protected:
  e2e::TmuxSession tmux_;
};

// ---- Keys on screen and F1.

// Both screens name their keys; F1 opens the help box, which ignores other keys, and Escape
// or F1 close it onto the screen exactly as it was: the cursor row in the picker, the focused
// field in the dialog.
TEST_F(FirstUse, BothScreensShowTheirKeysAndF1OpensTheHelpAndGoesBack) {
  AddFile("A.TXT", "a\r\n");
  AddFile("B.TXT", "b\r\n");
  ASSERT_NO_FATAL_FAILURE(StartProgram("B.TXT"));
  tmux_.SendKeys({"Down"});
  ASSERT_TRUE(tmux_.WaitForScreen([](const std::string&) { return true; }));
  poll(nullptr, 0, 200);
  const std::string picker = tmux_.Screen();
  std::vector<std::string> lines = ScreenLines(picker);
  ASSERT_GE(lines.size(), 24u);
  EXPECT_TRUE(Contains(lines[23], "ALT+[Laufwerksbuchstabe] zum Wechseln des Laufwerks")) << picker;
  EXPECT_TRUE(Contains(lines[23], "Enter=OK Esc=Aus F1=Hilfe")) << picker;
  for (const char* close : {"Escape", "F1"}) {
    SCOPED_TRACE(close);
    tmux_.SendKeys({"F1"});
    ASSERT_TRUE(tmux_.WaitForText("Tasten der Dateiauswahl")) << tmux_.Screen();
    std::string help = tmux_.Screen();
    for (const char* shown : {"Alt+Buchstabe", "Bild\xe2\x86\x91 Bild\xe2\x86\x93", "Pos1, Ende",
                              "Esc oder F1 schlie\xc3\x9f"
                              "t die Hilfe."}) {
      EXPECT_TRUE(Contains(help, shown)) << shown << "\n" << help;
    }
    tmux_.SendText("a");
    tmux_.SendKeys({"Enter"});
    poll(nullptr, 0, 200);
    EXPECT_TRUE(Contains(tmux_.Screen(), "Tasten der Dateiauswahl")) << "other keys keep it open";
    tmux_.SendKeys({close});
    EXPECT_TRUE(tmux_.WaitForScreen([&](const std::string& screen) { return screen == picker; }))
        << tmux_.Screen();
  }
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Kodierart:")) << tmux_.Screen();
  EXPECT_TRUE(Contains(tmux_.Screen(), "Unterlagen - B.TXT")) << "the cursor stayed on B.TXT";
  lines = ScreenLines(tmux_.Screen());
  ASSERT_GE(lines.size(), 16u);
  EXPECT_TRUE(Contains(lines[15],
                       " Strg+Enter/Strg+J=Senden Esc=Abbruch F2=Absender als "
                       "Empf\xc3\xa4nger F1=Hilfe "))
      << lines[15];
  tmux_.SendKeys({"M-b"});
  poll(nullptr, 0, 200);
  const std::string dialog = tmux_.Screen();
  for (const char* close : {"Escape", "F1"}) {
    SCOPED_TRACE(close);
    tmux_.SendKeys({"F1"});
    ASSERT_TRUE(tmux_.WaitForText("Tasten des Sendedialogs")) << tmux_.Screen();
    std::string help = tmux_.Screen();
    for (const char* shown : {"Strg+Enter, Strg+J", "Umschalt+Tab", "Alt+U, Alt+A", "Leertaste"}) {
      EXPECT_TRUE(Contains(help, shown)) << shown << "\n" << help;
    }
    tmux_.SendKeys({"C-j"});
    poll(nullptr, 0, 200);
    EXPECT_TRUE(Contains(tmux_.Screen(), "Tasten des Sendedialogs")) << "Ctrl+J sends nothing";
    tmux_.SendKeys({close});
    EXPECT_TRUE(tmux_.WaitForScreen([&](const std::string& screen) { return screen == dialog; }))
        << tmux_.Screen();
  }
  tmux_.SendText("!");
  EXPECT_TRUE(tmux_.WaitForText("Unterlagen - B.TXT! ")) << "the focus stayed on the subject";
  tmux_.SendKeys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_));
  EXPECT_TRUE(AutoexecIsEmpty());
}

// ---- 80 x 24.

TEST_F(FirstUse, AWholeSendWorksIn80x24WithOnlyThePickersBottomFrameLost) {
  const std::string data = test_support::RandomBytes(40000, 24);
  AddFile("TEST.ZIP", data);
  AddFile("ANDERE.TXT", "nicht diese\r\n");
  tmux_.Resize(80, 24);
  ASSERT_NO_FATAL_FAILURE(StartProgram("TEST.ZIP"));
  std::string picker = tmux_.Screen();
  std::vector<std::string> lines = ScreenLines(picker);
  ASSERT_GE(lines.size(), 24u) << picker;
  EXPECT_FALSE(Contains(picker, "zu klein")) << picker;
  // The hint row, the last the picker needs, stands on the last row of the pane.
  EXPECT_TRUE(Contains(lines[23], "ALT+[Laufwerksbuchstabe]")) << picker;
  EXPECT_TRUE(Contains(lines[0], "Verzeichnis")) << picker;
  tmux_.SendText("t");
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Kodierart:")) << tmux_.Screen();
  EXPECT_FALSE(Contains(tmux_.Screen(), "zu klein")) << tmux_.Screen();
  tmux_.SendKeys({"C-j"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, RunTimeoutMs));
  std::vector<std::string> files = Messages();
  ASSERT_EQ(files.size(), 4u);
  test_support::DecodedFile decoded =
      test_support::DecodeWithPythonEmail(files, Folder().Host("python"));
  ASSERT_EQ(decoded.Failure, "");
  EXPECT_EQ(decoded.Name, "TEST.ZIP");
  EXPECT_TRUE(decoded.Bytes == data);
}

// One row fewer than that is too small again: the notice takes the last row.
TEST_F(FirstUse, BelowEightyByTwentyFourTheNoticeStays) {
  AddFile("TEST.ZIP", "x");
  ASSERT_NO_FATAL_FAILURE(StartProgram("TEST.ZIP"));
  for (auto [columns, rows] : {std::pair{80, 23}, std::pair{79, 24}}) {
    SCOPED_TRACE(testing::Message() << columns << " x " << rows);
    tmux_.Resize(columns, rows);
    EXPECT_TRUE(tmux_.WaitForScreen([&](const std::string& screen) {
      std::vector<std::string> shown = ScreenLines(screen);
      return shown.size() >= static_cast<size_t>(rows) &&
             shown[static_cast<size_t>(rows) - 1].rfind("Terminal zu klein: 80 x 24", 0) == 0;
    })) << tmux_.Screen();
  }
  tmux_.Resize(80, 24);
  EXPECT_TRUE(tmux_.WaitForScreen([&](const std::string& screen) {
    return !Contains(screen, "zu klein") && Contains(screen, "ALT+[Laufwerksbuchstabe]");
  })) << tmux_.Screen();
  tmux_.SendKeys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_));
}

// ---- Refusals in the dialog.

// A sparse file of 150 MiB at split size 1600 would need more than 65535 parts: Ctrl+J keeps
// the dialog open with the notice, writes nothing, and Escape still cancels.
TEST_F(FirstUse, TooManyPartsKeepTheDialogOpenAndWriteNothing) {
  Folder().Write("files/GROSS.BIN");
  fs::resize_file(Folder().Host("files/GROSS.BIN"), uintmax_t{150} << 20);
  ASSERT_NO_FATAL_FAILURE(StartProgram("GROSS.BIN", "1600"));
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Kodierart:")) << tmux_.Screen();
  tmux_.SendKeys({"C-j"});
  ASSERT_TRUE(tmux_.WaitForText("Zu viele Teile (mehr als 65535), Splitting mindestens "))
      << tmux_.Screen();
  std::vector<std::string> lines = ScreenLines(tmux_.Screen());
  ASSERT_GE(lines.size(), 16u);
  EXPECT_TRUE(Contains(lines[9], "Splitting mindestens ")) << lines[9];
  EXPECT_TRUE(Contains(lines[12], "Splitting:  1600 ")) << lines[12];
  EXPECT_TRUE(Contains(tmux_.Screen(), "Kodierart:"));
  EXPECT_TRUE(AutoexecIsEmpty());
  EXPECT_EQ(tmux_.ExitStatus(), -1) << "the program still runs";
  tmux_.SendKeys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_));
  EXPECT_TRUE(AutoexecIsEmpty());
}

// A file of 2 GiB cannot be sent at any split size: the notice says so.
TEST_F(FirstUse, AFileTooBigKeepsTheDialogOpenAndSaysNoSplitSizeHelps) {
  Folder().Write("files/GROSS.BIN");
  fs::resize_file(Folder().Host("files/GROSS.BIN"), uintmax_t{1} << 31);
  ASSERT_NO_FATAL_FAILURE(StartProgram("GROSS.BIN", "200000000"));
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Kodierart:")) << tmux_.Screen();
  tmux_.SendKeys({"C-j"});
  ASSERT_TRUE(
      tmux_.WaitForText("Datei zu gro\xc3\x9f (h\xc3\xb6\x63hstens 2.147.483.647 Bytes), "
                        "kein Splitting hilft"))
      << tmux_.Screen();
  EXPECT_TRUE(AutoexecIsEmpty());
  tmux_.SendKeys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_));
  EXPECT_TRUE(AutoexecIsEmpty());
}

// ---- Big folders, and folders that change.

// 600 files and their folders: the end of the list holds the last file, ".." and the
// folders, and ".." leads up.
TEST_F(FirstUse, AFolderOf600FilesShowsItsFoldersAndTheWayUp) {
  for (int k = 1; k <= 600; ++k) {
    AddFile("GROSS/D" + std::to_string(1000 + k) + ".TXT", "");
  }
  Folder().MakeFolder("files/GROSS/ARCHIV");
  Folder().MakeFolder("files/GROSS/NEU");
  AddFile("OBEN.TXT", "x");
  ASSERT_NO_FATAL_FAILURE(StartProgram("OBEN.TXT"));
  tmux_.SendKeys({"End", "Enter"});  // the last entry of files/: GROSS
  ASSERT_TRUE(tmux_.WaitForText("D1001.TXT")) << tmux_.Screen();
  tmux_.SendKeys({"End"});
  ASSERT_TRUE(tmux_.WaitForScreen([](const std::string& screen) {
    std::vector<std::string> lines = ScreenLines(screen);
    return lines.size() >= 23 && Contains(lines[19], "D1600.TXT") && Contains(lines[20], "[..]") &&
           Contains(lines[21], "[ARCHIV]") && Contains(lines[22], "[NEU]");
  })) << tmux_.Screen();
  tmux_.SendKeys({"Up", "Up", "Enter"});
  ASSERT_TRUE(tmux_.WaitForText("OBEN.TXT")) << tmux_.Screen();
  tmux_.SendKeys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_));
}

// Files made and removed while the picker is open show within a second; the cursor stays
// on its file, and a file removed under the cursor is not taken.
TEST_F(FirstUse, ThePickerFollowsItsFolder) {
  for (const char* name : {"B.TXT", "D.TXT", "F.TXT"}) {
    AddFile(name, "x");
  }
  ASSERT_NO_FATAL_FAILURE(StartProgram("F.TXT"));
  tmux_.SendKeys({"Down"});  // D.TXT
  poll(nullptr, 0, 100);
  AddFile("A.TXT", "neu");
  EXPECT_TRUE(tmux_.WaitForText("A.TXT", 1000)) << tmux_.Screen();
  fs::remove(Folder().Host("files/F.TXT"));
  EXPECT_TRUE(tmux_.WaitForScreen(
      [](const std::string& screen) { return !Contains(screen, "F.TXT"); }, 1000))
      << tmux_.Screen();
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Kodierart:")) << tmux_.Screen();
  EXPECT_TRUE(Contains(tmux_.Screen(), "Unterlagen - D.TXT")) << tmux_.Screen();
  tmux_.SendKeys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_));
}

// A file removed just before Enter: whether the picker saw it go or Enter found it gone,
// it is not taken and no error follows; the cursor stays among the files.
TEST_F(FirstUse, PickingAFileThatWasJustRemovedNeverEndsInAnError) {
  for (const char* name : {"A.TXT", "B.TXT"}) {
    AddFile(name, "x");
  }
  ASSERT_NO_FATAL_FAILURE(StartProgram("B.TXT"));
  tmux_.SendKeys({"Down"});
  poll(nullptr, 0, 100);
  fs::remove(Folder().Host("files/B.TXT"));
  tmux_.SendKeys({"Enter"});
  EXPECT_TRUE(tmux_.WaitForScreen(
      [](const std::string& screen) {
        return !Contains(screen, "B.TXT") &&
               (Contains(screen, "Unterlagen - A.TXT") || Contains(screen, "A.TXT"));
      },
      1000))
      << tmux_.Screen();
  poll(nullptr, 0, 200);
  const std::string screen = tmux_.Screen();
  EXPECT_FALSE(Contains(screen, "Fehler")) << screen;
  EXPECT_FALSE(Contains(screen, "[AUTOEXEC]")) << "the picker did not go up: " << screen;
  EXPECT_EQ(tmux_.ExitStatus(), -1);
  tmux_.SendKeys({"Escape"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_));
  EXPECT_TRUE(AutoexecIsEmpty());
}

// ---- The mouse.

/// What xterm sends for a left click at a cell (0-based), press and release, in the SGR form
/// the program asks for.
std::string ClickAt(int column, int row) {
  std::string cell = std::to_string(column + 1) + ";" + std::to_string(row + 1);
  return "\x1b[<0;" + cell + "M\x1b[<0;" + cell + "m";
}

std::string WheelDownAt(int column, int row) {
  return "\x1b[<65;" + std::to_string(column + 1) + ";" + std::to_string(row + 1) + "M";
}

// In the picker a click moves the cursor, the wheel scrolls and a double click picks; in the
// dialog a click on a field moves the focus there, on a check box chooses it.
TEST_F(FirstUse, TheMouseMovesThePickersCursorAndTheDialogsFocus) {
  for (int k = 1; k <= 40; ++k) {
    AddFile("M" + std::to_string(100 + k) + ".TXT", std::string(static_cast<size_t>(k), 'x'));
  }
  ASSERT_NO_FATAL_FAILURE(StartProgram("M101.TXT"));
  tmux_.RecordOutput(Folder().Host("terminal.out"));
  tmux_.SendText(WheelDownAt(30, 10));
  tmux_.SendText(WheelDownAt(30, 10));
  EXPECT_TRUE(tmux_.WaitForScreen([](const std::string& screen) {
    std::vector<std::string> lines = ScreenLines(screen);
    return lines.size() > 2 && Contains(lines[2], "M107.TXT");
  })) << "two wheel steps down scroll six rows\n"
      << tmux_.Screen();
  // One click on the row of M110.TXT, then Enter; a double click would have picked it.
  tmux_.SendText(ClickAt(30, 5));
  poll(nullptr, 0, 700);
  tmux_.SendText(ClickAt(30, 6));
  tmux_.SendText(ClickAt(30, 6));
  ASSERT_TRUE(tmux_.WaitForText("Kodierart:")) << tmux_.Screen();
  EXPECT_TRUE(Contains(tmux_.Screen(), "Unterlagen - M111.TXT")) << tmux_.Screen();
  // The recipient field at the start, the subject, then the UUencode box: typing shows where
  // the focus is.
  tmux_.SendText(ClickAt(14, 10));
  tmux_.SendText("X");
  EXPECT_TRUE(tmux_.WaitForText("Empf\xc3\xa4nger:  XErika Mustermann")) << tmux_.Screen();
  tmux_.SendText(ClickAt(40, 11));
  tmux_.SendText("!");
  EXPECT_TRUE(tmux_.WaitForText("Unterlagen - M111.TXT! ")) << tmux_.Screen();
  tmux_.SendText(ClickAt(15, 13));
  EXPECT_TRUE(tmux_.WaitForText("[X]  UUEncode /  [ ]  Base64")) << tmux_.Screen();
  tmux_.SendText(" ");
  tmux_.SendKeys({"C-j"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, RunTimeoutMs));
  std::vector<std::string> files = Messages();
  ASSERT_EQ(files.size(), 1u);
  std::string message = test_support::ReadHostFile(files[0]);
  EXPECT_TRUE(Contains(message, "Empfaenger: XErika Mustermann\r\n")) << message;
  EXPECT_TRUE(Contains(message, "\r\nbegin 644 M111.TXT\r\n")) << message;
  // The terminal stops reporting the mouse at the end, so the shell gets no reports.
  bool undone = false;
  for (int waited = 0; waited <= 3000 && !undone; waited += 50) {
    undone = Contains(Folder().Read("terminal.out"), "\x1b[?1000l");
    poll(nullptr, 0, 50);
  }
  EXPECT_TRUE(undone);
}

// ---- Long names.

// A name of 100 characters is cut to the list's 80 before its extension: the attachment
// arrives as a .pdf, through Python's email package (Base64) and through uudeview (UUencode).
void SendAHundredCharacterPdf(FirstUse& test, e2e::TmuxSession& tmux, bool base64) {
  std::string name = "Protokoll der Mitgliederversammlung vom 12. Dezember mit allen Anlagen";
  name += std::string(100 - 4 - name.size(), 'x') + ".pdf";
  ASSERT_EQ(name.size(), 100u);
  const std::string data = test_support::RandomBytes(30000, 100);
  test.Folder().Write("files/" + name, data);
  ASSERT_NO_FATAL_FAILURE(test.StartProgram(".pdf"));
  EXPECT_TRUE(Contains(tmux.Screen(), name.substr(0, 54) + ".pdf")) << tmux.Screen();
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("Kodierart:")) << tmux.Screen();
  tmux.SendKeys({base64 ? "M-a" : "M-u", "C-j"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux, RunTimeoutMs));
  std::vector<std::string> files = test.Messages();
  ASSERT_GE(files.size(), 1u);
  test_support::DecodedFile decoded =
      base64 ? test_support::DecodeWithPythonEmail(files, test.Folder().Host("python"))
             : test_support::DecodeWithUudeview(files, test.Folder().Host("uudeview"));
  ASSERT_EQ(decoded.Failure, "");
  EXPECT_EQ(decoded.Name, name.substr(0, 76) + ".pdf");
  EXPECT_TRUE(decoded.Bytes == data);
}

TEST_F(FirstUse, AHundredCharacterPdfNameArrivesWithItsExtensionInBase64) {
  SendAHundredCharacterPdf(*this, tmux_, true);
}

TEST_F(FirstUse, AHundredCharacterPdfNameArrivesWithItsExtensionInUuencode) {
  SendAHundredCharacterPdf(*this, tmux_, false);
}

}  // namespace
}  // namespace kandrel
