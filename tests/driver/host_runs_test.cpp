// Whole runs with what a user of this host brings: folders and import folders written in
// the forms of this host, settings files from editors that write UTF-8, and host paths on
// the command line. Each run goes from the picker to the message files on real folders.
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "driver/program.h"
#include "platform/alias_rule.h"
#include "platform/drives.h"
#include "platform/folder_cache.h"
#include "platform/folder_watch.h"
#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "support/decoders.h"
#include "support/fuse_mount.h"
#include "support/program_folder.h"
#include "support/random_bytes.h"
#include "support/screen_reader.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;
namespace drives = platform::drives;
using Pictures = std::vector<test_support::Picture>;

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
    pc::Pc().FixedTime = pc::TimeOfDay{14, 30, 5, 0};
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

// The same umlaut folder written by an editor in UTF-8 (with and without a byte-order mark)
// and by one in code page 437: the same folder listed, the same messages written.
TEST_F(HostRun, Utf8AndCodePageSettingsGiveTheSameRun) {
  folder.WriteFile(
      "Gr\xc3\xbc\xc3\x9f"
      "e/Brief.txt",
      std::string(20000, 'b'));
  folder.WriteFile("QUELLE.MSG", Source);
  folder.MakeFolder("AUTOEXEC");
  const std::string rest =
      "\r\nDEFAULTCODE=U\r\nUULINE=Gr\x81\xe1"
      "e\r\n";
  const struct {
    const char* name;
    std::string ini;
  } cases[] = {
      {"code page 437",
       "MAXSIZE=16000\r\nSOURCEDIR=P:\\Gr\x81\xe1"
       "e" +
           rest},
      {"UTF-8",
       "MAXSIZE=16000\r\nSOURCEDIR=P:\\Gr\xc3\xbc\xc3\x9f"
       "e" +
           std::string("\r\nDEFAULTCODE=U\r\nUULINE=Gr\xc3\xbc\xc3\x9f"
                       "e\r\n")},
      {"UTF-8 with byte-order mark",
       "\xef\xbb\xbfMAXSIZE=16000\r\nSOURCEDIR=P:\\Gr\xc3\xbc\xc3\x9f"
       "e" +
           std::string("\r\nDEFAULTCODE=U\r\nUULINE=Gr\xc3\xbc\xc3\x9f"
                       "e\r\n")},
  };
  std::vector<std::string> firstRun;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pictures pictures = RunWith(c.ini, "P:\\QUELLE.MSG");
    EXPECT_EQ(RunState, 0);
    ASSERT_GE(pictures.size(), 1u);
    EXPECT_EQ(test_support::PictureRow(pictures[0], 0).substr(5, 23),
              " Verzeichnis P:\\GR\x81\xe1"
              "E\\ ");
    std::vector<std::string> messages;
    for (int n = 1; folder.Exists("AUTOEXEC/KND" + std::to_string(n) + ".MSG"); ++n) {
      messages.push_back(folder.ReadFile("AUTOEXEC/KND" + std::to_string(n) + ".MSG"));
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("Gr\x81\xe1"
                               "e"),
              std::string::npos);
    if (firstRun.empty()) {
      firstRun = messages;
    } else {
      EXPECT_EQ(messages, firstRun);
    }
    std::filesystem::remove_all(folder.Host("AUTOEXEC"));
    folder.MakeFolder("AUTOEXEC");
  }
}

// A source message whose host name DOS cannot hold, handed over as the host path it is:
// the run reads it (through its alias) and sends.
TEST_F(HostRun, HostPathOnTheCommandLineReachesItsSourceMessage) {
  folder.WriteFile("files/TEST.ZIP", "PK");
  folder.MakeFolder("AUTOEXEC");
  for (const char* name : {"a:b.msg", "q?.msg",
                           "Gr\xc3\xbc\xc3\x9f"
                           "e.msg"}) {
    SCOPED_TRACE(name);
    folder.WriteFile(name, Source);
    RunWith("MAXSIZE=16000\r\nSOURCEDIR=P:\\files\r\n", drives::ArgumentToDos(folder.Host(name)));
    EXPECT_EQ(RunState, 0);
    EXPECT_EQ(folder.ReadFile("AUTOEXEC/KND1.MSG").substr(0, 19), "Empfaenger: Erika\r\n");
    std::filesystem::remove(folder.Host("AUTOEXEC/KND1.MSG"));
  }
}

// DOS folder names (at most eight letters each) that take exactly `length` characters of a
// path, each with its closing backslash.
std::vector<std::string> FoldersTaking(size_t length) {
  std::vector<std::string> names;
  size_t rest = length;
  int number = 0;
  auto add = [&](size_t letters) {
    std::string name = "D" + std::to_string(++number);
    names.push_back(name + std::string(letters - name.size(), 'X'));
    rest -= letters + 1;
  };
  while (rest > 18) {
    add(8);
  }
  // The last two fit what is left (10 to 18 characters), or one does (2 to 9).
  if (rest >= 10) {
    add(4);
  }
  if (rest > 0) {
    add(rest - 1);
  }
  return names;
}

// A folder of the program's drive made from the names: its host path and DOS path.
std::pair<std::string, std::string> DeepFolder(const test_support::ProgramFolder& folder,
                                               const std::vector<std::string>& names) {
  std::string host, dos = "P:\\";
  for (const std::string& name : names) {
    host += (host.empty() ? "" : "/") + name;
    dos += name + "\\";
  }
  folder.MakeFolder(host);
  return {host, dos};
}

// The chosen file and the import folder deep down real folders: the 8.3 paths of the file
// and of KND1.MSG take 60, 67, 72 and 200 characters. Every run sends, and the messages
// decode to the file's bytes.
TEST_F(HostRun, DeepFoldersSendAndDecode) {
  const std::string data = test_support::RandomBytes(20000, 14);
  for (size_t depth : {60u, 67u, 72u, 200u}) {
    for (bool deepImport : {false, true}) {
      SCOPED_TRACE(std::to_string(depth) + (deepImport ? " import folder" : " file"));
      test_support::ProgramFolder place;
      std::string fileName = "HELLO.TXT";
      std::string messageName = "KND1.MSG";
      auto [sourceHost, sourceDos] =
          deepImport ? DeepFolder(place, {"FILES"})
                     : DeepFolder(place, FoldersTaking(depth - 3 - fileName.size()));
      auto [importHost, importDos] =
          deepImport ? DeepFolder(place, FoldersTaking(depth - 3 - messageName.size()))
                     : DeepFolder(place, {"AUTOEXEC"});
      ASSERT_EQ((deepImport ? importDos + messageName : sourceDos + fileName).size(), depth);
      place.WriteFile(sourceHost + "/" + fileName, data);
      place.WriteFile("QUELLE.MSG", Source);
      place.WriteFile("KANDREL.INI", "MAXSIZE=16000\r\nSOURCEDIR=" + sourceDos +
                                         "\r\nAUTOEXECDIR=" + importDos +
                                         (deepImport ? "\r\n" : "\r\nDEFAULTCODE=U\r\n"));
      pc::ResetMachine();
      pc::ScriptKeys({KeyEnter, KeyCtrlEnter});
      pc::Pc().ProgramPath = "P:\\KANDREL.EXE";
      pc::Pc().Arguments = {"P:\\QUELLE.MSG"};
      EXPECT_EQ(RunProgram(), 0);
      EXPECT_EQ(RunState, 0);
      std::vector<std::string> files = test_support::MessageFiles(place.Host(importHost));
      ASSERT_EQ(files.size(), 2u);
      test_support::DecodedFile decoded =
          deepImport
              ? test_support::DecodeWithPythonEmail(files, place.Host("python"))
              : test_support::DecodeWithUudeview(
                    test_support::SentByHost(files, place.Host("sent")), place.Host("uudeview"));
      ASSERT_EQ(decoded.Failure, "");
      EXPECT_EQ(decoded.Name, fileName);
      EXPECT_TRUE(decoded.Bytes == data);
    }
  }
}

// An import folder on vfat through FUSE, with the folders' watch forced to its twin that
// trusts only the folders' times, as where the host gives no reports at all: the run ends
// with its series whole, and while the FUSE daemon takes its time (fusefat's creates grow
// with the folder's entries) the run waits for each call, never spinning or polling: its
// CPU time stays far below its wall time.
TEST_F(HostRun, ImportFolderWithoutReportsWaitsForItsSlowHostWithoutSpinning) {
  test_support::FuseMount mount(test_support::FuseKind::Vfat);
  if (!mount.Mounted()) {
    GTEST_SKIP() << mount.Reason();
  }
  drives::UseFolderWatch(drives::WatchKind::FolderTimes);
  const std::string data = test_support::RandomBytes(60000, 21);
  const std::string import = mount.Path() + "/AUTOEXEC";
  std::filesystem::create_directory(import);
  folder.WriteFile("send/BILD.JPG", data);
  folder.WriteFile("QUELLE.MSG", Source);
  folder.WriteFile("KANDREL.INI", "MAXSIZE=1000\r\nSOURCEDIR=" + HostRoot() +
                                      "/send\r\nAUTOEXECDIR=" + import + "\r\n");
  pc::ResetMachine();
  pc::ScriptKeys({KeyEnter, KeyCtrlEnter});
  pc::Pc().ProgramPath = "P:\\KANDREL.EXE";
  pc::Pc().Arguments = {"P:\\QUELLE.MSG"};
  timespec cpuBefore{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuBefore);
  const auto wallBefore = std::chrono::steady_clock::now();
  EXPECT_EQ(RunProgram(), 0);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  timespec cpuAfter{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuAfter);
  const double cpu = static_cast<double>(cpuAfter.tv_sec - cpuBefore.tv_sec) +
                     static_cast<double>(cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e9;
  EXPECT_EQ(RunState, 0);
  std::vector<std::string> files = test_support::MessageFiles(import);
  ASSERT_GT(files.size(), 60u);
  test_support::DecodedFile decoded = test_support::DecodeWithPythonEmail(files, folder.Host("py"));
  ASSERT_EQ(decoded.Failure, "");
  EXPECT_TRUE(decoded.Bytes == data);
  EXPECT_LT(cpu, wall / 2) << "CPU " << cpu << " s in " << wall << " s";
  // Nothing of the run may hold the mount when it goes.
  test_support::ResetEverything();
}

}  // namespace
}  // namespace kandrel
