// Whole runs on real folders where something goes wrong: the import folder, the chosen file,
// the source message and the two configuration files are missing, refused, full, changed
// under the program's feet or filled with garbage. Each run is checked for its code, the
// error box as the user sees it, and the files it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/run_state.h"
#include "config/settings.h"
#include "driver/program.h"
#include "message/chosen_file.h"
#include "message/encode_fixture.h"
#include "message/part_writer.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "screen/dialog_colors.h"
#include "support/file_size_limit.h"
#include "support/program_folder.h"
#include "support/run_progress.h"
#include "support/screen_reader.h"
#include "support/temp_folder.h"
#include "ui/file_picker.h"
#include "ui/send_dialog.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;
namespace drives = platform::drives;
namespace fs = std::filesystem;
using namespace std::string_literals;
using test_support::Picture;
using test_support::PictureRow;
using test_support::TempFolder;

/// One key for one wait, and what happens to the files just before the key is given.
struct Step {
  uint16_t Key;
  std::function<void()> Before;
};

/// Records the screen at each wait, then runs the step's action and hands over its key. The
/// file services' looks at the keyboard while work runs go to `OnWork`.
class FaultHost : public pc::Host {
 public:
  FaultHost(std::deque<Step> steps, std::vector<Picture>* pictures, std::function<void()> onWork)
      : steps_(std::move(steps)), pictures_(pictures), onWork_(std::move(onWork)) {}
  void Idle(pc::Machine& machine) override {
    if (!machine.Keys.empty()) {
      return;
    }
    Picture picture = test_support::TakePicture(machine);
    // A series waiting in the import folder is replaced, as these runs always did: the box
    // that asks is answered with E and kept out of the pictures.
    for (int row = 0; row < 25; ++row) {
      if (picture.Row(row).find(WaitingChoicesText) != std::string::npos) {
        machine.Keys.push_back(0x1265);  // 'e'
        return;
      }
    }
    pictures_->push_back(std::move(picture));
    if (steps_.empty()) {
      throw pc::KeyScriptExhausted("the key script is used up");
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.Before) {
      step.Before();
    }
    machine.Keys.push_back(step.Key);
  }
  void Poll(pc::Machine&) override {
    if (onWork_) {
      onWork_();
    }
  }

 private:
  std::deque<Step> steps_;
  std::vector<Picture>* pictures_;
  std::function<void()> onWork_;
};

/// What the error box says for each code, as the user reads it (code page 437).
const std::map<uint8_t, std::string> BoxMessages = {
    {1, "INI-Datei konnte nicht gelesen werden"}, {2, "fehlerhafte MAXSIZE-Angabe"},
    {3, "fehlerhafte SOURCEDIR-Angabe"},          {4, "fehlerhafte AUTOEXEDIR-Angabe"},
    {5, "Fehler beim Erstellen der Nachricht"},   {6, "Fehler beim Lesen der Datei"},
    {7, "Fehler beim Lesen der Nachricht"},       {8, "unbekanntes Kommando in INI-Datei"},
};

const std::string ValidSettings = "MAXSIZE=16000\r\nSOURCEDIR=P:\\files\r\n";
const std::string Mebibyte(1 << 20, 'x');
const std::string ColourLine = "Dialog=031 031 031 031 031 031 031 031 031\r\n";

/// The picker takes the first file, the dialog sends, any key closes the error box.
std::deque<Step> SendFirstFile(std::function<void()> beforeSending = {}) {
  return {{KeyEnter, {}}, {KeyCtrlEnter, std::move(beforeSending)}, {KeyEscape, {}}};
}

/// The keys that pick the file on the picker's row `row` (0 the first) and send it.
std::deque<Step> SendFileAtRow(int row) {
  std::deque<Step> steps(static_cast<size_t>(row), Step{KeyDown, {}});
  steps.push_back({KeyEnter, {}});
  steps.push_back({KeyCtrlEnter, {}});
  return steps;
}

/// The data of a one-part UUencode message: its body lines between "begin" and the grave
/// accent line, decoded.
std::string UueData(const std::string& message) {
  std::vector<std::string> lines = test_support::SplitLines(message);
  auto begin = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("begin 644 ", 0) == 0;
  });
  std::string data;
  if (begin == lines.end()) {
    ADD_FAILURE() << "no begin line";
    return data;
  }
  for (auto line = begin + 1; line != lines.end() && *line != "`"; ++line) {
    data += test_support::DecodeUueLine(*line);
  }
  return data;
}

/// The data of a UUencoded series: the body lines of every part (after the part's headers,
/// and in part 1 after "begin"), up to the grave accent line, decoded.
std::string UueSeriesData(const std::vector<std::string>& parts) {
  std::string data;
  for (size_t n = 0; n < parts.size(); ++n) {
    std::vector<std::string> lines = test_support::SplitLines(parts[n]);
    auto body = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return n == 0 ? line.rfind("begin 644 ", 0) == 0 : line.rfind("section ", 0) == 0;
    });
    if (body == lines.end()) {
      ADD_FAILURE() << "part " << n + 1 << " has no begin or section line";
      return data;
    }
    body += n == 0 ? 1 : 2;  // behind the begin line, or the section line and its empty line
    for (auto line = body; line != lines.end() && *line != "`"; ++line) {
      data += test_support::DecodeUueLine(*line);
    }
  }
  return data;
}

/// Everything in a host folder: each name with its bytes, a link with its target, a folder
/// with its own content.
std::map<std::string, std::string> Snapshot(const std::string& hostFolder) {
  std::map<std::string, std::string> content;
  for (const auto& entry : fs::recursive_directory_iterator(hostFolder)) {
    std::string name = fs::relative(entry.path(), hostFolder).string();
    if (entry.is_symlink()) {
      content[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      content[name] = "folder";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      content[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return content;
}

// The program folder is drive P: (settings, colours, source message, files\ to choose from,
// AUTOEXEC\); a second folder is drive Q: for import folders with properties of their own.
class FaultRun : public ::testing::Test {
 protected:
  void SetUp() override {
    program.MakeFolder("AUTOEXEC");
    program.MakeFolder("files");
    program.Write("GORVEN.COL", ColourLine);
    program.Write("KANDREL.INI", ValidSettings);
    program.Write("QUELLE.MSG", "EMP: Erika\r\nBET: Fotos\r\n\r\n");
  }
  void TearDown() override {
    test_support::ResetEverything();
    // Permissions a test took away, so that the folders can be removed.
    for (const TempFolder* folder : {&program, &import}) {
      for (const auto& entry : fs::recursive_directory_iterator(folder->Path())) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
      }
    }
  }

  /// A fresh machine with P: and Q: (Q: with the given properties), then the whole program.
  uint8_t Run(std::deque<Step> steps, drives::DriveProperties q = {},
              std::string argument = "P:\\QUELLE.MSG") {
    test_support::ResetEverything();
    drives::DriveProperties p;
    p.HostFolder = program.Path();
    drives::MountDrive('P', p);
    q.HostFolder = import.Path();
    drives::MountDrive('Q', q);
    pictures.clear();
    pc::Pc().Attached = std::make_unique<FaultHost>(std::move(steps), &pictures, onWork);
    pc::Pc().ProgramPath = "P:\\KANDREL.EXE";
    pc::Pc().FixedTime = pc::TimeOfDay{10, 20, 30, 40};
    pc::Pc().Arguments = {std::move(argument)};
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_TRUE(pc::Pc().Keys.empty());
    return RunState;
  }

  /// The last picture shows the error box with the message of the code, in its place.
  void ExpectErrorBox(uint8_t code) const {
    ASSERT_FALSE(pictures.empty());
    const Picture& box = pictures.back();
    ASSERT_EQ(BoxMessages.count(code), 1u) << int(code);
    const std::string& message = BoxMessages.at(code);
    int width = static_cast<int>(message.size()) + 4;
    int left = 40 - width / 2;
    EXPECT_EQ(PictureRow(box, 11).substr(left, 25), "\xB3 Es trat ein Fehler auf:");
    EXPECT_EQ(PictureRow(box, 12).substr(left, width), "\xB3 " + message + " \xB3");
  }

  /// The names in a host folder, sorted.
  static std::set<std::string> Names(const std::string& hostFolder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(hostFolder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  static void Empty(const std::string& hostFolder) {
    for (const auto& entry : fs::directory_iterator(hostFolder)) {
      fs::remove_all(entry.path());
    }
  }

  /// The bytes of KND1.MSG, KND2.MSG, ... in a host folder, as far as they go.
  static std::vector<std::string> Parts(const TempFolder& folder, const std::string& sub) {
    std::vector<std::string> parts;
    for (int n = 1; folder.Exists(sub + "KND" + std::to_string(n) + ".MSG"); ++n) {
      parts.push_back(folder.Read(sub + "KND" + std::to_string(n) + ".MSG"));
    }
    return parts;
  }

  TempFolder program;
  TempFolder import;
  std::vector<Picture> pictures;
  std::function<void()> onWork;
};

// --- the import folder

TEST_F(FaultRun, ImportFolderThatCannotTakeMessagesStopsTheRunBeforeAnyMessage) {
  program.Write("files/TEST.ZIP", test_support::RandomBytes(5000, 1));
  const struct {
    const char* what;
    std::string settings;
    bool writeProtectedQ;
    uint8_t code;
    size_t pictures;  // picker and dialog before the box, or the box alone
  } cases[] = {
      {"no AUTOEXEC folder and no setting", ValidSettings, false, RunBadAutoexecDir, 1},
      {"a folder that does not exist", ValidSettings + "AUTOEXECDIR=P:\\FEHLT\r\n", false,
       RunCannotCreateMessage, 3},
      {"a drive that does not exist", ValidSettings + "AUTOEXECDIR=X:\\\r\n", false,
       RunCannotCreateMessage, 3},
      {"a file, not a folder", ValidSettings + "AUTOEXECDIR=P:\\QUELLE.MSG\r\n", false,
       RunCannotCreateMessage, 3},
      {"a NUL byte behind the name of a file", ValidSettings + "AUTOEXECDIR=P:\\QUELLE.MSG\0\r\n"s,
       false, RunCannotCreateMessage, 3},
      {"a write-protected drive", ValidSettings + "AUTOEXECDIR=Q:\\\r\n", true,
       RunCannotCreateMessage, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(program.Host("AUTOEXEC"));
    program.Write("KANDREL.INI", c.settings);
    drives::DriveProperties q;
    q.WriteProtected = c.writeProtectedQ;
    EXPECT_EQ(Run(SendFirstFile(), q), c.code);
    EXPECT_EQ(pictures.size(), c.pictures);
    ExpectErrorBox(c.code);
    EXPECT_EQ(Names(program.Path()),
              (std::set<std::string>{"GORVEN.COL", "KANDREL.INI", "QUELLE.MSG", "files"}));
    EXPECT_EQ(program.Read("QUELLE.MSG"), "EMP: Erika\r\nBET: Fotos\r\n\r\n");
    EXPECT_TRUE(Names(import.Path()).empty());
  }
}

TEST_F(FaultRun, MessageNameThatCannotBeReplacedStopsTheRunBeforeAnyMessage) {
  program.Write("files/TEST.ZIP", test_support::RandomBytes(40000, 2));
  EXPECT_EQ(Run(SendFirstFile()), 0);
  std::vector<std::string> complete = Parts(program, "AUTOEXEC/");
  ASSERT_GE(complete.size(), 3u);
  const struct {
    const char* what;
    bool folder;
  } cases[] = {{"a read-only file of an earlier run", false}, {"a folder", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Empty(program.Host("AUTOEXEC"));
    program.Write(c.folder ? "AUTOEXEC/KND2.MSG/inner" : "AUTOEXEC/KND2.MSG", "alt");
    if (!c.folder) {
      fs::permissions(program.Host("AUTOEXEC/KND2.MSG"), fs::perms::owner_read);
    }
    EXPECT_EQ(Run(SendFirstFile()), RunCannotCreateMessage);
    ExpectErrorBox(RunCannotCreateMessage);
    // The folder as the run found it: the commit could not have replaced part 2.
    EXPECT_EQ(Names(program.Host("AUTOEXEC")), (std::set<std::string>{"KND2.MSG"}));
    EXPECT_EQ(program.Read(c.folder ? "AUTOEXEC/KND2.MSG/inner" : "AUTOEXEC/KND2.MSG"), "alt");
  }
}

TEST_F(FaultRun, ImportFolderWithoutWritePermissionStopsWithCode5) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "the superuser writes whatever the permissions say; the write-protected "
                    "drive above stands for this case";
  }
  program.Write("files/TEST.ZIP", test_support::RandomBytes(5000, 3));
  fs::permissions(program.Host("AUTOEXEC"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(Run(SendFirstFile()), RunCannotCreateMessage);
  ExpectErrorBox(RunCannotCreateMessage);
  EXPECT_TRUE(Names(program.Host("AUTOEXEC")).empty());
}

TEST_F(FaultRun, FullImportDriveLeavesTheFolderAsItFoundIt) {
  program.Write("files/TEST.ZIP", test_support::RandomBytes(40000, 4));
  for (const char* code : {"B", "U"}) {
    SCOPED_TRACE(code);
    program.Write("KANDREL.INI",
                  ValidSettings + "AUTOEXECDIR=Q:\\\r\nDEFAULTCODE=" + code + "\r\n");
    Empty(import.Path());
    ASSERT_EQ(Run(SendFirstFile()), 0);
    std::vector<std::string> complete = Parts(import, "");
    ASSERT_GE(complete.size(), 3u);
    int64_t total = 0;
    for (const std::string& part : complete) {
      total += static_cast<int64_t>(part.size());
    }
    const struct {
      const char* what;
      int64_t freeBytes;
    } cases[] = {
        {"no room at all", 0},
        {"room for the headers only", 100},
        {"one byte short of part 2",
         static_cast<int64_t>(complete[0].size() + complete[1].size()) - 1},
        {"one byte short of the last part", total - 1},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // An earlier run's series stands there and stays as it is.
      Empty(import.Path());
      import.Write("KND1.MSG", "frueher 1");
      import.Write("KND2.MSG", "frueher 2");
      drives::DriveProperties q;
      q.FreeBytes = c.freeBytes;
      EXPECT_EQ(Run(SendFirstFile(), q), RunCannotCreateMessage);
      ExpectErrorBox(RunCannotCreateMessage);
      EXPECT_EQ(Names(import.Path()), (std::set<std::string>{"KND1.MSG", "KND2.MSG"}));
      EXPECT_EQ(import.Read("KND1.MSG"), "frueher 1");
      EXPECT_EQ(import.Read("KND2.MSG"), "frueher 2");
      // The removed temporary files gave their bytes back.
      EXPECT_EQ(drives::FindDrive('Q')->FreeBytes, c.freeBytes);
    }
    // Room for the parts and the commit's small record beside them.
    drives::DriveProperties exact;
    exact.FreeBytes = total + 200;
    Empty(import.Path());
    EXPECT_EQ(Run(SendFirstFile(), exact), 0);
    EXPECT_EQ(Parts(import, ""), complete);
  }
}

// --- the import folder: a complete series or no trace

/// Sends the only file of files\ (or of the import folder) and lets the test change the
/// folders first; each row then checks the import folder's exact content, the code and the
/// box. A row without `check` must leave the import folder exactly as it found it.
TEST_F(FaultRun, EveryFaultOfTheImportFolderEndsInAWholeSeriesOrInTheFolderAsFound) {
  const std::string data = test_support::RandomBytes(3000, 30);
  const std::string autoexec = program.Host("AUTOEXEC");
  const std::string chosen = program.Host("files/TEST.ZIP");
  const std::string uuSettings = ValidSettings + "DEFAULTCODE=U\r\nMAXSIZE=900\r\n";
  int heldLock = -1;
  // The series a clean run makes of the data, to compare with.
  program.Write("KANDREL.INI", uuSettings);
  program.Write("files/TEST.ZIP", data);
  ASSERT_EQ(Run(SendFirstFile()), 0);
  const std::vector<std::string> clean = Parts(program, "AUTOEXEC/");
  ASSERT_GE(clean.size(), 3u);
  ASSERT_LT(clean.size(), 9u);
  ASSERT_EQ(UueSeriesData(clean), data);
  std::set<std::string> cleanNames;
  for (size_t n = 1; n <= clean.size(); ++n) {
    cleanNames.insert("KND" + std::to_string(n) + ".MSG");
  }
  auto expectCleanSeriesData = [&] {
    std::vector<std::string> parts = Parts(program, "AUTOEXEC/");
    ASSERT_EQ(parts.size(), clean.size());
    for (size_t n = 0; n < parts.size(); ++n) {
      EXPECT_FALSE(fs::is_symlink(autoexec + "/KND" + std::to_string(n + 1) + ".MSG"));
    }
    EXPECT_EQ(UueSeriesData(parts), data);
  };
  auto expectCleanSeries = [&] {
    EXPECT_EQ(Names(autoexec), cleanNames);
    expectCleanSeriesData();
  };
  const struct {
    const char* what;
    std::function<void()> prepare;
    uint8_t code;
    std::function<void()> check;  // empty: the import folder as the run found it
    bool onFullDrive = false;     // the import folder is Q:, with no room left
  } rows[] = {
      {"another run holds the import folder",
       [&] {
         program.Write("AUTOEXEC/KND1.MSG", "fremder Lauf");
         heldLock = open(autoexec.c_str(), O_RDONLY | O_DIRECTORY);
         ASSERT_EQ(flock(heldLock, LOCK_EX | LOCK_NB), 0);
       },
       RunCannotCreateMessage,
       {}},
      {"the chosen file is KND1.MSG of the import folder",
       [&] {
         fs::remove(chosen);
         program.Write("AUTOEXEC/KND1.MSG", data);
         program.Write("KANDREL.INI", ValidSettings + "DEFAULTCODE=U\r\nMAXSIZE=900\r\n" +
                                          "SOURCEDIR=P:\\AUTOEXEC\\\r\n");
       },
       RunCannotCreateMessage,
       {}},
      {"the chosen file is KND3.MSG of the import folder",
       [&] {
         fs::remove(chosen);
         program.Write("AUTOEXEC/KND3.MSG", data);
         program.Write("KANDREL.INI", uuSettings + "SOURCEDIR=P:\\AUTOEXEC\\\r\n");
       },
       RunCannotCreateMessage,
       {}},
      {"the chosen file is an earlier part under another name (a hard link)",
       [&] { fs::create_hard_link(chosen, autoexec + "/KND2.MSG"); },
       RunCannotCreateMessage,
       {}},
      {"KND1.MSG is a link to a file of the user",
       [&] {
         program.Write("victim.txt", "meins");
         fs::create_symlink(program.Host("victim.txt"), autoexec + "/KND1.MSG");
       },
       0,
       [&] {
         expectCleanSeries();
         EXPECT_EQ(program.Read("victim.txt"), "meins");
       }},
      {"an earlier knd1.msg in lower case", [&] { program.Write("AUTOEXEC/knd1.msg", "alt"); }, 0,
       expectCleanSeries},
      {"a longer earlier series",
       [&] {
         for (int n = 1; n <= 9; ++n) {
           program.Write("AUTOEXEC/KND" + std::to_string(n) + ".MSG", "alt");
         }
       },
       0, expectCleanSeries},
      {"temporary files of a killed run",
       [&] {
         program.Write("AUTOEXEC/KND1.$$$", "halb");
         program.Write("AUTOEXEC/KND7.$$$", "halb");
         program.Write("AUTOEXEC/KND$1/KND5.$$$", "halb");
         program.Write("AUTOEXEC/KND$3/KND3.$$$", "halb");
       },
       0, expectCleanSeries},
      {"the chosen file is a killed run's temporary file under another name (a hard link)",
       [&] {
         fs::create_directory(autoexec + "/KND$2");
         fs::create_hard_link(chosen, autoexec + "/KND$2/KND6.$$$");
       },
       RunCannotCreateMessage,
       {}},
      {"a file where the run's folder would be: the parts are made beside it",
       [&] { program.Write("AUTOEXEC/KND$4", "meins"); }, 0,
       [&] {
         std::set<std::string> expected = cleanNames;
         expected.insert("KND$4");
         EXPECT_EQ(Names(autoexec), expected);
         expectCleanSeriesData();
         EXPECT_EQ(program.Read("AUTOEXEC/KND$4"), "meins");
       }},
      {"the chosen file changes at its size while it is read",
       [&] {
         program.Write("AUTOEXEC/KND1.MSG", "alt");
         onWork = [&, changed = false]() mutable {
           if (!changed && (test_support::RunHasCreatedPart(program.Host("AUTOEXEC"), 2) ||
                            program.Read("AUTOEXEC/KND1.MSG") != "alt")) {
             changed = true;
             // Past a tick of the host's coarse clock, so that the change time moves.
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             std::fstream file(chosen, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(10);
             file.write("neu", 3);
           }
         };
       },
       RunCannotReadFile,
       {}},
      {"the chosen file lists size 0 but holds bytes",
       [&] {
         fs::remove(chosen);
         fs::create_symlink("/proc/self/status", program.Host("files/status"));
       },
       RunCannotReadFile,
       {}},
      {"no room on the drive over an earlier series",
       [&] {
         program.Write("KANDREL.INI", uuSettings + "AUTOEXECDIR=Q:\\\r\n");
         import.Write("KND1.MSG", "alt");
       },
       RunCannotCreateMessage,
       {},
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Empty(autoexec);
    Empty(program.Host("files"));
    fs::remove(program.Host("victim.txt"));
    program.Write("files/TEST.ZIP", data);
    program.Write("KANDREL.INI", uuSettings);
    onWork = {};
    Empty(import.Path());
    ASSERT_NO_FATAL_FAILURE(row.prepare());
    const std::string folder = row.onFullDrive ? import.Path() : autoexec;
    std::map<std::string, std::string> before = Snapshot(folder);
    drives::DriveProperties q;
    q.FreeBytes = row.onFullDrive ? 0 : -1;
    uint8_t code = Run(SendFirstFile(), q);
    if (heldLock >= 0) {
      close(heldLock);
      heldLock = -1;
    }
    EXPECT_EQ(code, row.code);
    if (row.code != 0) {
      ExpectErrorBox(row.code);
    } else {
      EXPECT_EQ(pictures.size(), 2u) << "a box after the dialog";
    }
    if (row.check) {
      row.check();
    } else {
      EXPECT_EQ(Snapshot(folder), before);
    }
  }
}

using test_support::FileSizeLimit;

// The part's bytes wait in the handle's buffer until its close; the host refuses them there,
// and the close's failure stops the run as a full disk does.
TEST_F(FaultRun, HostWriteThatFailsAtThePartsCloseStopsWithCode5AndLeavesTheFolderAsItWas) {
  program.Write("files/TEST.ZIP", test_support::RandomBytes(40000, 9));
  ASSERT_EQ(Run(SendFirstFile()), 0);
  std::vector<std::string> complete = Parts(program, "AUTOEXEC/");
  ASSERT_GE(complete.size(), 3u);
  Empty(program.Host("AUTOEXEC"));
  std::unique_ptr<FileSizeLimit> limit;
  onWork = [&] {
    if (!limit && test_support::RunHasCreatedPart(program.Host("AUTOEXEC"), 2)) {
      limit = std::make_unique<FileSizeLimit>(1000);
    }
  };
  EXPECT_EQ(Run(SendFirstFile()), RunCannotCreateMessage);
  ASSERT_TRUE(limit);
  limit.reset();
  ExpectErrorBox(RunCannotCreateMessage);
  EXPECT_TRUE(Names(program.Host("AUTOEXEC")).empty());
}

// --- the chosen file

TEST_F(FaultRun, ChosenFileChangedBeforeTheEncodingStopsWithCode6AndWritesNothing) {
  const std::string data = test_support::RandomBytes(40000, 5);
  const std::string file = program.Host("files/TEST.ZIP");
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"removed", [&] { fs::remove(file); }},
      {"one byte longer", [&] { fs::resize_file(file, data.size() + 1); }},
      {"one byte shorter", [&] { fs::resize_file(file, data.size() - 1); }},
      {"emptied", [&] { fs::resize_file(file, 0); }},
      {"replaced by a folder",
       [&] {
         fs::remove(file);
         fs::create_directory(file);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file);
    program.Write("files/TEST.ZIP", data);
    EXPECT_EQ(Run(SendFirstFile(c.change)), RunCannotReadFile);
    EXPECT_EQ(pictures.size(), 3u);
    ExpectErrorBox(RunCannotReadFile);
    EXPECT_TRUE(Names(program.Host("AUTOEXEC")).empty());
  }
}

TEST_F(FaultRun, UnreadableChosenFileStopsWithCode6) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "the superuser reads whatever the permissions say";
  }
  program.Write("files/TEST.ZIP", test_support::RandomBytes(5000, 6));
  const std::string file = program.Host("files/TEST.ZIP");
  EXPECT_EQ(Run(SendFirstFile([&] { fs::permissions(file, fs::perms::none); })), RunCannotReadFile);
  ExpectErrorBox(RunCannotReadFile);
  EXPECT_TRUE(Names(program.Host("AUTOEXEC")).empty());
}

TEST_F(FaultRun, ChosenFileChangedWhileItIsEncodedLeavesNoPart) {
  const std::string data = test_support::RandomBytes(40000, 7);
  const std::string file = program.Host("files/TEST.ZIP");
  program.Write("files/TEST.ZIP", data);
  ASSERT_EQ(Run(SendFirstFile()), 0);
  std::vector<std::string> complete = Parts(program, "AUTOEXEC/");
  ASSERT_GE(complete.size(), 3u);
  const struct {
    const char* what;
    uintmax_t newSize;
  } cases[] = {
      {"cut short", 30000},
      {"grown", data.size() + 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Empty(program.Host("AUTOEXEC"));
    program.Write("files/TEST.ZIP", data);
    // The file changes once part 2 is under way.
    bool changed = false;
    onWork = [&] {
      if (!changed && test_support::RunHasCreatedPart(program.Host("AUTOEXEC"), 2)) {
        fs::resize_file(file, c.newSize);
        changed = true;
      }
    };
    EXPECT_EQ(Run(SendFirstFile()), RunCannotReadFile);
    EXPECT_TRUE(changed);
    ExpectErrorBox(RunCannotReadFile);
    EXPECT_TRUE(Names(program.Host("AUTOEXEC")).empty());
  }
}

// --- the source message

TEST_F(FaultRun, SourceMessageThatIsAFolderStopsWithCode7BeforeThePicker) {
  program.Write("files/TEST.ZIP", test_support::RandomBytes(5000, 8));
  program.MakeFolder("POST");
  for (const char* argument : {"P:\\POST", "P:\\POST\\", "P:\\", "P:\\FILES\\..\\POST"}) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(Run({{KeyEnter, {}}}, {}, argument), RunCannotReadMessage);
    EXPECT_EQ(pictures.size(), 1u);  // the box at once: no picker, no dialog
    ExpectErrorBox(RunCannotReadMessage);
    EXPECT_TRUE(Recipient.Empty());
    EXPECT_TRUE(Names(program.Host("AUTOEXEC")).empty());
    EXPECT_TRUE(Names(program.Host("POST")).empty());
  }
}

TEST_F(FaultRun, SourceMessageWithGarbageIsReadByItsLineRules) {
  program.Write("files/TEST.ZIP", "PK");
  const struct {
    const char* what;
    std::string message;
    std::vector<std::string> head;  // the first lines of KND1.MSG
  } cases[] = {
      // The dialog then cuts the subject to its first 63 characters.
      {"a 1 MiB subject line",
       "EMP: Erika\r\nBET: " + Mebibyte + "\r\n\r\nTO: Liste\r\n",
       {"Empfaenger: Erika", "Betreff: " + std::string(63, 'x') + " [1/1]", "", "TO: Liste", ""}},
      {"nothing behind a Ctrl-Z",
       "EMP: Erika\r\n\x1A"
       "BET: Fotos\r\n\r\nTO: Liste\r\n",
       {"Empfaenger: Erika", "Betreff:  [1/1]", "", "Mime-Version: 1.0"}},
      {"a 1 MiB body line before the TO: line",
       "EMP: Erika\r\nBET: Fotos\r\n\r\n" + Mebibyte + "TO: Falsch\r\nTO: Liste\r\n",
       {"Empfaenger: Erika", "Betreff: Fotos - TEST.ZIP [1/1]", "", "TO: Liste", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Empty(program.Host("AUTOEXEC"));
    program.Write("QUELLE.MSG", c.message);
    EXPECT_EQ(Run({{KeyEnter, {}}, {KeyCtrlEnter, {}}}), 0);
    std::vector<std::string> lines = test_support::SplitLines(program.Read("AUTOEXEC/KND1.MSG"));
    ASSERT_GE(lines.size(), c.head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.head.size()), c.head);
  }
}

// --- the configuration files

/// Random bytes with NULs and every other control byte but Ctrl-Z, which would end the file.
std::string Garbage(uint32_t seed) {
  std::string bytes = test_support::RandomBytes(4096, seed);
  std::replace(bytes.begin(), bytes.end(), '\x1A', '\0');
  return bytes;
}

TEST_F(FaultRun, SettingsFileOfGarbageGetsTheCodeItsRulesGive) {
  program.Write("files/TEST.ZIP", "PK");
  const std::string binary = Garbage(9);
  const struct {
    const char* what;
    std::string settings;
    uint8_t code;
    int32_t maxSize;  // the value read, when the run goes on to the picker
  } cases[] = {
      {"an empty file", "", RunBadMaxSize, 0},
      {"only a Ctrl-Z", "\x1A" + ValidSettings, RunBadMaxSize, 0},
      {"random bytes", binary, RunBadMaxSize, 0},
      {"a NUL byte before the first key", std::string("\0", 1) + ValidSettings, RunBadMaxSize, 0},
      {"random bytes after valid lines", ValidSettings + "\0\x01\xFE"s + binary,
       RunUnknownIniCommand, 0},
      {"a NUL byte in the folder's value",
       "MAXSIZE=16000\r\nSOURCEDIR=P:\\files" + std::string("\0", 1) + "x\r\n", RunBadSourceDir, 0},
      {"garbage behind a Ctrl-Z is not read",
       ValidSettings + "\x1A" + "FOO=1\r\n" + std::string("\0\xFF", 2), 0, 16000},
      {"a 1 MiB line of garbage after valid lines", ValidSettings + Mebibyte + "\r\n",
       RunUnknownIniCommand, 0},
      {"a 1 MiB comment whose tail is no line of its own",
       "; " + Mebibyte + "FOO=1\r\n" + ValidSettings, 0, 16000},
      {"a 1 MiB value: its first characters count",
       "MAXSIZE=" + std::string(1 << 20, '1') + "\r\nSOURCEDIR=P:\\files\r\n", 0, 111111111},
      {"a 1 MiB file of one line without an end", "MAXSIZE=16000" + Mebibyte, RunBadMaxSize, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    program.Write("KANDREL.INI", c.settings);
    if (c.code == 0) {
      EXPECT_EQ(Run({{KeyEscape, {}}}), 0);  // the picker was shown and left
      EXPECT_EQ(MaxSize, c.maxSize);
      EXPECT_EQ(SourceDir.View(), "");
      EXPECT_EQ(pictures.size(), 1u);
      EXPECT_NE(PictureRow(pictures[0], 0).find("Verzeichnis P:\\FILES\\"), std::string::npos);
      continue;
    }
    EXPECT_EQ(Run({{KeyEscape, {}}}), c.code);
    EXPECT_EQ(pictures.size(), 1u);  // the box alone: the picker never came
    ExpectErrorBox(c.code);
  }
  EXPECT_EQ(Names(program.Path()).count("KANDREL.INI"), 1u);
}

TEST_F(FaultRun, ColourFileOfGarbageNeverStopsTheRun) {
  program.Write("files/TEST.ZIP", "PK");
  const std::string binary = Garbage(10);
  const std::string cyan = "Dialog=048 048 048 048 048 048 048 048 048";
  const struct {
    const char* what;
    std::string colours;
    uint8_t frame;  // ColFrame afterwards: 70h the default, 30h the line above
  } cases[] = {
      {"an empty file", "", 0x70},
      {"random bytes", binary, 0x70},
      {"random bytes before the line", binary + "\r\n" + cyan + "\r\n", 0x30},
      {"the line behind a Ctrl-Z is not read", "\x1A\r\n" + cyan + "\r\n", 0x70},
      {"NUL bytes as a field", "Dialog=048 \0\0\0 048 048 048 048 048 048 048\r\n"s, 0x70},
      {"a NUL byte as a separator",
       "Dialog=048\0"
       "048 048 048 048 048 048 048 048\r\n"s,
       0x30},
      {"a 1 MiB line before the line", Mebibyte + "\r\n" + cyan + "\r\n", 0x30},
      {"the line in the tail of a 1 MiB line", Mebibyte + cyan + "\r\n", 0x70},
      {"the line with a 1 MiB tail", cyan + Mebibyte + "\r\n", 0x30},
      {"the line followed by 1 MiB of garbage", cyan + "\r\n" + Mebibyte, 0x30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    program.Write("GORVEN.COL", c.colours);
    EXPECT_EQ(Run({{KeyEscape, {}}}), 0);
    EXPECT_EQ(ColFrame, c.frame);
    ASSERT_EQ(pictures.size(), 1u);  // the picker, in the colours read
    EXPECT_EQ(pictures[0].Cell(0, 0) >> 8, c.frame);
    EXPECT_FALSE(pc::Pc().BlinkEnabled);
  }
}

TEST_F(FaultRun, ConfigurationFilesThatAreFoldersCannotBeRead) {
  program.Write("files/TEST.ZIP", "PK");
  fs::remove(program.Host("GORVEN.COL"));
  program.MakeFolder("GORVEN.COL");
  EXPECT_EQ(Run({{KeyEscape, {}}}), 0);  // the colours never stop the run
  EXPECT_EQ(ColFrame, 0x70);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].Cell(0, 0) >> 8, 0x70);
  fs::remove(program.Host("KANDREL.INI"));
  program.MakeFolder("KANDREL.INI");
  EXPECT_EQ(Run({{KeyEscape, {}}}), RunIniUnreadable);
  EXPECT_EQ(pictures.size(), 1u);
  ExpectErrorBox(RunIniUnreadable);
}

// --- names DOS cannot hold as written

TEST_F(FaultRun, NameEndingInADotIsShownByItsAliasAndSendsItsOwnBytes) {
  // Of the same size, so that no size check can tell them apart.
  const std::string dotted = test_support::RandomBytes(3000, 40);
  const std::string plain = test_support::RandomBytes(3000, 41);
  program.Write("files/x.txt.", dotted);
  program.Write("files/x.txt", plain);
  program.Write("KANDREL.INI", ValidSettings + "DEFAULTCODE=U\r\n");
  std::map<std::string, std::string> sentByShownName;
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    Empty(program.Host("AUTOEXEC"));
    EXPECT_EQ(Run(SendFileAtRow(row)), 0);
    std::string shown = PictureRow(pictures[0], 2 + row).substr(21, 12);
    shown.erase(shown.find_last_not_of(' ') + 1);
    std::vector<std::string> parts = Parts(program, "AUTOEXEC/");
    ASSERT_EQ(parts.size(), 1u);
    sentByShownName[shown] = UueData(parts[0]);
  }
  ASSERT_EQ(sentByShownName.count("x.txt"), 1u);
  EXPECT_TRUE(sentByShownName["x.txt"] == plain);
  EXPECT_EQ(sentByShownName.count("x.txt."), 0u) << "a name that DOS reads as x.txt";
  for (const auto& [shown, sent] : sentByShownName) {
    if (shown != "x.txt") {
      EXPECT_EQ(shown.rfind("X_TXT~", 0), 0u) << shown;
      EXPECT_TRUE(sent == dotted) << shown << " sent the bytes of another file";
    }
  }
}

TEST_F(FaultRun, ImportFolderNamedInItsOwnCaseIsTheOneWrittenBesideItsCaseVariant) {
  program.Write("files/TEST.ZIP", test_support::RandomBytes(3000, 42));
  const struct {
    const char* setting;
    const char* written;  // the folder that gets the series
  } cases[] = {
      {"P:\\imp\\", "imp"},
      {"P:\\IMP\\", "IMP"},
      {"P:\\Imp\\", "Imp"},
      {"P:\\iMP\\", "IMP"},  // no folder of that case: the first of the others by any case
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    for (const char* folder : {"imp", "IMP", "Imp"}) {
      fs::remove_all(program.Host(folder));
      program.MakeFolder(folder);
    }
    program.Write("KANDREL.INI", ValidSettings + "AUTOEXECDIR=" + c.setting + "\r\n");
    EXPECT_EQ(Run(SendFirstFile()), 0);
    for (const char* folder : {"imp", "IMP", "Imp"}) {
      EXPECT_EQ(Names(program.Host(folder)), folder == std::string(c.written)
                                                 ? std::set<std::string>{"KND1.MSG"}
                                                 : std::set<std::string>{})
          << folder;
    }
  }
}

// --- names longer than the picker's list holds

TEST_F(FaultRun, LongNameCutInThePickerStillSendsTheChosenFileWhole) {
  // Three names alike in their first 80 characters; cut before their extension, two of them
  // show alike, the one without an extension shows its first characters.
  const std::string stem(80, 'n');
  const std::string names[] = {stem, stem + " eins.dat", stem + " zwei.dat"};
  const std::string cutWithExtension = stem.substr(0, 76) + ".dat";
  const std::set<std::string> rowsShown = {stem.substr(0, 58), stem.substr(0, 54) + ".dat"};
  std::set<std::string> sent;
  std::set<std::string> expected;
  std::multiset<std::string> namesSent;
  for (size_t k = 0; k < 3; ++k) {
    std::string data = test_support::RandomBytes(1000 + 100 * k, static_cast<uint32_t>(11 + k));
    program.Write("files/" + names[k], data);
    expected.insert(data);
  }
  program.Write("KANDREL.INI", ValidSettings + "DEFAULTCODE=U\r\n");
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    Empty(program.Host("AUTOEXEC"));
    EXPECT_EQ(Run(SendFileAtRow(row)), 0);
    for (int shown = 2; shown < 5; ++shown) {
      EXPECT_EQ(rowsShown.count(PictureRow(pictures[0], shown).substr(21, 58)), 1u);
    }
    namesSent.insert(SourceFileName.ToString());
    std::vector<std::string> parts = Parts(program, "AUTOEXEC/");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_NE(parts[0].find("\r\nbegin 644 " + SourceFileName.ToString() + "\r\n"),
              std::string::npos);
    sent.insert(UueData(parts[0]));
  }
  EXPECT_EQ(sent, expected);  // each row sent its own file, whole
  EXPECT_EQ(namesSent, (std::multiset<std::string>{stem, cutWithExtension, cutWithExtension}));
}

// --- several files in one run

/// The picker marks the first two files (Insert, Insert), Enter opens the dialog for both,
/// the dialog sends, any key closes the error box.
std::deque<Step> SendFirstTwoFiles(std::function<void()> beforeSending = {}) {
  return {{KeyInsert, {}},
          {KeyInsert, {}},
          {KeyEnter, {}},
          {KeyCtrlEnter, std::move(beforeSending)},
          {KeyEscape, {}}};
}

// The rows that end in the folder as found hold for a run of several files too, whichever
// file the fault meets: all series stand together, or none of them.
TEST_F(FaultRun, FaultsOfARunOfSeveralFilesLeaveTheImportFolderAsFound) {
  const std::string first = test_support::RandomBytes(3000, 50);
  const std::string second = test_support::RandomBytes(3000, 51);
  const std::string autoexec = program.Host("AUTOEXEC");
  const std::string secondPath = program.Host("files/B.BIN");
  const std::string uuSettings = ValidSettings + "DEFAULTCODE=U\r\nMAXSIZE=900\r\n";
  int heldLock = -1;
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::function<void()> beforeSending;
    uint8_t code;
    bool onFullDrive = false;
  } rows[] = {
      {"another run holds the import folder",
       [&] {
         heldLock = open(autoexec.c_str(), O_RDONLY | O_DIRECTORY);
         ASSERT_EQ(flock(heldLock, LOCK_EX | LOCK_NB), 0);
       },
       {},
       RunCannotCreateMessage},
      {"the second file is an earlier part under another name (a hard link)",
       [&] { fs::create_hard_link(secondPath, autoexec + "/KND3.MSG"); },
       {},
       RunCannotCreateMessage},
      {"the second file removed before sending",
       {},
       [&] { fs::remove(secondPath); },
       RunCannotReadFile},
      {"the second file one byte longer before sending",
       {},
       [&] { fs::resize_file(secondPath, second.size() + 1); },
       RunCannotReadFile},
      {"the second file changes while the first is written",
       [&] {
         onWork = [&, changed = false]() mutable {
           if (!changed && test_support::RunHasCreatedPart(autoexec, 1)) {
             changed = true;
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             std::fstream file(secondPath, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(10);
             file.write("neu", 3);
           }
         };
       },
       {},
       RunCannotReadFile},
      {"no room on the drive over an earlier series",
       [&] {
         program.Write("KANDREL.INI", uuSettings + "AUTOEXECDIR=Q:\\\r\n");
         import.Write("KND1.MSG", "alt");
       },
       {},
       RunCannotCreateMessage,
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Empty(autoexec);
    Empty(program.Host("files"));
    Empty(import.Path());
    program.Write("files/A.BIN", first);
    program.Write("files/B.BIN", second);
    program.Write("AUTOEXEC/KND1.MSG", "frueher 1");
    program.Write("AUTOEXEC/KND2.MSG", "frueher 2");
    program.Write("KANDREL.INI", uuSettings);
    onWork = {};
    ASSERT_NO_FATAL_FAILURE(if (row.prepare) row.prepare());
    const std::string folder = row.onFullDrive ? import.Path() : autoexec;
    const std::map<std::string, std::string> before = Snapshot(folder);
    drives::DriveProperties q;
    q.FreeBytes = row.onFullDrive ? 0 : -1;
    EXPECT_EQ(Run(SendFirstTwoFiles(row.beforeSending), q), row.code);
    if (heldLock >= 0) {
      close(heldLock);
      heldLock = -1;
    }
    ExpectErrorBox(row.code);
    EXPECT_EQ(Snapshot(folder), before);
  }
  // Without a fault both series stand, one after the other, each whole.
  Empty(autoexec);
  onWork = {};
  program.Write("files/B.BIN", second);
  program.Write("KANDREL.INI", uuSettings);
  ASSERT_EQ(Run(SendFirstTwoFiles()), 0);
  const std::vector<std::string> parts = Parts(program, "AUTOEXEC/");
  ASSERT_EQ(SeriesWritten.Files.size(), 2u);
  const size_t split = SeriesWritten.Files[1].First - 1u;
  ASSERT_EQ(parts.size(), split + SeriesWritten.Files[1].Parts);
  EXPECT_EQ(UueSeriesData({parts.begin(), parts.begin() + static_cast<long>(split)}), first);
  EXPECT_EQ(UueSeriesData({parts.begin() + static_cast<long>(split), parts.end()}), second);
}

}  // namespace
}  // namespace kandrel
