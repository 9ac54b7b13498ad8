/*
 * Checks the translation between DOS paths and host paths, mostly over a temporary folder that
 * appears as drive T:. Tests lay out files through the fixture's folder, then call Resolve and
 * compare the host side, the DOS spelling, the alias spelling and the error code. The reverse
 * direction runs through HostPathToDos and ArgumentToDos, whose results must resolve back to the
 * same file. Mounted drives, current directories and the choice of folder watch are set through
 * free functions and outlive the call that sets them, so each setup step has to come before the
 * lookups that depend on it.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/folder_watch.h"
#include "support/temp_drive.h"

namespace kandrel::platform::drives {
namespace {

using test_support::TempDriveTest;
using test_support::TempFolder;

using DrivesTest = TempDriveTest;

TEST_F(DrivesTest, LookupIgnoresCaseAndTakesBothSeparators) {
  folder.MakeFolder("some");
  folder.MakeFolder("some/Dir");
  folder.Write("some/Dir/file.txt", "x");
  // The last two spellings cover the dot components: DIR\..\DIR\. goes up and down again, and a ..
  // at the root stays at the root instead of failing.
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
    // DosPath takes the host's spelling whatever case was asked for, while ShortPath is built from
    // the aliases, which are upper case for names that fit 8.3 already.
    EXPECT_EQ(resolved.DosPath, "T:\\some\\Dir\\file.txt");
    EXPECT_EQ(resolved.ShortPath, "T:\\SOME\\DIR\\FILE.TXT");
  }
}

TEST_F(DrivesTest, RelativePathsStartInTheCurrentDirectory) {
  folder.MakeFolder("work");
  folder.Write("work/notes.txt");
  folder.Write("top.txt");
  // Both calls are needed: the first sets the directory remembered for T:, which T:notes.txt uses,
  // and the second makes T: the drive of paths without a letter. The directory is given without
  // drive or leading backslash, and in any case.
  SetCurrentDirectory('T', "WORK");
  SetCurrentDrive('T');
  EXPECT_EQ(Resolve("notes.txt").HostPath, folder.Host("work/notes.txt"));
  EXPECT_EQ(Resolve("T:notes.txt").HostPath, folder.Host("work/notes.txt"));
  EXPECT_EQ(Resolve("..\\top.txt").HostPath, folder.Host("top.txt"));
  // A leading backslash starts at the root of the current drive, so the directory WORK plays no
  // part here.
  EXPECT_EQ(Resolve("\\top.txt").HostPath, folder.Host("top.txt"));
}

TEST_F(DrivesTest, LookupErrors) {
  folder.MakeFolder("dir");
  folder.Write("dir/file.txt");
  // Error 2 means that only the last component is missing. Error 3 means that the way to it fails:
  // a folder is missing, or a file stands where a folder is needed, which a closing backslash
  // after file.txt also demands. An unmounted letter gives 0x0F.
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
  // A missing last name still yields the host folder, the name and the full host path, so a caller
  // can create the file there. Only Found stays empty.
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
  // Folders named with a closing dot, a closing backslash or neither must give the same host path,
  // without a trailing slash or dot.
  for (const char* path : {"T:\\DIR\\.", "T:\\DIR\\", "T:\\dir"}) {
    SCOPED_TRACE(path);
    Resolved resolved = Resolve(path);
    ASSERT_EQ(resolved.Error, 0);
    EXPECT_FALSE(resolved.IsRoot);
    ASSERT_TRUE(resolved.Found.has_value());
    // Only the directory bit is compared, so other attributes of the folder do not matter.
    EXPECT_EQ(resolved.Found->Attributes & 0x10, 0x10);
    EXPECT_EQ(resolved.HostPath, folder.Host("dir"));
  }
}

// A resolved path knows its folder's content exactly where the last lookup of the walk went
// to that folder and the host reports its changes.
TEST_F(DrivesTest, AResolvedPathSaysWhetherItsFolderIsKnown) {
  folder.MakeFolder("dir");
  folder.Write("dir/file.txt");
  struct Case {
    const char* Path;
    uint16_t Error;
    // The answer expected under HostReports. Under FolderTimes the folder is never known, so there
    // every case expects false.
    bool KnownWhereReported;
  } cases[] = {
      {"T:\\dir\\file.txt", 0, true},
      {"T:\\dir\\missing.txt", 2, true},
      {"T:\\DIR\\..\\dir\\FILE.TXT", 0, true},
      {"T:\\dir\\.", 0, true},  // looked up in the root, which holds it
      {"T:\\dir\\..", 0, true},
      {"T:\\dir", 0, true},
      {"T:\\", 0, false},  // no lookup
      {"T:\\missing\\file.txt", 3, false},
      {"T:\\dir\\file.txt\\more.txt", 3, false},
  };
  for (WatchKind kind : {WatchKind::FolderTimes, WatchKind::HostReports}) {
    UseFolderWatch(kind);
    const bool reported = kind == WatchKind::HostReports;
    // The watch by folder times runs first, so all its cases are already checked when a host
    // without reports ends the test here.
    if (reported && !FolderIsReported(folder.Path())) {
      GTEST_SKIP() << "the host gives no reports of this folder's changes";
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Path) + (reported ? ", reported" : ", folder times"));
      Resolved resolved = Resolve(c.Path);
      EXPECT_EQ(resolved.Error, c.Error);
      EXPECT_EQ(resolved.FolderKnown, reported && c.KnownWhereReported);
    }
  }
}

TEST_F(DrivesTest, ExactCaseWinsThenAliasThenAnyCase) {
  folder.Write("a.txt", "lower");
  folder.Write("A.TXT", "upper");
  folder.Write("Mixed.Txt", "mixed");
  // The names are listed in byte order, so A.TXT comes first and keeps its own name as alias, and
  // a.txt gets A~1.TXT. A.txt matches no name exactly, but ignoring case it is the alias A.TXT, so
  // it finds the upper-case file and not a.txt.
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
  // The long folder name already fails on the way, hence 3. In the next line the alias gets
  // through the folder and only the last name fails, hence 2.
  EXPECT_EQ(Resolve("T:\\Long Folder\\My Report.doc").Error, 3);
  EXPECT_EQ(Resolve("T:\\LONGFO~1\\My Report.doc").Error, 2);
  Resolved byAlias = Resolve("T:\\LONGFO~1\\MYREPO~1.DOC");
  ASSERT_EQ(byAlias.Error, 0);
  EXPECT_EQ(byAlias.HostPath, folder.Host("Long Folder/My Report.doc"));
  EXPECT_EQ(byAlias.DosPath, "T:\\LONGFO~1\\MYREPO~1.DOC");
  // A name that fits 8.3 differs from its alias SHORT.TXT only in case, so it is still found.
  EXPECT_EQ(Resolve("T:\\short.txt").HostPath, folder.Host("short.txt"));
}

TEST_F(DrivesTest, HostPathToDosUsesLongNamesAndAliasesWhereNeeded) {
  folder.MakeFolder("Program Files");
  folder.MakeFolder("Program Files/bad\nname");
  // Each component is chosen on its own: the first keeps its long name, while the line break
  // leaves the second only its alias, made by turning the break into an underscore and keeping six
  // characters.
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
  // Relative paths and paths already in DOS form pass unchanged. In host paths, the u with two
  // dots has a code page 437 form, 81h, and stays in the long name; the euro sign has none, so
  // that folder goes by the alias PREIS_~1.
  const struct {
    std::string argument;
    std::string expected;
  } cases[] = {
      {"msg/QUELLE.MSG", "msg/QUELLE.MSG"},
      {"C:\\MSG\\Q.MSG", "C:\\MSG\\Q.MSG"},
      // T: holds the file, so the path goes through T: rather than the host root.
      {folder.Host("M\xc3\xbcller/QUELLE.MSG"), "T:\\M\x81ller\\QUELLE.MSG"},
      {folder.Host("Preis \xe2\x82\xac/QUELLE.MSG"), "T:\\PREIS_~1\\QUELLE.MSG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(ArgumentToDos(c.argument), c.expected);
  }
  // Names DOS cannot hold as they are: a colon, a wildcard, a closing blank.
  for (const char* name : {"a:b.msg", "q?.msg", "blank "}) {
    folder.Write(name, "x");
  }
  EXPECT_EQ(ArgumentToDos(folder.Host("q?.msg")), "T:\\Q_~1.MSG");
  for (const char* name : {"M\xc3\xbcller/QUELLE.MSG", "Preis \xe2\x82\xac/QUELLE.MSG", "a:b.msg",
                           "q?.msg", "blank "}) {
    SCOPED_TRACE(name);
    // The round trip is what counts: whatever spelling ArgumentToDos chooses, Resolve must lead
    // back to the very same host file.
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
  // ResetDrives takes the working directory as it is during the call, so the process can return to
  // its former one before anything is checked.
  ASSERT_EQ(chdir(saved), 0);

  ASSERT_NE(FindDrive('C'), nullptr);
  EXPECT_EQ(FindDrive('C')->HostFolder, "/");
  EXPECT_TRUE(FindDrive('C')->LongNames);
  EXPECT_EQ(FindDrive('D'), nullptr);
  EXPECT_EQ(CurrentDrive(), 'C');
  // The current directory is kept without a leading backslash, so the first slash is dropped:
  // /tmp/x becomes tmp\x.
  std::string expected = place.Path().substr(1);
  for (char& c : expected) {
    c = c == '/' ? '\\' : c;
  }
  EXPECT_EQ(CurrentDirectory('C'), expected + "\\My Work");
  EXPECT_EQ(Resolve("C:\\" + expected + "\\my work").HostPath, place.Host("My Work"));
  // Resets once more from the restored working directory, so that C: does not stay in the
  // temporary folder of this test.
  ResetDrives();
}

TEST_F(DrivesTest, LettersOfOneSharedDriveRememberTheOneUsedLast) {
  TempFolder other;
  DriveProperties shared;
  shared.HostFolder = other.Path();
  // The link is set in both directions, A to B and B to A, and both letters show the same host
  // folder.
  shared.SharedWith = 'B';
  MountDrive('A', shared);
  shared.SharedWith = 'A';
  MountDrive('B', shared);
  EXPECT_EQ(LastUsedLetter('A'), 'A');
  EXPECT_EQ(LastUsedLetter('B'), 'A');
  // Resolving a path is enough to count as use of its letter. The answer then changes for both
  // letters, while T:, which shares with none, keeps naming itself.
  Resolve("B:\\");
  EXPECT_EQ(LastUsedLetter('A'), 'B');
  EXPECT_EQ(LastUsedLetter('B'), 'B');
  EXPECT_EQ(LastUsedLetter('T'), 'T');
}

}  // namespace
}  // namespace kandrel::platform::drives
