// The real binary with KANDREL_DRIVES in its environment: the drives of a DOS set-up mounted
// on real folders, settings and source message with D: and E: paths, runs from inside, the
// root of and outside the mapped folders, Alt+D in the picker; and each bad entry refused
// with one line on standard error and exit code 1 before the terminal is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/tmux_session.h"
#include "support/decoders.h"
#include "support/random_bytes.h"

namespace kandrel {
namespace {

namespace fs = std::filesystem;
using e2e::ShellQuote;

const std::string Banner = "Kandrel v2.21";
constexpr int RunTimeoutMs = 30000;  // a whole run in a sanitizer build on a busy machine

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// C: the program with its settings beside it, D: the files to send, E: the mail folder with
// the source message and the host's import folder, and a folder outside all of them.
class MountedDrives : public testing::Test {
 protected:
  void SetUp() override {
    Folder().MakeFolder("dos/KANDREL");
    fs::copy_file(KANDREL_BINARY, Program());
    Folder().Write("dos/KANDREL/KANDREL.INI",
                   "MAXSIZE=16000\r\nSOURCEDIR=D:\\SEND\\\r\nAUTOEXECDIR=E:\\AUTOEXEC\\\r\n");
    Folder().Write("upload/SEND/BERICHT.PDF", data);
    Folder().Write("mail/QUELLE.MSG", "EMP: Erika\r\nBET: Bericht\r\n\r\nHallo Erika,\r\n");
    Folder().MakeFolder("mail/AUTOEXEC");
    Folder().MakeFolder("elsewhere");
  }

  const test_support::TempFolder& Folder() const { return tmux_.Folder(); }
  std::string Program() const { return Folder().Host("dos/KANDREL/kandrel"); }
  std::string Drives() const {
    return "C=" + Folder().Host("dos") + ";D=" + Folder().Host("upload") +
           ";E=" + Folder().Host("mail");
  }

  e2e::TmuxSession tmux_;
  const std::string data = test_support::RandomBytes(40000, 2024);
};

struct RunCase {
  const char* Name;
  const char* WorkingDirectory;  // inside the test's folder
  std::string Argument;          // "@" stands for the test's folder
  bool AltD;                     // Alt+D in the picker, then into [SEND]
};

void PrintTo(const RunCase& c, std::ostream* out) {
  *out << c.Name;
}

class MountedRun : public MountedDrives, public testing::WithParamInterface<RunCase> {};

TEST_P(MountedRun, SendsFromTheMappedDrivesAndTheMessagesDecode) {
  const RunCase& c = GetParam();
  std::string argument = c.Argument;
  if (argument.rfind("@", 0) == 0) {
    argument = Folder().Path() + argument.substr(1);
  }
  tmux_.Start("env -C " + ShellQuote(Folder().Host(c.WorkingDirectory)) + " " +
                  ShellQuote(Program()) + " " + ShellQuote(argument),
              {"KANDREL_DRIVES=" + Drives()});
  ASSERT_TRUE(tmux_.WaitForText("Verzeichnis D:\\SEND\\")) << tmux_.Screen();
  if (c.AltD) {
    tmux_.SendKeys({"M-d"});
    ASSERT_TRUE(tmux_.WaitForText("Verzeichnis D:\\ ")) << tmux_.Screen();
    EXPECT_TRUE(Contains(tmux_.Screen(), "[SEND]")) << tmux_.Screen();
    tmux_.SendKeys({"Enter"});
    ASSERT_TRUE(tmux_.WaitForText("Verzeichnis D:\\SEND\\")) << tmux_.Screen();
  }
  ASSERT_TRUE(tmux_.WaitForText("BERICHT.PDF")) << tmux_.Screen();
  tmux_.SendKeys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Kodierart:")) << tmux_.Screen();
  EXPECT_TRUE(Contains(tmux_.Screen(), "Betreff:    Bericht - BERICHT.PDF ")) << tmux_.Screen();
  tmux_.SendKeys({"C-j"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, RunTimeoutMs));
  std::string screen = tmux_.Screen();
  std::replace(screen.begin(), screen.end(), '\n', ' ');
  EXPECT_TRUE(
      Contains(screen, "nach " + Folder().Host("mail") + "/AUTOEXEC/ (E:\\AUTOEXEC\\) geschrieben"))
      << tmux_.Screen();

  std::vector<std::string> files = test_support::MessageFiles(Folder().Host("mail/AUTOEXEC"));
  ASSERT_EQ(files.size(), 4u);
  test_support::DecodedFile decoded =
      test_support::DecodeWithPythonEmail(files, Folder().Host("decoded"));
  ASSERT_EQ(decoded.Failure, "");
  EXPECT_EQ(decoded.Name, "BERICHT.PDF");
  EXPECT_TRUE(decoded.Bytes == data) << decoded.Bytes.size() << " bytes decoded";
}

INSTANTIATE_TEST_SUITE_P(
    WorkingDirectories, MountedRun,
    testing::Values(RunCase{"InsideD", "upload/SEND", "@/mail/QUELLE.MSG", false},
                    RunCase{"RootOfE", "mail", "QUELLE.MSG", false},
                    RunCase{"OutsideWithAltD", "elsewhere", "E:\\QUELLE.MSG", true}),
    [](const testing::TestParamInfo<RunCase>& run) { return std::string(run.param.Name); });

struct BadCase {
  const char* Name;
  std::string Value;  // "@" stands for the test's folder
  std::string Line;   // what standard error shows, "@" as above
};

void PrintTo(const BadCase& c, std::ostream* out) {
  *out << c.Name;
}

class BadDrives : public MountedDrives, public testing::WithParamInterface<BadCase> {};

std::string Placed(std::string text, const std::string& folder) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, folder);
    at += folder.size();
  }
  return text;
}

// The terminal settings before and after the refused start are the same, the program wrote
// nothing to the screen, and the shell goes on at once.
TEST_P(BadDrives, EndTheStartWithOneLineAndCodeOneAndLeaveTheTerminalAlone) {
  const BadCase& c = GetParam();
  const std::string program =
      c.Line.find("des Programms") != std::string::npos ? std::string(KANDREL_BINARY) : Program();
  // The start waits until the pane's output is recorded.
  const std::string inner = "while [ ! -e " + ShellQuote(Folder().Host("go")) +
                            " ]; do sleep 0.02; done; stty -g >" +
                            ShellQuote(Folder().Host("before")) + "; " + ShellQuote(program) +
                            " E:\\\\QUELLE.MSG 2>" + ShellQuote(Folder().Host("err")) +
                            "; s=$?; stty -g >" + ShellQuote(Folder().Host("after")) + "; exit $s";
  tmux_.Start("sh -c " + ShellQuote(inner), {"KANDREL_DRIVES=" + Placed(c.Value, Folder().Path())});
  tmux_.RecordOutput(Folder().Host("terminal.out"));
  Folder().Write("go");
  ASSERT_TRUE(tmux_.WaitForExit());
  EXPECT_EQ(tmux_.ExitStatus(), 1);
  EXPECT_EQ(Folder().Read("err"), "kandrel: " + Placed(c.Line, Folder().Path()) + "\n");
  EXPECT_NE(Folder().Read("before"), "");
  EXPECT_EQ(Folder().Read("before"), Folder().Read("after"));
  ASSERT_TRUE(tmux_.WaitForText("$")) << tmux_.Screen();
  EXPECT_FALSE(Contains(tmux_.Screen(), Banner)) << tmux_.Screen();
  // Not one control sequence went to the terminal (the shell's prompt has none).
  EXPECT_FALSE(Contains(Folder().Read("terminal.out"), "\x1b")) << Folder().Read("terminal.out");
  e2e::ExpectShellWorks(tmux_);
}

// What follows each refused entry: how to put it right.
const std::string DrivesStep =
    ". KANDREL_DRIVES berichtigen (BUCHSTABE=ORDNER, Paare durch \";\" getrennt) oder mit "
    "\"unset KANDREL_DRIVES\" entfernen.";

std::string BuiltProgramFolder() {
  return fs::path(KANDREL_BINARY).parent_path().string();
}

INSTANTIATE_TEST_SUITE_P(
    Entries, BadDrives,
    testing::Values(
        BadCase{"NoSuchFolder", "D=@/upload;E=@/missing",
                "KANDREL_DRIVES-Eintrag \"E=@/missing\": Ordner nicht gefunden" + DrivesStep},
        BadCase{"NotAFolder", "D=@/mail/QUELLE.MSG",
                "KANDREL_DRIVES-Eintrag \"D=@/mail/QUELLE.MSG\": kein Ordner" + DrivesStep},
        BadCase{
            "LetterTwice", "D=@/upload;d=@/mail",
            "KANDREL_DRIVES-Eintrag \"d=@/mail\": Laufwerk D: ist doppelt angegeben" + DrivesStep},
        BadCase{"NoEquals", "D@/upload",
                "KANDREL_DRIVES-Eintrag \"D@/upload\": kein '=' zwischen Laufwerksbuchstabe und "
                "Ordner" +
                    DrivesStep},
        BadCase{"LetterOutsideAToZ", "1=@/upload",
                "KANDREL_DRIVES-Eintrag \"1=@/upload\": das Laufwerk ist nicht ein Buchstabe von "
                "A bis Z" +
                    DrivesStep},
        BadCase{"EmptyFolder", "D=@/upload;E=",
                "KANDREL_DRIVES-Eintrag \"E=\": kein Ordner nach dem '='" + DrivesStep},
        BadCase{"ProgramOnNoDrive", "C=@/upload",
                "kein Laufwerk in KANDREL_DRIVES enth\xc3\xa4lt den Ordner des Programms " +
                    BuiltProgramFolder() +
                    ", also auch nicht seine KANDREL.INI. Ein Laufwerk eintragen, das diesen "
                    "Ordner enth\xc3\xa4lt."}),
    [](const testing::TestParamInfo<BadCase>& bad) { return std::string(bad.param.Name); });

}  // namespace
}  // namespace kandrel
