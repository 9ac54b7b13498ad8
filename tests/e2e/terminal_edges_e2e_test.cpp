// The whole program in terminals that are not the comfortable 80 x 25 UTF-8 colour pane:
// resized while it draws or works, too small, of other types, in a locale without UTF-8,
// killed in the middle of a stage, and fed faster than it draws. After each the shell in the
// same terminal has to work at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"

namespace kandrel {
namespace {

using e2e::CellAt;
using e2e::DosFolder;
using e2e::ReadCells;
using e2e::ScreenCell;
using e2e::ScreenGrid;
using e2e::ScreenLines;
using e2e::ShellQuote;
using e2e::TextAt;
using e2e::Wide;

const std::string Banner = "Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten";
const std::string Hint = "Terminal zu klein: 80 x 24 Zeichen n\xc3\xb6tig";
const std::string Progress = "Datei wird kodiert...";
const std::string PickerHint = "ALT+[Laufwerksbuchstabe] zum Wechseln des Laufwerks";
// Long enough, in parts of EncodingMaxSize, that the encoding visibly runs for a while even
// in an optimised build: small parts cost the host most, and take most of a second here.
constexpr size_t BigFileSize = 64 << 20;
constexpr int EncodingMaxSize = 3000;

// One big file of random bytes for the whole test binary, in a folder of its own.
const test_support::TempFolder& BigFileFolder() {
  static test_support::TempFolder folder;
  static bool written = false;
  if (!written) {
    std::string command = "head -c " + std::to_string(BigFileSize) + " /dev/urandom >" +
                          ShellQuote(folder.Host("BIG.BIN"));
    if (std::system(command.c_str()) != 0) {
      throw std::runtime_error("cannot write the big file");
    }
    written = true;
  }
  return folder;
}

struct Look {
  int Foreground;
  int Background;
  bool Bold;
  bool Reverse;
  bool operator==(const Look&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Look& look) {
  return out << look.Foreground << " on " << look.Background << (look.Bold ? " bold" : "")
             << (look.Reverse ? " reverse" : "");
}

Look LookAt(const ScreenGrid& rows, int column, int row) {
  ScreenCell cell = CellAt(rows, column, row);
  return Look{cell.Foreground, cell.Background, cell.Bold, cell.Reverse};
}

// ---- Running the program.

enum class Stage { Picker, Dialog, Encoding, ErrorBox };

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::Picker:
      return "Picker";
    case Stage::Dialog:
      return "Dialog";
    case Stage::Encoding:
      return "Encoding";
    case Stage::ErrorBox:
      return "ErrorBox";
  }
  return "";
}

// The program copied into the session's folder with its settings, a source message, an
// import folder and two small files to choose from (or the big one, for the encoding).
class EdgeRun : public testing::Test {
 protected:
  const test_support::TempFolder& Folder() const { return tmux_.Folder(); }

  void Prepare(Stage stage) {
    const test_support::TempFolder& folder = Folder();
    std::filesystem::copy_file(KANDREL_BINARY, folder.Host("kandrel"));
    folder.Write("files/A.TXT", "Erste Datei\r\n");
    folder.Write("files/B.TXT", "Zweite Datei\r\n");
    folder.MakeFolder("AUTOEXEC");
    folder.Write("QUELLE.MSG", "EMP: Erika\r\nBET: Fotos\r\n\r\nText\r\n");
    std::string sourceDir =
        stage == Stage::Encoding ? BigFileFolder().Path() : folder.Host("files");
    if (stage != Stage::ErrorBox) {
      int maxSize = stage == Stage::Encoding ? EncodingMaxSize : 16000;
      folder.Write("KANDREL.INI", "MAXSIZE=" + std::to_string(maxSize) +
                                      "\r\nSOURCEDIR=" + DosFolder(sourceDir) + "\r\n");
    }
  }

  std::string Command() const {
    return ShellQuote(Folder().Host("kandrel")) + " " + ShellQuote(Folder().Host("QUELLE.MSG"));
  }

  void Start(Stage stage, const std::vector<std::string>& environment = {},
             const std::string& prefix = "") {
    Prepare(stage);
    tmux_.Start(prefix + Command(), environment);
  }

  // Waits until the run shows the stage, reached from the start by the keys a user types.
  void Reach(Stage stage) {
    if (stage == Stage::ErrorBox) {
      ASSERT_TRUE(tmux_.WaitForText("INI-Datei konnte nicht gelesen werden")) << tmux_.Screen();
      return;
    }
    // The hint row is drawn after the list: with it the whole picker is on the screen.
    ASSERT_TRUE(tmux_.WaitForText(PickerHint)) << tmux_.Screen();
    if (stage == Stage::Picker) {
      return;
    }
    tmux_.SendKeys({"Enter"});
    ASSERT_TRUE(tmux_.WaitForText("Kodierart:")) << tmux_.Screen();
    if (stage == Stage::Dialog) {
      return;
    }
    tmux_.SendKeys({"C-j"});  // Ctrl+Enter confirms
    ASSERT_TRUE(tmux_.WaitForText(Progress)) << tmux_.Screen();
  }

  // Down, Enter on the second file, then Escape in the dialog: the keys arrive, the run
  // ends quietly.
  void ChooseSecondFileAndCancel() {
    tmux_.SendKeys({"Down", "Enter"});
    ASSERT_TRUE(tmux_.WaitForText("Fotos - B.TXT")) << tmux_.Screen();
    tmux_.SendKeys({"Escape"});
    ASSERT_TRUE(tmux_.WaitForExit()) << tmux_.Screen();
    EXPECT_EQ(tmux_.ExitStatus(), 0);
    EXPECT_FALSE(Folder().Exists("AUTOEXEC/KND1.MSG"));
  }

  void ExpectBannerOnceAndNoBox() {
    ASSERT_TRUE(tmux_.WaitForText("\n$\n")) << tmux_.Screen();  // all output drawn
    std::string screen = tmux_.Screen();
    size_t first = screen.find(Banner);
    EXPECT_NE(first, std::string::npos) << screen;
    EXPECT_EQ(screen.find(Banner, first + 1), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\xe2\x94\x82"), std::string::npos) << screen;  // no frame left
  }

  e2e::TmuxSession tmux_;
};

// ---- Resizing.

TEST_F(EdgeRun, ResizeDuringThePickerDrawsItAgainAndKeysStillWork) {
  Start(Stage::Picker);
  Reach(Stage::Picker);
  const std::string bottom = "\xe2\x94\x94";  // the picker frame's lower left corner
  tmux_.Resize(100, 30);
  EXPECT_TRUE(tmux_.WaitForScreen([&](const std::string& screen) {
    std::vector<std::string> lines = ScreenLines(screen);
    return lines.size() >= 30 && lines[24].rfind(bottom, 0) == 0 &&
           std::all_of(lines.begin() + 25, lines.end(), [](auto& l) { return l.empty(); }) &&
           Wide(lines[0]).size() == 80 && screen.find("Terminal") == std::string::npos;
  })) << tmux_.Screen();
  tmux_.Resize(60, 20);
  EXPECT_TRUE(tmux_.WaitForScreen([&](const std::string& screen) {
    std::vector<std::string> lines = ScreenLines(screen);
    return lines.size() >= 20 && lines[19] == Hint && Wide(lines[0]).size() == 60 &&
           lines[2].find("A.TXT") != std::string::npos;
  })) << tmux_.Screen();
  // Sizes down to a single cell: the hint takes the last row, cut like everything else.
  const struct {
    int Columns;
    int Rows;
    const char* FirstRow;
    const char* LastRow;
  } tiny[] = {{20, 2, "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80 Verzeichnis C:",
               "Terminal zu klein: 8"},
              {30, 1, "Terminal zu klein: 80 x 24 Zei", "Terminal zu klein: 80 x 24 Zei"},
              {1, 1, "T", "T"}};
  for (const auto& size : tiny) {
    SCOPED_TRACE(testing::Message() << size.Columns << " x " << size.Rows);
    tmux_.Resize(size.Columns, size.Rows);
    EXPECT_TRUE(tmux_.WaitForScreen([&](const std::string& screen) {
      std::vector<std::string> lines = ScreenLines(screen);
      return lines.size() >= static_cast<size_t>(size.Rows) && lines[0] == size.FirstRow &&
             lines[size.Rows - 1] == size.LastRow;
    })) << tmux_.Screen();
  }
  tmux_.Resize(80, 25);
  EXPECT_TRUE(tmux_.WaitForScreen([&](const std::string& screen) {
    std::vector<std::string> lines = ScreenLines(screen);
    return lines.size() >= 25 && lines[24].rfind(bottom, 0) == 0 && Wide(lines[0]).size() == 80 &&
           screen.find("Terminal") == std::string::npos;
  })) << tmux_.Screen();
  ChooseSecondFileAndCancel();
  ASSERT_NO_FATAL_FAILURE(ExpectBannerOnceAndNoBox());
  e2e::ExpectShellWorks(tmux_);
}

// The Base64 lines of all parts decoded in order: lines of the Base64 alphabet only, which
// no header line is. Plain pointers, as the test runs unoptimised over some 90 MB.
std::string DecodeParts(const test_support::TempFolder& folder, int parts) {
  static signed char values[256];
  std::memset(values, -1, sizeof values);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int k = 0; k < 64; ++k) {
    values[static_cast<unsigned char>(alphabet[k])] = static_cast<signed char>(k);
  }
  values[static_cast<unsigned char>('=')] = 64;
  std::string data(BigFileSize + 4096, '\0');
  char* out = data.data();
  for (int n = 1; n <= parts; ++n) {
    std::string text = folder.Read("AUTOEXEC/KND" + std::to_string(n) + ".MSG");
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
      const char* line = p;
      while (p < end && values[static_cast<unsigned char>(*p)] >= 0) {
        ++p;
      }
      bool body = p > line && (p == end || *p == '\r');
      while (p < end && *p != '\n') {
        ++p;
      }
      ++p;
      if (!body) {
        continue;
      }
      uint32_t bits = 0;
      int count = 0;
      for (const char* c = line; c < end && *c != '\r' && *c != '='; ++c) {
        bits = bits << 6 | static_cast<uint32_t>(values[static_cast<unsigned char>(*c)]);
        count += 6;
        if (count >= 8) {
          count -= 8;
          *out++ = static_cast<char>(bits >> count);
        }
      }
    }
  }
  data.resize(static_cast<size_t>(out - data.data()));
  return data;
}

TEST_F(EdgeRun, ResizeDuringTheEncodingDrawsTheProgressBoxAgainAndEveryPartIsComplete) {
  Start(Stage::Encoding);
  Reach(Stage::Encoding);
  tmux_.Resize(60, 20);
  ASSERT_TRUE(tmux_.WaitForScreen([&](const std::string& screen) {
    std::vector<std::string> lines = ScreenLines(screen);
    return lines.size() >= 20 && lines[19] == Hint && screen.find(Progress) != std::string::npos;
  })) << "the encoding ended before the small size was shown\n"
      << tmux_.Screen();
  tmux_.Resize(80, 25);
  ASSERT_TRUE(tmux_.WaitForScreen([&](const std::string& screen) {
    ScreenGrid rows = ReadCells(screen);
    return screen.find(Hint) == std::string::npos && TextAt(rows, 61, 9, 1) == U"┐" &&
           TextAt(rows, 29, 11, Progress.size()) == Wide(Progress);
  })) << "the encoding ended before the full size was shown again\n"
      << tmux_.Screen();
  // 64 MiB in parts of 3000 bytes: a sanitizer build takes its time.
  ASSERT_TRUE(tmux_.WaitForExit(180000)) << tmux_.Screen();
  EXPECT_EQ(tmux_.ExitStatus(), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectBannerOnceAndNoBox());
  e2e::ExpectShellWorks(tmux_);

  std::string first = Folder().Read("AUTOEXEC/KND1.MSG");
  size_t slash = first.find("[1/");
  ASSERT_NE(slash, std::string::npos) << first.substr(0, 200);
  int parts = std::stoi(first.substr(slash + 3));
  EXPECT_GT(parts, 1000);
  for (int n = 1; n <= parts; ++n) {
    std::string name = "AUTOEXEC/KND" + std::to_string(n) + ".MSG";
    std::string text = Folder().Read(name);
    ASSERT_NE(text.find("BIG.BIN [" + std::to_string(n) + "/" + std::to_string(parts) + "]\r\n"),
              std::string::npos)
        << name;
    ASSERT_EQ(text.ends_with("-----\r\n"), n == parts) << name;
  }
  EXPECT_FALSE(Folder().Exists("AUTOEXEC/KND" + std::to_string(parts + 1) + ".MSG"));
  std::string data = DecodeParts(Folder(), parts);
  std::string source = BigFileFolder().Read("BIG.BIN");
  ASSERT_EQ(data.size(), source.size());
  EXPECT_TRUE(data == source) << "the decoded parts differ from the file";
}

// Started in a 60 x 20 terminal: the command waits for a line so that the pane has its size
// before the program looks at it.
TEST_F(EdgeRun, SmallTerminalShowsWhatFitsWithTheHintAndKeysStillWork) {
  Prepare(Stage::Picker);
  tmux_.Start("sh -c " + ShellQuote("read go; exec " + Command()));
  tmux_.Resize(60, 20);
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText(Hint)) << tmux_.Screen();  // drawn after the page
  std::string screen = tmux_.Screen();
  std::vector<std::string> lines = ScreenLines(screen);
  ASSERT_GE(lines.size(), 20u) << screen;
  EXPECT_EQ(lines[19], Hint) << screen;
  ScreenGrid rows = ReadCells(screen);
  EXPECT_EQ(TextAt(rows, 0, 0, 18), U"┌──── Verzeichnis ") << screen;
  EXPECT_EQ(Wide(lines[0]).size(), 60u) << screen;  // the frame cut at the right edge
  EXPECT_EQ(TextAt(rows, 0, 2, 26), U"│            13 ...A A.TXT") << screen;
  EXPECT_EQ(lines[18], "\xe2\x94\x82") << screen;  // a list row, not yet the lower frame
  // The frame, 70h, in the VGA palette of the 256-colour pane.
  EXPECT_EQ(LookAt(ReadCells(tmux_.ScreenWithColours()), 0, 19), (Look{16, 248, false, false}));
  ChooseSecondFileAndCancel();
  e2e::ExpectShellWorks(tmux_);
}

// ---- Terminal types and locales.

// How the frame (70h, black on light grey), the heading (7Eh, yellow on light grey) and the
// highlighted first row (1Eh, yellow on blue) arrive: with 8 colours yellow is brown made
// bold; without colours light backgrounds are reverse video and bright foregrounds bold;
// with 256 colours they are the palette entries nearest to the VGA screen's colours, and
// text below 3:1 there is bold.
struct TerminalType {
  const char* Name;
  Look Frame;
  Look Heading;
  Look Highlighted;
};

class TerminalTypes : public EdgeRun, public testing::WithParamInterface<TerminalType> {};

TEST_P(TerminalTypes, ColoursFollowTheTypeAndKeysWork) {
  Start(Stage::Picker, {std::string("TERM=") + GetParam().Name});
  Reach(Stage::Picker);
  ScreenGrid rows = ReadCells(tmux_.ScreenWithColours());
  EXPECT_EQ(TextAt(rows, 0, 1, 6), U"│ Größ");
  EXPECT_EQ(LookAt(rows, 0, 0), GetParam().Frame);
  EXPECT_EQ(LookAt(rows, 2, 1), GetParam().Heading);
  EXPECT_EQ(LookAt(rows, 15, 2), GetParam().Highlighted);
  ChooseSecondFileAndCancel();
  ASSERT_NO_FATAL_FAILURE(ExpectBannerOnceAndNoBox());
  e2e::ExpectShellWorks(tmux_);
}

INSTANTIATE_TEST_SUITE_P(
    Types, TerminalTypes,
    testing::Values(
        TerminalType{"xterm", {0, 7, false, false}, {3, 7, true, false}, {3, 4, true, false}},
        TerminalType{"linux", {0, 7, false, false}, {3, 7, true, false}, {3, 4, true, false}},
        // With 256 colours the VGA palette: black 16, light grey 248, yellow 227, blue 19.
        // Yellow on light grey stands at 2.2:1 there, so the heading is drawn bold.
        TerminalType{"tmux-256color",
                     {16, 248, false, false},
                     {227, 248, true, false},
                     {227, 19, false, false}},
        TerminalType{"xterm-256color",
                     {16, 248, false, false},
                     {227, 248, true, false},
                     {227, 19, false, false}},
        TerminalType{"vt100", {-1, -1, false, true}, {-1, -1, true, true}, {-1, -1, true, true}}),
    [](const testing::TestParamInfo<TerminalType>& paramInfo) {
      std::string name = paramInfo.param.Name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// A terminal that cannot place the cursor gets no full-screen program: a message on
// standard error, exit code 1, and the terminal untouched.
TEST_F(EdgeRun, DumbTerminalIsRefusedWithAMessageAndExitCodeOne) {
  Start(Stage::Picker, {"TERM=dumb"});
  ASSERT_TRUE(tmux_.WaitForExit());
  EXPECT_EQ(tmux_.ExitStatus(), 1);
  // The line is longer than the pane is wide: the terminal wraps it.
  EXPECT_TRUE(tmux_.WaitForScreen([](std::string screen) {
    std::erase(screen, '\n');
    return screen.find(
               "kandrel: der Terminaltyp \"dumb\" kann den Cursor nicht setzen. kandrel "
               "in einem Terminal wie xterm starten oder TERM richtig setzen, etwa "
               "TERM=xterm-256color.$") != std::string::npos;
  })) << tmux_.Screen();
  EXPECT_EQ(tmux_.Screen().find("Verzeichnis"), std::string::npos);
  e2e::ExpectShellWorks(tmux_);
}

// Without UTF-8 the boxes come in line drawing (tmux keeps those cells as the VT100
// letters), umlauts as their plain letters and arrows as ASCII.
class PlainLocale : public EdgeRun, public testing::WithParamInterface<const char*> {
 protected:
  void StartPlain(Stage stage) {
    std::string how = GetParam();
    if (how == "LC_ALL") {
      Start(stage, {"LC_ALL=C"});
    } else {
      Start(stage, {}, "env -u LC_ALL -u LC_CTYPE LANG=C ");
    }
  }
};

TEST_P(PlainLocale, BoxesInLineDrawingAndUmlautsAsPlainLetters) {
  StartPlain(Stage::Picker);
  Reach(Stage::Picker);
  ScreenGrid rows = ReadCells(tmux_.ScreenWithColours());
  const struct {
    int Column;
    int Row;
    char32_t Glyph;
    bool LineDrawing;
  } picker[] = {{0, 0, U'l', true},  {1, 0, U'q', true},   {79, 0, U'k', true}, {0, 1, U'x', true},
                {0, 24, U'm', true}, {79, 24, U'j', true}, {3, 1, U'r', false}, {4, 1, U'o', false},
                {5, 1, U's', false}, {6, 1, U'e', false}};
  for (const auto& c : picker) {
    SCOPED_TRACE(testing::Message() << c.Column << "," << c.Row);
    ScreenCell cell = CellAt(rows, c.Column, c.Row);
    EXPECT_EQ(cell.Glyph, c.Glyph);
    EXPECT_EQ(cell.LineDrawing, c.LineDrawing);
  }
  tmux_.Resize(60, 20);
  EXPECT_TRUE(tmux_.WaitForText("\nTerminal zu klein: 80 x 24 Zeichen notig\n")) << tmux_.Screen();
  tmux_.Resize(80, 25);
  EXPECT_TRUE(tmux_.WaitForScreen([](const std::string& screen) {
    return screen.find("Terminal zu klein") == std::string::npos;
  })) << tmux_.Screen();
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Kodierart:")) << tmux_.Screen();
  rows = ReadCells(tmux_.ScreenWithColours());
  EXPECT_EQ(TextAt(rows, 2, 10, 10), U"Empfanger:");
  EXPECT_EQ(CellAt(rows, 77, 10).Glyph, U'v');  // the arrow beside the recipient
  EXPECT_FALSE(CellAt(rows, 77, 10).LineDrawing);
  tmux_.SendKeys({"Escape"});
  ASSERT_TRUE(tmux_.WaitForExit()) << tmux_.Screen();
  EXPECT_EQ(tmux_.ExitStatus(), 0);
  e2e::ExpectShellWorks(tmux_);
}

TEST_P(PlainLocale, UsageLinesAfterTheProgramKeepTheirLettersReadable) {
  Prepare(Stage::Picker);
  std::string how = GetParam();
  std::string program = ShellQuote(Folder().Host("kandrel"));
  if (how == "LC_ALL") {
    tmux_.Start(program, {"LC_ALL=C"});
  } else {
    tmux_.Start("env -u LC_ALL -u LC_CTYPE LANG=C " + program);
  }
  ASSERT_TRUE(tmux_.WaitForExit());
  EXPECT_EQ(tmux_.ExitStatus(), 0);
  EXPECT_TRUE(tmux_.WaitForText(Banner + "\n\nEs wurden entweder keine oder mehrere "
                                         "Quellnachrichten ubergeben.\n"))
      << tmux_.Screen();
}

INSTANTIATE_TEST_SUITE_P(Locales, PlainLocale, testing::Values("LC_ALL", "LANG"));

// ---- Deadly signals in the middle of a stage.

struct StageSignal {
  Stage At;
  int Number;
};

class SignalInStage : public EdgeRun, public testing::WithParamInterface<StageSignal> {};

TEST_P(SignalInStage, TerminalIsUsableAtOnce) {
  Start(GetParam().At);
  Reach(GetParam().At);
  ASSERT_TRUE(tmux_.Signal(GetParam().Number));
  ASSERT_TRUE(tmux_.WaitForExit()) << tmux_.Screen();
  EXPECT_EQ(tmux_.ExitStatus(), 128 + GetParam().Number);
  ASSERT_TRUE(tmux_.WaitForText("\n$\n")) << tmux_.Screen();
  std::string screen = tmux_.Screen();
  EXPECT_EQ(screen.rfind(Banner + "\n", 0), 0u) << screen;  // the console line, no box
  EXPECT_EQ(screen.find("\xe2\x94\x82"), std::string::npos) << screen;
  e2e::ExpectShellWorks(tmux_);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, SignalInStage,
    testing::Values(StageSignal{Stage::Picker, SIGTERM}, StageSignal{Stage::Picker, SIGHUP},
                    StageSignal{Stage::Dialog, SIGTERM}, StageSignal{Stage::Dialog, SIGHUP},
                    StageSignal{Stage::Encoding, SIGTERM}, StageSignal{Stage::Encoding, SIGHUP},
                    StageSignal{Stage::ErrorBox, SIGTERM}, StageSignal{Stage::ErrorBox, SIGHUP}),
    [](const testing::TestParamInfo<StageSignal>& paramInfo) {
      return std::string(StageName(paramInfo.param.At)) + sigabbrev_np(paramInfo.param.Number);
    });

// SIGKILL leaves the terminal as the program had it; `reset` has to bring it back. The shell
// is bash, as a user's would be: dash ends at once on a raw terminal, whose reads give
// nothing, so nothing could be typed into it.
class KilledInStage : public EdgeRun, public testing::WithParamInterface<Stage> {};

TEST_P(KilledInStage, ResetGivesAUsableTerminal) {
  Prepare(GetParam());
  Folder().Write("run.sh", "echo $$ >" + ShellQuote(Folder().Host("kpid.new")) + " && mv " +
                               ShellQuote(Folder().Host("kpid.new")) + " " +
                               ShellQuote(Folder().Host("kpid")) + "\nexec " + Command() + "\n");
  tmux_.Start("bash --norc --noprofile", {"PS1=$ "});
  ASSERT_TRUE(tmux_.WaitForText("$")) << tmux_.Screen();
  tmux_.SendText("sh " + ShellQuote(Folder().Host("run.sh")));
  tmux_.SendKeys({"Enter"});
  Reach(GetParam());
  std::string pid = Folder().Read("kpid");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(kill(static_cast<pid_t>(std::stol(pid)), SIGKILL), 0);
  // bash reports it where the program left the cursor, so the word may wrap.
  ASSERT_TRUE(tmux_.WaitForScreen([](std::string screen) {
    std::erase(screen, '\n');
    return screen.find("Killed") != std::string::npos;
  })) << tmux_.Screen();
  tmux_.SendText("reset; echo reset-done");
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForScreen([](const std::string& screen) {
    return screen.rfind("reset-done\n$", 0) == 0 ||
           screen.find("\nreset-done\n$") != std::string::npos;
  })) << tmux_.Screen();
  EXPECT_EQ(tmux_.Screen().find("Verzeichnis"), std::string::npos) << tmux_.Screen();
  e2e::ExpectShellWorks(tmux_);
}

INSTANTIATE_TEST_SUITE_P(Stages, KilledInStage,
                         testing::Values(Stage::Picker, Stage::Dialog, Stage::Encoding,
                                         Stage::ErrorBox),
                         [](const testing::TestParamInfo<Stage>& paramInfo) {
                           return std::string(StageName(paramInfo.param));
                         });

// ---- Input faster than it is drawn.

// A paste of 200 characters (a numbered run with umlauts, so that UTF-8 sequences may be
// cut between two reads) into the recipient field and again into the subject field: each
// field takes the characters in order up to its limit, and the run goes on at once.
TEST_F(EdgeRun, PastedLinesFillTheFieldsInOrderUpToTheirLimits) {
  Start(Stage::Dialog);
  Reach(Stage::Dialog);
  std::string paste;
  std::string expected;  // the same in code page 437
  for (int k = 0; Wide(paste).size() < 200; ++k) {
    std::string number = std::to_string(100 + k).substr(1);
    paste += number + "\xc3\xa4";
    expected += number + "\x84";
  }
  ASSERT_EQ(Wide(paste).size(), 201u);
  paste.resize(paste.size() - 2);  // 200 characters: the last umlaut dropped
  tmux_.SendText(paste);
  tmux_.SendKeys({"Tab"});
  tmux_.SendText(paste);
  // Both fields filled to their limits, in order, and the arrow beside the recipient field
  // still in its place.
  std::u32string pasted = Wide(paste);
  std::u32string recipientRow = U" Erika" + pasted.substr(0, 63 - 5) + U"↓";
  std::u32string subjectRow = U" Fotos - A.TXT" + pasted.substr(0, 64 - 13);
  EXPECT_TRUE(tmux_.WaitForScreen([&](const std::string& screen) {
    ScreenGrid rows = ReadCells(screen);
    return TextAt(rows, 13, 10, 65) == recipientRow && TextAt(rows, 13, 11, 65) == subjectRow;
  })) << tmux_.Screen();
  std::string recipient = "Erika" + expected.substr(0, 63 - 5);
  std::string subject = "Fotos - A.TXT" + expected.substr(0, 64 - 13);
  tmux_.SendKeys({"C-j"});  // still in the dialog: Ctrl+Enter confirms and the run ends
  ASSERT_TRUE(tmux_.WaitForExit()) << tmux_.Screen();
  EXPECT_EQ(tmux_.ExitStatus(), 0);
  std::string message = Folder().Read("AUTOEXEC/KND1.MSG");
  EXPECT_EQ(message.rfind("Empfaenger: " + recipient + "\r\nBetreff: " + subject + " [1/1]\r\n", 0),
            0u)
      << message.substr(0, 300);
  e2e::ExpectShellWorks(tmux_);
}

}  // namespace
}  // namespace kandrel
