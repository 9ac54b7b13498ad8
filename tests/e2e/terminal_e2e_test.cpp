// The terminal of the real binary in tmux: the error box drawn at its place in its colours,
// keys arriving as BIOS keys, and the terminal given back on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"

namespace kandrel {
namespace {

const std::string Message = "INI-Datei konnte nicht gelesen werden";
constexpr int BoxLeft = 40 - (37 + 4) / 2;
constexpr int BoxTop = 9;

// The characters of a screen row from a column on.
std::u32string At(const std::string& screen, int column, int row, size_t count) {
  return e2e::TextAt(e2e::ReadCells(screen), column, row, count);
}

// The program, copied into the session's folder, where it finds no settings file.
class ProgramWithoutSettings : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(KANDREL_BINARY, tmux_.Folder().Host("kandrel"));
    tmux_.Start(tmux_.Folder().Host("kandrel") + " QUELLE.MSG");
    ASSERT_TRUE(tmux_.WaitForText(Message)) << tmux_.Screen();
  }

  e2e::TmuxSession tmux_;
};

TEST_F(ProgramWithoutSettings, ErrorBoxStandsAtItsPlaceInItsColours) {
  std::string screen = tmux_.Screen();
  EXPECT_EQ(At(screen, 0, 0, 13), U"Kandrel v2.21") << screen;
  EXPECT_EQ(At(screen, BoxLeft, BoxTop, 41), U"┌" + std::u32string(39, U'─') + U"┐");
  EXPECT_EQ(At(screen, BoxLeft, BoxTop + 2, 25), U"│ Es trat ein Fehler auf:");
  EXPECT_EQ(At(screen, BoxLeft, BoxTop + 3, 41), U"│ " + e2e::Wide(Message) + U" │");
  EXPECT_EQ(At(screen, BoxLeft, BoxTop + 5, 2), U"└─");
  // 70h: black on light grey, for the frame and the text; 07h for the console line. The
  // pane has 256 colours, so they are the VGA palette's: black 16, light grey 248.
  EXPECT_EQ(tmux_.ColoursAt(BoxLeft, BoxTop), (e2e::CellColours{16, 248}));
  EXPECT_EQ(tmux_.ColoursAt(BoxLeft + 2, BoxTop + 3), (e2e::CellColours{16, 248}));
  EXPECT_EQ(tmux_.ColoursAt(0, 0), (e2e::CellColours{248, 16}));
}

TEST_F(ProgramWithoutSettings, AnyKeyClosesTheBoxAndTheShellWorksAfterwards) {
  tmux_.SendKeys({"x"});
  ASSERT_TRUE(tmux_.WaitForExit());
  EXPECT_EQ(tmux_.ExitStatus(), 0);
  ASSERT_TRUE(tmux_.WaitForText("\n$\n")) << tmux_.Screen();  // the prompt, its blank cut
  std::string screen = tmux_.Screen();
  EXPECT_EQ(
      screen.rfind("Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten\n", 0), 0u)
      << screen;
  EXPECT_EQ(screen.find("Fehler"), std::string::npos) << screen;
  e2e::ExpectShellWorks(tmux_);
}

// With the terminal's signal keys off, Ctrl-C is the key 2E03h: the box takes it as any key.
TEST_F(ProgramWithoutSettings, CtrlCIsAnOrdinaryKeyThatDoesNotEndTheProgram) {
  tmux_.SendKeys({"C-c"});
  ASSERT_TRUE(tmux_.WaitForExit());
  EXPECT_EQ(tmux_.ExitStatus(), 0);
}

// SIGINT from outside is a Ctrl-Break: with the program's own handlers it changes nothing.
TEST_F(ProgramWithoutSettings, InterruptSignalFromOutsideDoesNotEndTheProgram) {
  ASSERT_TRUE(tmux_.Signal(SIGINT));
  tmux_.SendKeys({"x"});
  ASSERT_TRUE(tmux_.WaitForExit());
  EXPECT_EQ(tmux_.ExitStatus(), 0);
}

// The ways out of a run: a key (0), a terminating signal, a crash.
const auto EveryWayOut = testing::Values(0, SIGTERM, SIGHUP, SIGSEGV);
std::string WayOutName(const testing::TestParamInfo<int>& paramInfo) {
  return paramInfo.param == 0 ? std::string("Key") : std::string(sigabbrev_np(paramInfo.param));
}

// What the program writes to the terminal from its start on, in a run left by a key (0) or
// by a signal. It waits a moment before it starts, so that the recording is set up first.
// Deadly signals, sent from outside while the box waits for a key: the terminal comes back
// with the console lines on it, and the process still ends by the signal.
class DeadlySignal : public ProgramWithoutSettings, public testing::WithParamInterface<int> {};

TEST_P(DeadlySignal, WhileTheBoxIsOpenRestoresTheTerminal) {
  ASSERT_TRUE(tmux_.Signal(GetParam()));
  ASSERT_TRUE(tmux_.WaitForExit());
  EXPECT_EQ(tmux_.ExitStatus(), 128 + GetParam());
  ASSERT_TRUE(tmux_.WaitForText("\n$\n")) << tmux_.Screen();  // the prompt, its blank cut
  std::string screen = tmux_.Screen();
  EXPECT_EQ(screen.rfind("Kandrel v2.21", 0), 0u) << screen;
  EXPECT_EQ(screen.find("Fehler"), std::string::npos) << screen;
  e2e::ExpectShellWorks(tmux_);
}

INSTANTIATE_TEST_SUITE_P(Signals, DeadlySignal,
                         testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV, SIGABRT),
                         WayOutName);

void RecordRunLeftBy(int wayOut, std::string& out) {
  e2e::TmuxSession tmux;
  std::filesystem::copy_file(KANDREL_BINARY, tmux.Folder().Host("kandrel"));
  tmux.Start("sh -c " +
             e2e::ShellQuote("sleep 1; exec " + tmux.Folder().Host("kandrel") + " QUELLE.MSG"));
  tmux.RecordOutput(tmux.Folder().Host("out"));
  ASSERT_TRUE(tmux.WaitForText(Message, 5000)) << tmux.Screen();
  if (wayOut == 0) {
    tmux.SendKeys({"x"});
  } else {
    ASSERT_TRUE(tmux.Signal(wayOut));
  }
  ASSERT_TRUE(tmux.WaitForExit());
  ASSERT_TRUE(tmux.WaitForText("\n$\n")) << tmux.Screen();
  out = tmux.Folder().Read("out");
}

// Alt as an ESC prefix (xterm's metaSendsEscape and altSendsEscape, 1036 and 1039) instead
// of the eighth bit: asked for at start after the modes as they were are saved, and those
// put back on every way out.
class MetaModes : public testing::TestWithParam<int> {};

TEST_P(MetaModes, AreAskedForAtStartAndPutBackOnEveryWayOut) {
  const std::string save = "\x1b[?1036;1039s";
  const std::string ask = "\x1b[?1036;1039h";
  const std::string restore = "\x1b[?1036;1039r";
  std::string out;
  ASSERT_NO_FATAL_FAILURE(RecordRunLeftBy(GetParam(), out));
  size_t asked = out.find(save + ask);
  ASSERT_NE(asked, std::string::npos);
  size_t putBack = out.find(restore, asked);
  ASSERT_NE(putBack, std::string::npos);
  EXPECT_EQ(out.find(ask, asked + save.size() + ask.size()), std::string::npos)
      << "asked again after the start";
  EXPECT_EQ(out.rfind("\x1b[?1036"), putBack) << "the restore is the last word on the modes";
}

INSTANTIATE_TEST_SUITE_P(WaysOut, MetaModes, EveryWayOut, WayOutName);

TEST_F(ProgramWithoutSettings, StopGivesTheTerminalBackAndContinueDrawsTheBoxAgain) {
  ASSERT_TRUE(tmux_.Signal(SIGTSTP));
  EXPECT_TRUE(tmux_.WaitForScreen([](const std::string& screen) {
    return screen.find("Fehler") == std::string::npos;
  })) << tmux_.Screen();
  ASSERT_TRUE(tmux_.Signal(SIGCONT));
  EXPECT_TRUE(tmux_.WaitForText(Message)) << tmux_.Screen();
  tmux_.SendKeys({"x"});
  ASSERT_TRUE(tmux_.WaitForExit());
  EXPECT_EQ(tmux_.ExitStatus(), 0);
}

TEST_F(ProgramWithoutSettings, SmallTerminalShowsAHintAndTheFullSizeComesBack) {
  tmux_.Resize(60, 20);
  EXPECT_TRUE(tmux_.WaitForText("Terminal zu klein")) << tmux_.Screen();
  tmux_.Resize(80, 25);
  EXPECT_TRUE(tmux_.WaitForScreen([](const std::string& screen) {
    return screen.find("Terminal zu klein") == std::string::npos &&
           screen.find(Message) != std::string::npos;
  })) << tmux_.Screen();
}

// The terminal's 16 colours are the VGA palette for the run (OSC 4) and the terminal's own
// again at every way out (OSC 104): after a key, a deadly signal, a crash.
class VgaPalette : public testing::TestWithParam<int> {};

TEST_P(VgaPalette, IsSetAtStartAndTheTerminalsOwnPutBackOnEveryWayOut) {
  const std::string red = "\x1b]4;1;rgb:aa/00/00\x1b\\";  // terminal red is BIOS 4
  const std::string brown = "\x1b]4;3;rgb:aa/55/00\x1b\\";
  const std::string white = "\x1b]4;15;rgb:ff/ff/ff\x1b\\";
  const std::string reset = "\x1b]104\x1b\\";
  std::string out;
  ASSERT_NO_FATAL_FAILURE(RecordRunLeftBy(GetParam(), out));
  size_t set = out.find(red);
  ASSERT_NE(set, std::string::npos);
  EXPECT_NE(out.find(brown, set), std::string::npos);
  EXPECT_NE(out.find(white, set), std::string::npos);
  size_t box = out.find("INI-Datei");
  ASSERT_NE(box, std::string::npos);
  EXPECT_LT(set, box) << "set before the first drawing";
  size_t putBack = out.rfind(reset);
  ASSERT_NE(putBack, std::string::npos);
  EXPECT_GT(putBack, box);
  EXPECT_EQ(out.find("\x1b]4;", putBack), std::string::npos) << "set again after the end";
}

INSTANTIATE_TEST_SUITE_P(WaysOut, VgaPalette, EveryWayOut, WayOutName);

TEST(TerminalType, UnknownTypeIsReportedWithExitCodeOne) {
  e2e::TmuxSession tmux;
  tmux.Start(std::string(KANDREL_BINARY) + " QUELLE.MSG", {"TERM=no-such-terminal"});
  ASSERT_TRUE(tmux.WaitForExit());
  EXPECT_EQ(tmux.ExitStatus(), 1);
  // The line is longer than the pane is wide: the terminal wraps it.
  EXPECT_TRUE(tmux.WaitForScreen([](std::string screen) {
    std::erase(screen, '\n');
    return screen.find(
               "kandrel: der Terminaltyp \"no-such-terminal\" ist unbekannt. TERM auf "
               "einen bekannten Typ setzen, etwa TERM=xterm-256color.$") != std::string::npos;
  })) << tmux.Screen();
}

// A program folder with settings, so that the run reaches the file picker.
TEST(PickerInTerminal, LoneEscapeEndsThePickerAndTheRunQuietly) {
  e2e::TmuxSession tmux;
  const test_support::TempFolder& folder = tmux.Folder();
  std::filesystem::copy_file(KANDREL_BINARY, folder.Host("kandrel"));
  folder.Write("files/DATEN.TXT", "Daten\r\n");
  folder.MakeFolder("AUTOEXEC");
  folder.Write("KANDREL.INI",
               "MAXSIZE=16000\r\nSOURCEDIR=" + e2e::DosFolder(folder.Host("files")) + "\r\n");
  folder.Write("QUELLE.MSG", "EMP: Erika\r\n\r\n");
  tmux.Start(folder.Host("kandrel") + " " + folder.Host("QUELLE.MSG"));
  ASSERT_TRUE(tmux.WaitForText("DATEN.TXT")) << tmux.Screen();
  tmux.SendKeys({"Escape"});
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Screen();
  EXPECT_EQ(tmux.ExitStatus(), 0);
  ASSERT_TRUE(tmux.WaitForText("\n$\n")) << tmux.Screen();
  std::string screen = tmux.Screen();
  EXPECT_EQ(screen.rfind("Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten\n"
                         "Abgebrochen, nichts geschrieben.\n$\n",
                         0),
            0u)
      << screen;
}

}  // namespace
}  // namespace kandrel
