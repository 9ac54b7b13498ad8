#include "platform/drives.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>

#include "support/temp_drive.h"

namespace kandrel::platform::drives {
namespace {

using test_support::TempDriveTest;
using test_support::TempFolder;

TEST(DrivesMakeAlias, AliasRuleTable) {
  struct Case {
    const char* Name;
    std::set<std::string> Taken;
    const char* Alias;
  } cases[] = {
      {"README.TXT", {}, "README.TXT"},
      {"readme.txt", {}, "README.TXT"},
      {"README.TXT", {"README.TXT"}, "README~1.TXT"},
      {"Long File Name.text", {}, "LONGFI~1.TEX"},
      {"Long File Name.text", {"LONGFI~1.TEX"}, "LONGFI~2.TEX"},
      {"Long File Name.text", {"LONGFI~1.TEX", "LONGFI~3.TEX"}, "LONGFI~2.TEX"},
      {".profile", {}, "PROFIL~1"},
      {"..hidden.txt", {}, "HIDDEN~1.TXT"},
      {"archive.tar.gz", {}, "ARCHIV~1.GZ"},
      {"a.b.c", {}, "A_B~1.C"},
      {"my file", {}, "MYFILE~1"},
      {"a+b.txt", {}, "A_B~1.TXT"},
      {"x\"y", {}, "X_Y~1"},
      {"\x84\x94\x81.txt", {}, "\x84\x94\x81.TXT"},  // code page 437 letters stay
      {"name.", {}, "NAME~1"},
      {"123456789", {}, "123456~1"},
      {"12345678.1234", {}, "123456~1.123"},
      {"ab.c d", {}, "AB~1.CD"},
      {"file~1.txt", {}, "FILE~1.TXT"},
      {"file~1.txt", {"FILE~1.TXT"}, "FILE~1~1.TXT"},
      {"longname1.txt",
       {"LONGNA~1.TXT", "LONGNA~2.TXT", "LONGNA~3.TXT", "LONGNA~4.TXT", "LONGNA~5.TXT",
        "LONGNA~6.TXT", "LONGNA~7.TXT", "LONGNA~8.TXT", "LONGNA~9.TXT"},
       "LONGN~10.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MakeAlias(c.Name, [&](const std::string& alias) { return c.Taken.count(alias) > 0; }),
              c.Alias);
  }
}

class DrivesTest : public TempDriveTest {
 protected:
  const Entry* Named(const std::vector<Entry>& entries, const std::string& hostName) {
    for (const Entry& entry : entries) {
      if (entry.HostName == hostName) {
        return &entry;
      }
    }
    return nullptr;
  }
};

TEST_F(DrivesTest, HostNamesBecomeLongNamesOnlyWhenDosCanHoldThem) {
  struct Case {
    const char* HostName;
    const char* LongName;  // "" when the name reaches DOS only by its alias
    const char* Alias;
  } cases[] = {
      {"Plain.txt", "Plain.txt", "PLAIN.TXT"},
      {"Empfänger Liste.doc", "Empf\x84nger Liste.doc", "EMPF\x84N~1.DOC"},
      {"line\nbreak.txt", "", "LINE_B~1.TXT"},
      {"say \"hi\".txt", "", "SAY_HI~1.TXT"},
      {"pipe|name", "", "PIPE_N~1"},
      {"star*", "", "STAR_~1"},
      {"colon:name", "", "COLON_~1"},
      {"日本.txt", "", "__~1.TXT"},
      {"bad\xFFutf8", "", "BAD_UT~1"},
      {"\xE2\x98\xBA", "", "_~1"},  // its code page 437 form would be the control byte 01h
  };
  for (const Case& c : cases) {
    folder.Write(c.HostName);
  }
  auto entries = ListFolder(folder.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.HostName);
    const Entry* entry = Named(*entries, c.HostName);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->LongName, c.LongName);
    EXPECT_EQ(entry->Alias, c.Alias);
    EXPECT_EQ(entry->DosName(), *c.LongName ? c.LongName : c.Alias);
  }
}

TEST_F(DrivesTest, EntriesComeInByteOrderWithAliasesNumberedInThatOrder) {
  for (const char* name : {"zeta file.txt", "Beta File.txt", "alpha file.txt", "Alpha File.txt",
                           "a.txt", "A.TXT", "\xC3\xA9t\xC3\xA9.txt"}) {
    folder.Write(name);
  }
  auto entries = ListFolder(folder.Path());
  std::vector<std::pair<std::string, std::string>> seen;
  for (const Entry& entry : *entries) {
    seen.emplace_back(entry.HostName, entry.Alias);
  }
  std::vector<std::pair<std::string, std::string>> expected = {
      {"A.TXT", "A.TXT"},
      {"Alpha File.txt", "ALPHAF~1.TXT"},
      {"Beta File.txt", "BETAFI~1.TXT"},
      {"a.txt", "A~1.TXT"},
      {"alpha file.txt", "ALPHAF~2.TXT"},
      {"zeta file.txt", "ZETAFI~1.TXT"},
      {"\xC3\xA9t\xC3\xA9.txt", "\x82T\x82.TXT"},  // bytes compare unsigned: UTF-8 comes last
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(DrivesTest, NewNamesTakeTheNextNumberAndNothingIsRenumbered) {
  folder.Write("long name b.txt");
  EXPECT_EQ(Resolve("T:\\long name b.txt").Found->Alias, "LONGNA~1.TXT");
  folder.Write("long name a.txt");
  EXPECT_EQ(Resolve("T:\\long name a.txt").Found->Alias, "LONGNA~2.TXT");
  EXPECT_EQ(Resolve("T:\\long name b.txt").Found->Alias, "LONGNA~1.TXT");
  NoteCreated(folder.Path(), "ignored: not on the host");
  folder.Write("long name 0.txt");
  NoteCreated(folder.Path(), "long name 0.txt");
  auto entries = ListFolder(folder.Path());
  std::vector<std::string> aliases;
  for (const Entry& entry : *entries) {
    aliases.push_back(entry.Alias);
  }
  EXPECT_EQ(aliases, (std::vector<std::string>{"LONGNA~3.TXT", "LONGNA~2.TXT", "LONGNA~1.TXT"}));
}

TEST_F(DrivesTest, AttributesSizesAndKinds) {
  folder.Write("data.bin", std::string(1234, 'x'));
  folder.Write(".hidden");
  folder.Write("locked.txt", "abc");
  chmod(folder.Host("locked.txt").c_str(), 0444);
  folder.MakeFolder("Sub");
  symlink("data.bin", folder.Host("link.bin").c_str());
  symlink("nowhere", folder.Host("broken").c_str());
  mkfifo(folder.Host("fifo").c_str(), 0644);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = folder.Host("sock");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  auto entries = ListFolder(folder.Path());
  close(sock);
  std::vector<std::string> names;
  for (const Entry& entry : *entries) {
    names.push_back(entry.HostName);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{".hidden", "Sub", "data.bin", "link.bin", "locked.txt"}));
  EXPECT_EQ(Named(*entries, "data.bin")->Attributes, 0x20);
  EXPECT_EQ(Named(*entries, "data.bin")->Size, 1234u);
  EXPECT_EQ(Named(*entries, "link.bin")->Size, 1234u);
  EXPECT_EQ(Named(*entries, ".hidden")->Attributes, 0x22);
  EXPECT_EQ(Named(*entries, "locked.txt")->Attributes, 0x21);
  EXPECT_EQ(Named(*entries, "Sub")->Attributes, 0x10);
}

TEST_F(DrivesTest, LookupIgnoresCaseAndTakesBothSeparators) {
  folder.MakeFolder("some");
  folder.MakeFolder("some/Dir");
  folder.Write("some/Dir/file.txt", "x");
  for (const char* path :
       {"T:\\SOME\\DIR\\FILE.TXT", "t:/some/dir/File.Txt", "T:\\some\\Dir\\file.txt",
        "T:\\SOME\\DIR\\..\\DIR\\.\\FILE.TXT", "T:\\..\\SOME\\DIR\\FILE.TXT"}) {
    SCOPED_TRACE(path);
    Resolved resolved = Resolve(path);
    ASSERT_EQ(resolved.Error, 0);
    ASSERT_TRUE(resolved.Found.has_value());
    EXPECT_EQ(resolved.HostPath, folder.Host("some/Dir/file.txt"));
    EXPECT_EQ(resolved.HostFolder, folder.Host("some/Dir"));
    EXPECT_EQ(resolved.Found->HostName, "file.txt");
    EXPECT_EQ(resolved.Drive, 'T');
    EXPECT_EQ(resolved.DosPath, "T:\\some\\Dir\\file.txt");
    EXPECT_EQ(resolved.ShortPath, "T:\\SOME\\DIR\\FILE.TXT");
  }
}

TEST_F(DrivesTest, RelativePathsStartInTheCurrentDirectory) {
  folder.MakeFolder("work");
  folder.Write("work/notes.txt");
  folder.Write("top.txt");
  SetCurrentDirectory('T', "WORK");
  SetCurrentDrive('T');
  EXPECT_EQ(Resolve("notes.txt").HostPath, folder.Host("work/notes.txt"));
  EXPECT_EQ(Resolve("T:notes.txt").HostPath, folder.Host("work/notes.txt"));
  EXPECT_EQ(Resolve("..\\top.txt").HostPath, folder.Host("top.txt"));
  EXPECT_EQ(Resolve("\\top.txt").HostPath, folder.Host("top.txt"));
}

TEST_F(DrivesTest, LookupErrors) {
  folder.MakeFolder("dir");
  folder.Write("dir/file.txt");
  struct Case {
    const char* Path;
    uint16_t Error;
  } cases[] = {
      {"T:\\dir\\missing.txt", 2}, {"T:\\missing\\file.txt", 3}, {"T:\\dir\\file.txt\\more.txt", 3},
      {"T:\\dir\\file.txt\\", 3},  {"Q:\\anything", 0x0F},       {"T:\\dir\\file.txt", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(Resolve(c.Path).Error, c.Error);
  }
  Resolved missing = Resolve("T:\\dir\\Neue Datei.txt");
  EXPECT_EQ(missing.HostFolder, folder.Host("dir"));
  EXPECT_EQ(missing.Name, "Neue Datei.txt");
  EXPECT_EQ(missing.HostPath, folder.Host("dir/Neue Datei.txt"));
  EXPECT_FALSE(missing.Found.has_value());
}

TEST_F(DrivesTest, PathsNamingFoldersAndTheRoot) {
  folder.MakeFolder("dir");
  for (const char* path : {"T:\\", "T:\\.", "T:/", "T:\\dir\\.."}) {
    SCOPED_TRACE(path);
    Resolved resolved = Resolve(path);
    EXPECT_EQ(resolved.Error, 0);
    EXPECT_TRUE(resolved.IsRoot);
    EXPECT_EQ(resolved.HostPath, folder.Path());
  }
  for (const char* path : {"T:\\DIR\\.", "T:\\DIR\\", "T:\\dir"}) {
    SCOPED_TRACE(path);
    Resolved resolved = Resolve(path);
    ASSERT_EQ(resolved.Error, 0);
    EXPECT_FALSE(resolved.IsRoot);
    ASSERT_TRUE(resolved.Found.has_value());
    EXPECT_EQ(resolved.Found->Attributes & 0x10, 0x10);
    EXPECT_EQ(resolved.HostPath, folder.Host("dir"));
  }
}

TEST_F(DrivesTest, ExactCaseWinsThenAliasThenAnyCase) {
  folder.Write("a.txt", "lower");
  folder.Write("A.TXT", "upper");
  folder.Write("Mixed.Txt", "mixed");
  struct Case {
    const char* Path;
    const char* HostName;
  } cases[] = {
      {"T:\\a.txt", "a.txt"},         {"T:\\A.TXT", "A.TXT"},   {"T:\\A.txt", "A.TXT"},
      {"T:\\A~1.TXT", "a.txt"},       {"T:\\a~1.txt", "a.txt"}, {"T:\\MIXED.TXT", "Mixed.Txt"},
      {"T:\\mixed.txt", "Mixed.Txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    Resolved resolved = Resolve(c.Path);
    ASSERT_TRUE(resolved.Found.has_value());
    EXPECT_EQ(resolved.Found->HostName, c.HostName);
  }
}

TEST_F(DrivesTest, DriveWithoutLongNamesMatchesOnlyAliases) {
  MountWithoutLongNames();
  folder.MakeFolder("Long Folder");
  folder.Write("Long Folder/My Report.doc");
  folder.Write("short.txt");
  EXPECT_EQ(Resolve("T:\\Long Folder\\My Report.doc").Error, 3);
  EXPECT_EQ(Resolve("T:\\LONGFO~1\\My Report.doc").Error, 2);
  Resolved byAlias = Resolve("T:\\LONGFO~1\\MYREPO~1.DOC");
  ASSERT_EQ(byAlias.Error, 0);
  EXPECT_EQ(byAlias.HostPath, folder.Host("Long Folder/My Report.doc"));
  EXPECT_EQ(byAlias.DosPath, "T:\\LONGFO~1\\MYREPO~1.DOC");
  EXPECT_EQ(Resolve("T:\\short.txt").HostPath, folder.Host("short.txt"));
}

TEST_F(DrivesTest, HostPathToDosUsesLongNamesAndAliasesWhereNeeded) {
  folder.MakeFolder("Program Files");
  folder.MakeFolder("Program Files/bad\nname");
  EXPECT_EQ(HostPathToDos(folder.Host("Program Files/bad\nname")), "T:\\Program Files\\BAD_NA~1");
  EXPECT_EQ(HostPathToDos(folder.Path()), "T:\\");
  EXPECT_EQ(HostPathToDos(folder.Path() + "/Program Files/../Program Files/"), "T:\\Program Files");
  MountWithoutLongNames();
  EXPECT_EQ(HostPathToDos(folder.Host("Program Files")), "T:\\PROGRA~1");
}

// A host path from the command line must name the same file for the program, also when a
// folder on its way has a name that only an alias can show.
TEST_F(DrivesTest, ArgumentsReachTheProgramAsPathsItCanOpen) {
  folder.Write("M\xc3\xbcller/QUELLE.MSG", "x");
  folder.Write("Preis \xe2\x82\xac/QUELLE.MSG", "x");
  const struct {
    std::string argument;
    std::string expected;
  } cases[] = {
      {"msg/QUELLE.MSG", "msg/QUELLE.MSG"},
      {"C:\\MSG\\Q.MSG", "C:\\MSG\\Q.MSG"},
      {folder.Host("M\xc3\xbcller/QUELLE.MSG"), folder.Path() + "/M\x81ller/QUELLE.MSG"},
      {folder.Host("Preis \xe2\x82\xac/QUELLE.MSG"), "T:\\PREIS_~1\\QUELLE.MSG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(ArgumentToDos(c.argument), c.expected);
  }
  for (const char* name : {"M\xc3\xbcller/QUELLE.MSG", "Preis \xe2\x82\xac/QUELLE.MSG"}) {
    SCOPED_TRACE(name);
    Resolved found = Resolve(ArgumentToDos(folder.Host(name)));
    EXPECT_EQ(found.Error, 0);
    EXPECT_EQ(found.HostPath, folder.Host(name));
  }
}

TEST(DrivesReset, StartsWithTheHostRootAsCAndTheWorkingDirectory) {
  TempFolder place;
  mkdir(place.Host("My Work").c_str(), 0755);
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(place.Host("My Work").c_str()), 0);
  ResetDrives();
  ASSERT_EQ(chdir(saved), 0);

  ASSERT_NE(FindDrive('C'), nullptr);
  EXPECT_EQ(FindDrive('C')->HostFolder, "/");
  EXPECT_TRUE(FindDrive('C')->LongNames);
  EXPECT_EQ(FindDrive('D'), nullptr);
  EXPECT_EQ(CurrentDrive(), 'C');
  std::string expected = place.Path().substr(1);
  for (char& c : expected) {
    c = c == '/' ? '\\' : c;
  }
  EXPECT_EQ(CurrentDirectory('C'), expected + "\\My Work");
  EXPECT_EQ(Resolve("C:\\" + expected + "\\my work").HostPath, place.Host("My Work"));
  ResetDrives();
}

TEST_F(DrivesTest, LettersOfOneSharedDriveRememberTheOneUsedLast) {
  TempFolder other;
  DriveProperties shared;
  shared.HostFolder = other.Path();
  shared.SharedWith = 'B';
  MountDrive('A', shared);
  shared.SharedWith = 'A';
  MountDrive('B', shared);
  EXPECT_EQ(LastUsedLetter('A'), 'A');
  EXPECT_EQ(LastUsedLetter('B'), 'A');
  Resolve("B:\\");
  EXPECT_EQ(LastUsedLetter('A'), 'B');
  EXPECT_EQ(LastUsedLetter('B'), 'B');
  EXPECT_EQ(LastUsedLetter('T'), 'T');
}

}  // namespace
}  // namespace kandrel::platform::drives
