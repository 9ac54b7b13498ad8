// The whole program in a real terminal, as a user meets it: a file picked in the picker,
// the send dialog confirmed, the progress box, and the messages in the import folder read
// back by the decoders a recipient uses; the ways out with Escape; a refused split size.
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/tmux_session.h"
#include "support/decoders.h"
#include "support/random_bytes.h"

namespace kandrel {
namespace {

namespace fs = std::filesystem;

const std::string Banner = "Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten";
// The screen as the user sees it is UTF-8 in tmux.
const std::string SplitTooSmall =
    "Die Teilgr\xc3\xb6\xc3\x9f"
    "e ist zu klein.";
const std::string EncodingNotice = "Datei wird kodiert";

using test_support::RandomBytes;

constexpr int RunTimeoutMs = 30000;  // a whole run in a sanitizer build on a busy machine

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The program copied into a folder of its own with its settings beside it: the files to
// send in files/ (SOURCEDIR), the import folder AUTOEXEC/ beside the program, and a source
// message prepared by the host.
class ProgramRun : public testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(KANDREL_BINARY, Folder().Host("kandrel"));
    Folder().MakeFolder("AUTOEXEC");
    Folder().Write("files/ANLEITUNG.TXT", "Bitte zuerst lesen.\r\n");
    Folder().Write("files/ZEITPLAN.TXT", "Montag: Aufbau\r\n");
  }

  const test_support::TempFolder& Folder() const { return tmux_.Folder(); }

  void AddFile(const std::string& name, const std::string& bytes) {
    Folder().Write("files/" + name, bytes);
  }

  /// Writes the settings and the source message and starts the program in the pane, with
  /// everything it writes to the terminal recorded.
  void StartProgram(const std::string& sourceMessage) {
    Folder().Write("KANDREL.INI",
                   "MAXSIZE=16000\r\nSOURCEDIR=" + e2e::DosFolder(Folder().Host("files")) + "\r\n");
    Folder().Write("QUELLE.MSG", sourceMessage);
    tmux_.Start(Folder().Host("kandrel") + " " + Folder().Host("QUELLE.MSG"));
    tmux_.RecordOutput(Folder().Host("terminal.out"));
    ASSERT_TRUE(tmux_.WaitForText("ZEITPLAN.TXT")) << tmux_.Screen();
  }

  /// Picks the file whose name starts with the letter: the jump lands on it, Enter takes it.
  void PickByLetter(const std::string& letter) {
    tmux_.SendText(letter);
    tmux_.SendKeys({"Enter"});
    ASSERT_TRUE(tmux_.WaitForText("Kodierart:")) << tmux_.Screen();
  }

  /// Nothing but the banner, the line after the run (UTF-8, wrapped at blanks to the pane's
  /// 80 columns) and the prompt is left on the screen: no box, no frame.
  void ExpectBannerLineAndPrompt(const std::string& line) {
    std::string screen = tmux_.Screen();
    ASSERT_EQ(screen.rfind(Banner + "\n", 0), 0u) << screen;
    size_t prompt = screen.find("\n$\n");
    ASSERT_NE(prompt, std::string::npos) << screen;
    std::string shown = screen.substr(Banner.size() + 1, prompt - Banner.size() - 1);
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    EXPECT_EQ(shown, line) << screen;
  }

  /// The line after a run that wrote parts messages of bytes bytes into the AUTOEXEC folder.
  std::string SeriesLine(int parts, const std::string& bytes) const {
    return std::to_string(parts) + " Nachrichten (" + bytes + " Bytes) nach " +
           Folder().Host("AUTOEXEC") + "/ geschrieben: KND1.MSG bis KND" + std::to_string(parts) +
           ".MSG.";
  }

  /// The bytes of all message files together, with "." between thousands.
  std::string MessageBytes() const {
    uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(Folder().Host("AUTOEXEC"))) {
      total += entry.file_size();
    }
    std::string digits = std::to_string(total);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
      digits.insert(static_cast<size_t>(at), ".");
    }
    return digits;
  }

  std::vector<std::string> Messages() const {
    return test_support::MessageFiles(Folder().Host("AUTOEXEC"));
  }

  bool AutoexecIsEmpty() const { return fs::is_empty(Folder().Host("AUTOEXEC")); }

  /// Whether the text went to the terminal at some time; waits (bounded) for it, since the
  /// recording runs a little behind the pane.
  bool TerminalOutputShowed(const std::string& text) {
    for (int waited = 0; waited <= 3000; waited += 25) {
      if (Contains(Folder().Read("terminal.out"), text)) {
        return true;
      }
      poll(nullptr, 0, 25);
    }
    return false;
  }

  /// Every file carries the recipient, the subject with its own number and the total.
  void ExpectHeaderLines(const std::vector<std::string>& files, const std::string& recipient,
                         const std::string& subject) {
    for (size_t n = 1; n <= files.size(); ++n) {
      SCOPED_TRACE("KND" + std::to_string(n) + ".MSG");
      std::vector<std::string> lines =
          test_support::LinesOf(test_support::ReadHostFile(files[n - 1]));
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines[0], "Empfaenger: " + recipient);
      EXPECT_EQ(lines[1], "Betreff: " + subject + " [" + std::to_string(n) + "/" +
                              std::to_string(files.size()) + "]");
      EXPECT_EQ(lines[2], "");
    }
  }

  e2e::TmuxSession tmux_;
};

const std::string PlainSource =
    "EMP: Erika Mustermann\r\nBET: Unterlagen\r\nABS: Max Beispiel\r\n\r\nHallo Erika,\r\n"
    "anbei die Datei.\r\n";

TEST_F(ProgramRun, Base64FileTravelsAsNineMessagesThatPythonsEmailPutsTogether) {
  const std::string data = RandomBytes(100000, 4711);
  AddFile("TEST.ZIP", data);
  ASSERT_NO_FATAL_FAILURE(StartProgram(PlainSource));
  ASSERT_NO_FATAL_FAILURE(PickByLetter("t"));
  std::string dialog = tmux_.Screen();
  EXPECT_TRUE(Contains(dialog, "Empf\xc3\xa4nger:  Erika Mustermann ")) << dialog;
  EXPECT_TRUE(Contains(dialog, "Betreff:    Unterlagen - TEST.ZIP ")) << dialog;
  EXPECT_TRUE(Contains(dialog, "Splitting:  16000 ")) << dialog;
  EXPECT_TRUE(Contains(dialog, "[X]  Base64")) << dialog;
  tmux_.SendKeys({"C-j"});  // the terminal's Ctrl+Enter
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, RunTimeoutMs));
  EXPECT_TRUE(TerminalOutputShowed(EncodingNotice));
  ExpectBannerLineAndPrompt(SeriesLine(9, MessageBytes()));

  std::vector<std::string> files = Messages();
  ASSERT_EQ(files.size(), 9u);
  ExpectHeaderLines(files, "Erika Mustermann", "Unterlagen - TEST.ZIP");
  std::string id;
  for (size_t n = 1; n <= files.size(); ++n) {
    SCOPED_TRACE("KND" + std::to_string(n) + ".MSG");
    std::vector<std::string> lines =
        test_support::LinesOf(test_support::ReadHostFile(files[n - 1]));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[3], "Mime-Version: 1.0");
    EXPECT_EQ(lines[4],
              "Content-Type: message/partial; number=" + std::to_string(n) + "; total=9;");
    ASSERT_EQ(lines[5].rfind("  id=\"", 0), 0u) << lines[5];
    if (n == 1) {
      id = lines[5];
    }
    EXPECT_EQ(lines[5], id);
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines.back() == "-----", n == 9) << lines.back();
  }
  test_support::DecodedFile decoded =
      test_support::DecodeWithPythonEmail(files, Folder().Host("python"));
  ASSERT_EQ(decoded.Failure, "");
  EXPECT_EQ(decoded.Name, "TEST.ZIP");
  EXPECT_TRUE(decoded.Bytes == data) << decoded.Bytes.size() << " bytes decoded";
}

// Ctrl+J as the kitty keyboard protocol reports it (which the program asks for) confirms
// the dialog as Ctrl+Enter does.
TEST_F(ProgramRun, CtrlJInTheKittyFormSendsTheDialog) {
  AddFile("TEST.ZIP", test_support::RandomBytes(5000, 7));
  ASSERT_NO_FATAL_FAILURE(StartProgram(PlainSource));
  ASSERT_NO_FATAL_FAILURE(PickByLetter("T"));
  tmux_.SendText("\x1b[106;5u");
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, RunTimeoutMs));
  std::vector<std::string> files = Messages();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(test_support::ReadHostFile(files[0]).find("TEST.ZIP"), std::string::npos);
}

TEST_F(ProgramRun, UuencodedRunWithToLineIsReadBackByUudeview) {
  const std::string data = RandomBytes(40000, 815);
  AddFile("BERICHT.PDF", data);
  ASSERT_NO_FATAL_FAILURE(
      StartProgram("EMP: Erika Mustermann\r\nBET: Bericht\r\nABS: Max Beispiel\r\n\r\n"
                   "TO: Erika Mustermann @ 2:240/5\r\n\r\nHallo Erika,\r\n"));
  ASSERT_NO_FATAL_FAILURE(PickByLetter("b"));
  EXPECT_TRUE(Contains(tmux_.Screen(), "Betreff:    Bericht - BERICHT.PDF ")) << tmux_.Screen();
  tmux_.SendKeys({"M-u"});
  ASSERT_TRUE(tmux_.WaitForText("[X]  UUEncode /  [ ]  Base64")) << tmux_.Screen();
  tmux_.SendKeys({"Enter"});  // on to the Base64 box, where Enter confirms the choice made
  tmux_.SendKeys({"Enter"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, RunTimeoutMs));
  EXPECT_TRUE(TerminalOutputShowed(EncodingNotice));

  std::vector<std::string> files = Messages();
  ASSERT_EQ(files.size(), 4u);
  ExpectHeaderLines(files, "Erika Mustermann", "Bericht - BERICHT.PDF");
  for (size_t n = 1; n <= files.size(); ++n) {
    SCOPED_TRACE("KND" + std::to_string(n) + ".MSG");
    std::vector<std::string> lines =
        test_support::LinesOf(test_support::ReadHostFile(files[n - 1]));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[3], "TO: Erika Mustermann @ 2:240/5");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5],
              "section " + std::to_string(n) + " of 4 of file BERICHT.PDF   [Kandrel v2.21]");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7] == "begin 644 BERICHT.PDF", n == 1) << lines[7];
  }
  std::vector<std::string> last = test_support::LinesOf(test_support::ReadHostFile(files.back()));
  ASSERT_GE(last.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(last.end() - 3, last.end()),
            (std::vector<std::string>{"`", "end", ""}));
  test_support::DecodedFile decoded = test_support::DecodeWithUudeview(
      test_support::SentByHost(files, Folder().Host("sent")), Folder().Host("uudeview"));
  ASSERT_EQ(decoded.Failure, "");
  EXPECT_EQ(decoded.Name, "BERICHT.PDF");
  EXPECT_TRUE(decoded.Bytes == data) << decoded.Bytes.size() << " bytes decoded";
}

// A source message an editor saved in UTF-8 reaches the dialog and the messages in code
// page 437, as the host writes its own.
TEST_F(ProgramRun, Utf8SourceMessageArrivesInCodePage437) {
  AddFile("TEST.ZIP", RandomBytes(3000, 12));
  ASSERT_NO_FATAL_FAILURE(
      StartProgram("EMP: J\xc3\xbcrgen M\xc3\xbcller\r\nBET: Gr\xc3\xbc\xc3\x9f"
                   "e \xe2\x82\xac\r\n\r\nHallo\r\n"));
  ASSERT_NO_FATAL_FAILURE(PickByLetter("t"));
  std::string dialog = tmux_.Screen();
  EXPECT_TRUE(Contains(dialog, "Empf\xc3\xa4nger:  J\xc3\xbcrgen M\xc3\xbcller ")) << dialog;
  tmux_.SendKeys({"C-j"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, RunTimeoutMs));
  std::vector<std::string> files = Messages();
  ASSERT_EQ(files.size(), 1u);
  ExpectHeaderLines(files, "J\x81rgen M\x81ller",
                    "Gr\x81\xE1"
                    "e ? - TEST.ZIP");
}

// In a terminal whose locale is ISO-8859-1 the terminal sends ü and ß as one byte each: they
// arrive in the subject in code page 437. Where the system has no such locale, the test
// makes one of its own with localedef.
TEST_F(ProgramRun, TypingInAnIso88591LocaleArrivesInCodePage437) {
  AddFile("TEST.ZIP", RandomBytes(3000, 13));
  std::vector<std::string> environment = {"LC_ALL=de_DE.ISO-8859-1"};
  if (std::system("locale -a 2>/dev/null | grep -qix 'de_DE.iso88591'") != 0) {
    const std::string made = Folder().Host("locale");
    fs::create_directories(made);
    std::string command =
        "localedef -i de_DE -f ISO-8859-1 " + made + "/de_DE.ISO-8859-1 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      GTEST_SKIP() << "no de_DE.ISO-8859-1 locale and localedef cannot make one";
    }
    environment.push_back("LOCPATH=" + made);
  }
  Folder().Write("KANDREL.INI",
                 "MAXSIZE=16000\r\nSOURCEDIR=" + e2e::DosFolder(Folder().Host("files")) + "\r\n");
  Folder().Write("QUELLE.MSG", PlainSource);
  tmux_.Start(Folder().Host("kandrel") + " " + Folder().Host("QUELLE.MSG"), environment);
  ASSERT_TRUE(tmux_.WaitForText("ZEITPLAN.TXT")) << tmux_.Screen();
  ASSERT_NO_FATAL_FAILURE(PickByLetter("t"));
  tmux_.SendKeys({"M-b", "End"});
  tmux_.SendBytes(
      " Gr\xFC\xDF"
      "e");
  // The dialog shows the subject in Latin-1, which tmux does not read as UTF-8: wait for the
  // letters around the umlauts.
  ASSERT_TRUE(tmux_.WaitForScreen([](const std::string& screen) {
    return Contains(screen, "TEST.ZIP Gr") &&
           screen.find("e ", screen.find("TEST.ZIP Gr")) != std::string::npos;
  })) << tmux_.Screen();
  tmux_.SendKeys({"C-j"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, RunTimeoutMs));
  std::vector<std::string> files = Messages();
  ASSERT_EQ(files.size(), 1u);
  ExpectHeaderLines(files, "Erika Mustermann",
                    "Unterlagen - TEST.ZIP Gr\x81\xE1"
                    "e");
}

// A long run stopped: Escape during the encoding asks, N goes on, J ends the run with the
// import folder as it was found and a line that begins "Abgebrochen".
TEST_F(ProgramRun, EscapeThenJStopsALongRunAndLeavesTheFolderEmpty) {
  AddFile("GROSS.BIN", "");
  fs::resize_file(Folder().Host("files/GROSS.BIN"), uintmax_t{300} << 20);  // sparse
  ASSERT_NO_FATAL_FAILURE(StartProgram(PlainSource));
  ASSERT_NO_FATAL_FAILURE(PickByLetter("g"));
  tmux_.SendKeys({"C-j"});
  ASSERT_TRUE(tmux_.WaitForText(EncodingNotice, RunTimeoutMs)) << tmux_.Screen();
  // The part counter below the bar; the bar's filled part, yellow on grey in the host's
  // colours (2.2:1), as a solid black block that stands apart from its light-shade track.
  ASSERT_TRUE(tmux_.WaitForScreen([](const std::string& screen) {
    return Contains(screen, "Teil ") && Contains(screen, " von ") &&
           Contains(screen, "\xe2\x96\x88");
  })) << tmux_.Screen();
  e2e::ScreenCell filled = e2e::CellAt(e2e::ReadCells(tmux_.ScreenWithColours()), 20, 13);
  EXPECT_EQ(filled.Glyph, U'\u2588');
  EXPECT_EQ(filled.Foreground, 16);  // the VGA black and light grey of the 256 colours
  EXPECT_EQ(filled.Background, 248);
  tmux_.SendKeys({"Escape"});
  ASSERT_TRUE(tmux_.WaitForText("Versand abbrechen? (J/N)")) << tmux_.Screen();
  tmux_.SendKeys({"n"});
  ASSERT_TRUE(tmux_.WaitForScreen([](const std::string& screen) {
    return !Contains(screen, "Versand abbrechen?") && Contains(screen, EncodingNotice);
  })) << tmux_.Screen();
  tmux_.SendKeys({"Escape"});
  ASSERT_TRUE(tmux_.WaitForText("Versand abbrechen? (J/N)")) << tmux_.Screen();
  tmux_.SendKeys({"j"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, RunTimeoutMs));
  std::vector<std::string> rows = e2e::ScreenLines(tmux_.Screen());
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1].rfind("Abgebrochen", 0), 0u) << tmux_.Screen();
  EXPECT_TRUE(AutoexecIsEmpty());
}

// The source message is opened before the picker: a missing one stops the run at once with
// the error box, wide enough for its heading, and no picker is ever drawn.
TEST_F(ProgramRun, MissingSourceMessageIsReportedBeforeThePicker) {
  Folder().Write("KANDREL.INI",
                 "MAXSIZE=16000\r\nSOURCEDIR=" + e2e::DosFolder(Folder().Host("files")) + "\r\n");
  tmux_.Start(Folder().Host("kandrel") + " " + Folder().Host("FEHLT.MSG"));
  tmux_.RecordOutput(Folder().Host("terminal.out"));
  ASSERT_TRUE(tmux_.WaitForText("Fehler beim Lesen der Nachricht")) << tmux_.Screen();
  std::vector<std::string> rows = e2e::ScreenLines(tmux_.Screen());
  ASSERT_GE(rows.size(), 15u);
  // Frame corners on rows 9 and 14, the heading and the message inside on rows 11 and 12.
  std::u32string top = e2e::Wide(rows[9]);
  size_t left = top.find(U'\u250c');
  size_t right = top.find(U'\u2510');
  ASSERT_NE(left, std::u32string::npos) << tmux_.Screen();
  ASSERT_NE(right, std::u32string::npos) << tmux_.Screen();
  std::u32string heading = e2e::Wide(rows[11]);
  size_t at = heading.find(U"Es trat ein Fehler auf:");
  ASSERT_NE(at, std::u32string::npos) << tmux_.Screen();
  EXPECT_EQ(at, left + 2);
  EXPECT_GE(right, at + 23);
  tmux_.SendKeys({"Enter"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_));
  EXPECT_FALSE(Contains(Folder().Read("terminal.out"), "ZEITPLAN.TXT"));
  EXPECT_TRUE(AutoexecIsEmpty());
}

// Ways out with Escape. One step: keys typed, then a text that must show on the screen and
// one that must have gone from it (empty: no such check).
struct Step {
  std::vector<std::string> Keys;
  std::string Shown;
  std::string Gone;
};

struct EscapeCase {
  const char* Label;
  std::vector<Step> Steps;
};

const EscapeCase EscapeCases[] = {
    {"InThePicker", {{{"Escape"}, "", ""}}},
    {"InTheDialog", {{{"t", "Enter"}, "Kodierart:", ""}, {{"Escape"}, "", ""}}},
    {"InTheDialogAfterEdits",
     {{{"t", "Enter"}, "Kodierart:", ""},
      {{"M-b"}, "", ""},
      {{"End", "BSpace", "BSpace", "BSpace", "X"}, "Unterlagen - TEST.X ", ""},
      {{"Escape"}, "", ""}}},
    {"InTheDialogAfterTheSwapBox",
     {{{"t", "Enter"}, "Kodierart:", ""},
      {{"F2"}, "Max Beispiel", ""},
      {{"Escape"}, "", "Max Beispiel"},
      {{"Escape"}, "", ""}}},
};

class EscapeRun : public ProgramRun, public testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeRun, EndsTheRunWithoutMessageOrBoxAndLeavesTheTerminalClean) {
  AddFile("TEST.ZIP", RandomBytes(5000, 1));
  ASSERT_NO_FATAL_FAILURE(StartProgram(PlainSource));
  for (const Step& step : GetParam().Steps) {
    SCOPED_TRACE(step.Keys.front());
    tmux_.SendKeys(step.Keys);
    ASSERT_TRUE(tmux_.WaitForScreen([&step](const std::string& screen) {
      return Contains(screen, step.Shown) && (step.Gone.empty() || !Contains(screen, step.Gone));
    })) << tmux_.Screen();
  }
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_));
  ExpectBannerLineAndPrompt("Abgebrochen, nichts geschrieben.");
  EXPECT_TRUE(AutoexecIsEmpty());
  e2e::ExpectShellWorks(tmux_, "weiter");
  // Once the shell's answer is in the recording, all the program drew is in it too.
  ASSERT_TRUE(TerminalOutputShowed("weiter"));
  std::string output = Folder().Read("terminal.out");
  EXPECT_FALSE(Contains(output, EncodingNotice));
  EXPECT_FALSE(Contains(output, "Fehler"));
}

INSTANTIATE_TEST_SUITE_P(Escape, EscapeRun, testing::ValuesIn(EscapeCases),
                         [](const testing::TestParamInfo<EscapeCase>& paramInfo) {
                           return std::string(paramInfo.param.Label);
                         });

TEST_F(ProgramRun, RefusedSplitSizeIsCorrectedInTheDialogAndTheRunGoesOn) {
  const std::string data = RandomBytes(30000, 99);
  AddFile("TEST.ZIP", data);
  ASSERT_NO_FATAL_FAILURE(StartProgram(PlainSource));
  ASSERT_NO_FATAL_FAILURE(PickByLetter("t"));
  tmux_.SendKeys({"M-s", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
  tmux_.SendText("100");
  ASSERT_TRUE(tmux_.WaitForText("Splitting:  100 ")) << tmux_.Screen();
  tmux_.SendKeys({"C-j"});
  ASSERT_TRUE(tmux_.WaitForText(SplitTooSmall)) << tmux_.Screen();
  EXPECT_TRUE(Contains(tmux_.Screen(), "Kodierart:")) << "the dialog stays beneath the box";
  EXPECT_TRUE(AutoexecIsEmpty());

  // The key that closes the box reaches no field: the split size stays as it was.
  tmux_.SendKeys({"x"});
  ASSERT_TRUE(tmux_.WaitForScreen([](const std::string& screen) {
    return !Contains(screen, SplitTooSmall) && Contains(screen, "Splitting:  100 ");
  })) << tmux_.Screen();
  tmux_.SendKeys({"BSpace", "BSpace", "BSpace"});  // the focus is still on the split size
  tmux_.SendText("10000");
  ASSERT_TRUE(tmux_.WaitForText("Splitting:  10000 ")) << tmux_.Screen();
  tmux_.SendKeys({"C-j"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, RunTimeoutMs));

  // Parts of the corrected size: all but the last close to 10000 bytes.
  std::vector<std::string> files = Messages();
  ExpectBannerLineAndPrompt(SeriesLine(static_cast<int>(files.size()), MessageBytes()));
  ASSERT_GE(files.size(), 3u);
  ExpectHeaderLines(files, "Erika Mustermann", "Unterlagen - TEST.ZIP");
  for (size_t n = 1; n < files.size(); ++n) {
    SCOPED_TRACE("KND" + std::to_string(n) + ".MSG");
    uintmax_t size = fs::file_size(files[n - 1]);
    EXPECT_GT(size, 9000u);
    EXPECT_LE(size, 10100u);
  }
  test_support::DecodedFile decoded =
      test_support::DecodeWithPythonEmail(files, Folder().Host("python"));
  ASSERT_EQ(decoded.Failure, "");
  EXPECT_EQ(decoded.Name, "TEST.ZIP");
  EXPECT_TRUE(decoded.Bytes == data) << decoded.Bytes.size() << " bytes decoded";
}

}  // namespace
}  // namespace kandrel
