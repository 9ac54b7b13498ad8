// The line the terminal keeps after a run, read from the pane once the program has ended:
// what a run wrote and where, a cancel, and each failure with what it concerns and why;
// umlauts as UTF-8 in a UTF-8 locale and as their plain letters in the C locale.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "e2e/tmux_session.h"

namespace kandrel {
namespace {

namespace fs = std::filesystem;

// Drives the program in a tmux pane to a success, a cancel or a failure and compares the text left
// between banner and prompt with the expected line. RunReport prepares the folder and holds the
// session; files must be in place before Start, and ExpectLine comes last because it waits for the
// program to end. The failures are a table: each FailureCase brings one function that plays the
// user and one that builds the expected line, and the single parameterized test runs the first,
// then checks the second.
const std::string Banner = "Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten";

// The program in a folder of its own: files/ to send, AUTOEXEC/ beside it, a source message.
class RunReport : public testing::Test {
 public:
  // The fixture's members are public because the functions in the failure table, which are not
  // members, call them.
  void SetUp() override {
    fs::copy_file(KANDREL_BINARY, Folder().Host("kandrel"));
    Folder().MakeFolder("AUTOEXEC");
    Folder().Write("files/DATEN.TXT", std::string(3000, 'x'));
    Folder().Write("QUELLE.MSG", "EMP: Erika\r\nBET: Daten\r\n\r\nHallo\r\n");
  }

  const test_support::TempFolder& Folder() const { return tmux_.Folder(); }
  std::string Dos(const std::string& name) const {
    std::string folder = e2e::DosFolder(Folder().Host(name));
    // Cuts off the closing backslash, so the result can name a file as well as a folder; callers
    // that expect a folder path add the backslash themselves.
    return folder.substr(0, folder.size() - 1);
  }
  /// SOURCEDIR is taken upper-cased, and so is every path the program builds from it.
  std::string DosUpper(const std::string& name) const {
    std::string folder = Dos(name);
    // Only a to z are shifted, so "files" becomes "FILES" while digits, backslashes and bytes
    // outside ASCII stay. Paths below AUTOEXEC are expected through Dos instead, as they do not
    // come from SOURCEDIR.
    std::transform(folder.begin(), folder.end(), folder.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return folder;
  }
  std::string FilesLine() const { return "SOURCEDIR=" + Dos("files") + "\r\n"; }

  void Start(const std::string& ini, const std::string& source = "QUELLE.MSG",
             const std::vector<std::string>& environment = {}) {
    // An empty text means no settings file at all, which is how the Code1 case gets its missing
    // INI file.
    if (!ini.empty()) {
      Folder().Write("KANDREL.INI", ini);
    }
    tmux_.Start(Folder().Host("kandrel") + " " + Folder().Host(source), environment);
  }

  /// Picks the file whose name starts with the letter and waits for the dialog.
  void PickAndWaitForDialog(const std::string& letter) {
    // The letter must not be typed before the picker is on the screen, so this wait comes first.
    ASSERT_TRUE(tmux_.WaitForText("Gr")) << tmux_.Screen();
    tmux_.SendText(letter);
    tmux_.SendKeys({"Enter"});
    ASSERT_TRUE(tmux_.WaitForText("Kodierart:")) << tmux_.Screen();
  }

  /// After the program: the banner, the line (joined where it was wrapped at a blank to the
  /// pane's 80 columns) and the prompt.
  void ExpectLine(const std::string& line) {
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, 30000));
    std::string screen = tmux_.Screen();
    ASSERT_EQ(screen.rfind(Banner + "\n", 0), 0u) << screen;
    size_t prompt = screen.find("\n$\n");
    ASSERT_NE(prompt, std::string::npos) << screen;
    std::string shown = screen.substr(Banner.size() + 1, prompt - Banner.size() - 1);
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    EXPECT_EQ(shown, line) << screen;
  }

  e2e::TmuxSession tmux_;
};

TEST_F(RunReport, SuccessNamesCountBytesFolderAndFiles) {
  Start("MAXSIZE=1000\r\n" + FilesLine());
  ASSERT_NO_FATAL_FAILURE(PickAndWaitForDialog("d"));
  tmux_.SendKeys({"C-j"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, 30000));
  uintmax_t total = 0;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(Folder().Host("AUTOEXEC"))) {
    total += entry.file_size();
    ++count;
  }
  ASSERT_EQ(count, 5);
  std::string bytes = std::to_string(total);
  bytes.insert(bytes.size() - 3, ".");
  ExpectLine("5 Nachrichten (" + bytes + " Bytes) nach " + Folder().Host("AUTOEXEC") +
             "/ geschrieben: KND1.MSG bis KND5.MSG.");
}

TEST_F(RunReport, OneMessageIsNamedAlone) {
  Start("MAXSIZE=16000\r\n" + FilesLine());
  ASSERT_NO_FATAL_FAILURE(PickAndWaitForDialog("d"));
  tmux_.SendKeys({"C-j"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, 30000));
  std::string bytes = std::to_string(fs::file_size(Folder().Host("AUTOEXEC") + "/KND1.MSG"));
  bytes.insert(bytes.size() - 3, ".");
  ExpectLine("1 Nachricht (" + bytes + " Bytes) nach " + Folder().Host("AUTOEXEC") +
             "/ geschrieben: KND1.MSG.");
}

// In a terminal wider than the page the line after the run stands whole on one row; in
// 80 columns it is wrapped at blanks, so that no name is cut.
TEST_F(RunReport, LineAfterTheRunTakesTheTerminalsWidth) {
  Start("MAXSIZE=1000\r\n" + FilesLine());
  tmux_.Resize(132, 25);
  ASSERT_NO_FATAL_FAILURE(PickAndWaitForDialog("d"));
  tmux_.SendKeys({"C-j"});
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectQuietEnd(tmux_, 30000));
  std::vector<std::string> rows = e2e::ScreenLines(tmux_.Screen());
  ASSERT_GE(rows.size(), 2u);
  const std::string start = "5 Nachrichten (";
  const std::string end =
      " nach " + Folder().Host("AUTOEXEC") + "/ geschrieben: KND1.MSG bis KND5.MSG.";
  EXPECT_EQ(rows[1].rfind(start, 0), 0u) << tmux_.Screen();
  EXPECT_TRUE(rows[1].ends_with(end)) << tmux_.Screen();
  EXPECT_GT(rows[1].size(), 80u);
}

// The import folder is there but takes no new file: the line says so and what to do, not
// that the folder is missing. (As root the program runs as nobody, whom the folder refuses.)
TEST_F(RunReport, ImportFolderThatCannotBeWrittenSaysSo) {
  std::string prefix;
  if (getuid() == 0) {
    if (!fs::exists("/usr/bin/setpriv")) {
      GTEST_SKIP() << "setpriv is needed to run the program as a user the folder refuses";
    }
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    fs::permissions(Folder().Path(), fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(Folder().Path())) {
      fs::permissions(entry.path(), fs::perms::others_read | fs::perms::group_read,
                      fs::perm_options::add);
      if (entry.is_directory()) {
        fs::permissions(entry.path(), fs::perms::others_exec, fs::perm_options::add);
      }
    }
  }
  Folder().Write("KANDREL.INI", "MAXSIZE=1000\r\n" + FilesLine());
  fs::permissions(Folder().Host("KANDREL.INI"), fs::perms::others_read, fs::perm_options::add);
  fs::permissions(Folder().Host("AUTOEXEC"), fs::perms::owner_read | fs::perms::owner_exec |
                                                 fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
  tmux_.Start(prefix + Folder().Host("kandrel") + " " + Folder().Host("QUELLE.MSG"));
  ASSERT_NO_FATAL_FAILURE(PickAndWaitForDialog("d"));
  tmux_.SendKeys({"C-j"});
  ASSERT_TRUE(tmux_.WaitForText("Es trat ein Fehler auf:", 30000)) << tmux_.Screen();
  tmux_.SendKeys({"Enter"});
  const std::string folder = Folder().Host("AUTOEXEC");
  ExpectLine(
      "Fehler beim Erstellen der Nachricht: in den Importordner " + folder +
      "/ darf nicht geschrieben werden (Zugriff verweigert). Schreibrecht geben (chmod u+w " +
      folder + ") oder AUTOEXECDIR auf einen anderen Ordner setzen.");
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(RunReport, EscapeInThePickerWritesNothing) {
  Start("MAXSIZE=16000\r\n" + FilesLine());
  ASSERT_TRUE(tmux_.WaitForText("DATEN.TXT")) << tmux_.Screen();
  tmux_.SendKeys({"Escape"});
  ExpectLine("Abgebrochen, nichts geschrieben.");
}

TEST_F(RunReport, EscapeInTheDialogWritesNothing) {
  Start("MAXSIZE=16000\r\n" + FilesLine());
  ASSERT_NO_FATAL_FAILURE(PickAndWaitForDialog("d"));
  tmux_.SendKeys({"Escape"});
  ExpectLine("Abgebrochen, nichts geschrieben.");
  EXPECT_TRUE(fs::is_empty(Folder().Host("AUTOEXEC")));
}

// One failing run: what is prepared, how far the user gets, the line the terminal keeps.
struct FailureCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* Label;
  std::function<void(RunReport&)> Run;
  // A function rather than a finished string, because the expected paths contain the test's own
  // folder, which does not exist yet when the table is built.
  std::function<std::string(const RunReport&)> Line;
  const char* Locale = nullptr;  // LC_ALL for the program; tmux's own UTF-8 one when unset
};

// Adds the steps of a failing run to RunReport. FailureCase is the parameter type here and so must
// be declared first; that is why its functions take a RunReport and cast it back.
class FailureReport : public RunReport, public testing::WithParamInterface<FailureCase> {
 public:
  void Act() { GetParam().Run(*this); }
  void StartIn(const std::string& ini, const std::string& source = "QUELLE.MSG") {
    std::vector<std::string> environment;
    if (GetParam().Locale != nullptr) {
      environment.push_back(std::string("LC_ALL=") + GetParam().Locale);
    }
    Start(ini, source, environment);
  }
  /// Confirms the dialog and closes the error box once it shows.
  void ConfirmAndCloseBox() {
    tmux_.SendKeys({"C-j"});
    CloseBox();
  }
  void CloseBox() {
    // The long limit covers failures that show only after encoding has begun, in a slow build too.
    ASSERT_TRUE(tmux_.WaitForText("Es trat ein Fehler auf:", 30000)) << tmux_.Screen();
    tmux_.SendKeys({"Enter"});
  }
  void Pick() { ASSERT_NO_FATAL_FAILURE(PickAndWaitForDialog("d")); }
  void Write(const std::string& name, const std::string& bytes) { Folder().Write(name, bytes); }
  std::string Ini() const { return "MAXSIZE=1000\r\n" + FilesLine(); }
};

TEST_P(FailureReport, NamesWhatFailedAndWhy) {
  // A failed ASSERT leaves only the function it stands in; this check carries it up here, so the
  // test stops before it waits for the line.
  ASSERT_NO_FATAL_FAILURE(Act());
  ExpectLine(GetParam().Line(*this));
}

// The chosen file grows after it was picked: code 6, in either locale.
void ChangeTheFileBeforeTheConfirm(RunReport& r) {
  // The cast holds because Act is the only caller of a case's Run and passes a FailureReport.
  auto& f = static_cast<FailureReport&>(r);
  f.StartIn(f.Ini());
  f.Pick();
  // Must fall between the pick and the confirm: the program has chosen a file of 3000 bytes and
  // then meets one of 4000.
  f.Write("files/DATEN.TXT", std::string(4000, 'y'));
  f.ConfirmAndCloseBox();
}

const FailureCase FailureCases[] = {
    {"Code1",
     [](RunReport& r) {
       auto& f = static_cast<FailureReport&>(r);
       f.StartIn("");
       f.CloseBox();
     },
     [](const RunReport& r) {
       return "INI-Datei konnte nicht gelesen werden: " + r.Dos("KANDREL.INI") +
              " (Datei nicht gefunden).";
     }},
    {"Code2",
     [](RunReport& r) {
       auto& f = static_cast<FailureReport&>(r);
       f.StartIn("MAXSIZE=abc\r\n" + f.FilesLine());
       f.CloseBox();
     },
     [](const RunReport&) { return std::string("fehlerhafte MAXSIZE-Angabe: MAXSIZE=abc."); }},
    {"Code2Missing",
     [](RunReport& r) {
       auto& f = static_cast<FailureReport&>(r);
       f.StartIn(f.FilesLine());
       f.CloseBox();
     },
     [](const RunReport&) { return std::string("fehlerhafte MAXSIZE-Angabe: MAXSIZE fehlt."); }},
    {"Code3",
     [](RunReport& r) {
       auto& f = static_cast<FailureReport&>(r);
       f.StartIn("MAXSIZE=1000\r\nSOURCEDIR=C:\\NIRGENDS\r\n");
       f.CloseBox();
     },
     [](const RunReport&) {
       // The setting is written without a closing backslash, but the line reports it with one.
       return std::string(
           "fehlerhafte SOURCEDIR-Angabe: SOURCEDIR=C:\\NIRGENDS\\ (kein Verzeichnis).");
     }},
    {"Code4",
     [](RunReport& r) {
       auto& f = static_cast<FailureReport&>(r);
       // With neither this folder nor an AUTOEXECDIR line, the program has no import folder to
       // use.
       fs::remove(f.Folder().Host("AUTOEXEC"));
       f.StartIn(f.Ini());
       f.CloseBox();
     },
     [](const RunReport& r) {
       return "fehlerhafte AUTOEXEDIR-Angabe: der Ordner " + r.Folder().Host("AUTOEXEC") +
              "/ fehlt. Ordner anlegen (mkdir " + r.Folder().Host("AUTOEXEC") +
              ") oder AUTOEXECDIR in KANDREL.INI setzen.";
     }},
    {"Code5",
     [](RunReport& r) {
       auto& f = static_cast<FailureReport&>(r);
       // A folder that already bears the first message's name keeps the file from being created.
       f.Folder().MakeFolder("AUTOEXEC/KND1.MSG");
       f.StartIn(f.Ini());
       f.Pick();
       f.ConfirmAndCloseBox();
     },
     [](const RunReport& r) {
       return "Fehler beim Erstellen der Nachricht: " + r.Dos("AUTOEXEC") +
              "\\KND1.MSG (Zugriff verweigert).";
     }},
    {"Code6Changed", ChangeTheFileBeforeTheConfirm,
     [](const RunReport& r) {
       return "Fehler beim Lesen der Datei: " + r.DosUpper("files") +
              "\\DATEN.TXT (Datei wurde w\xc3\xa4hrend des Kodierens ge\xc3\xa4ndert).";
     }},
    {"Code6ChangedInTheCLocale", ChangeTheFileBeforeTheConfirm,
     [](const RunReport& r) {
       return "Fehler beim Lesen der Datei: " + r.DosUpper("files") +
              "\\DATEN.TXT (Datei wurde wahrend des Kodierens geandert).";
     },
     "C"},
    {"Code6Removed",
     [](RunReport& r) {
       auto& f = static_cast<FailureReport&>(r);
       f.StartIn(f.Ini());
       f.Pick();
       fs::remove(f.Folder().Host("files/DATEN.TXT"));
       f.ConfirmAndCloseBox();
     },
     [](const RunReport& r) {
       return "Fehler beim Lesen der Datei: " + r.DosUpper("files") +
              "\\DATEN.TXT (Datei nicht gefunden).";
     }},
    {"Code7",
     [](RunReport& r) {
       auto& f = static_cast<FailureReport&>(r);
       f.StartIn(f.Ini(), "FEHLT.MSG");
       f.CloseBox();  // at once: no picker before it
     },
     [](const RunReport& r) {
       return "Fehler beim Lesen der Nachricht: " + r.Dos("FEHLT.MSG") + " (Datei nicht gefunden).";
     }},
    {"Code8",
     [](RunReport& r) {
       auto& f = static_cast<FailureReport&>(r);
       f.StartIn(f.Ini() + "FARBE=blau\r\n");
       f.CloseBox();
     },
     [](const RunReport&) {
       return std::string(
           "unbekanntes Kommando in INI-Datei: Zeile 3: FARBE=blau (unbekannter "
           "Schl\xc3\xbcssel).");
     }},
    // Codes 9 and 10 no longer end a run of the real binary: the dialog turns such a run
    // back before the encoding (first_use_e2e_test.cpp), and the line after a run that the
    // encoding stage refuses is read in plan_row_test.cpp.
};

INSTANTIATE_TEST_SUITE_P(Codes, FailureReport, testing::ValuesIn(FailureCases),
                         [](const testing::TestParamInfo<FailureCase>& paramInfo) {
                           return std::string(paramInfo.param.Label);
                         });

}  // namespace
}  // namespace kandrel
