/*
 * Exercises the 8.3 name rules, the pending I/O error and the opening, reading, writing, sizing
 * and erasing of files by DOS path. The DataFileTest cases address drives by letter and check the
 * effect in the host folders behind them: T keeps long names, U does not. Calls report through the
 * shared LastIoResult, so it has to be read before the next call replaces it. Tables of cases run
 * in loops, where SCOPED_TRACE names the row that failed.
 */
#include "files/data_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_drive.h"

namespace kandrel {
namespace {

using test_support::FileLayerTest;
using test_support::TempFolder;

// The iterator's order is unspecified, so comparing the result with a list is reliable only for
// folders with at most one entry, as in the tests below. A missing folder throws.
std::vector<std::string> HostNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The base is cut to eight characters and the extension to three, but a short number at the end of
// the base survives: "report 2024" loses its blank and keeps four letters to make room for 2024.
// The nine digits of "photo_000123456" do not fit, so that name is simply cut after eight
// characters.
TEST(MakeShortName, DerivesEightDotThreeNames) {
  // The last dot starts the extension and earlier ones vanish, so "archive.tar.gz" becomes
  // ARCHIVET.GZ. A name with nothing before its dot gets the base UNKNOWN, and bytes from 0x80 up
  // pass unchanged.
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"Long File Name.text", "LONGFILE.TEX"},
      {"report 2024.doc", "REPO2024.DOC"},
      {"Very Long Document Name 7.txt", "VERYLON7.TXT"},
      {"photo_000123456.jpeg", "PHOTO_00.JPE"},
      {"12345678901", "12345678"},
      {"archive.tar.gz", "ARCHIVET.GZ"},
      {"my+file,v1.txt", "MYFILEV1.TXT"},
      {"file~1.txt", "FILE~1.TXT"},
      {".profile", "UNKNOWN.PRO"},
      {"", "UNKNOWN"},
      {"name.", "NAME."},
      {"\x84\x94\x81.txt", "\x84\x94\x81.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // MakeShortName rewrites its argument in place, so each row works on a copy.
    ShortText<80> name(c.name);
    MakeShortName(name);
    EXPECT_EQ(name.View(), c.expected);
  }
}

TEST(MakeShortName, NeverLongerThanTwelveCharacters) {
  ShortText<80> name(std::string(80, 'x') + ".extension");
  MakeShortName(name);
  EXPECT_EQ(name.View(), "XXXXXXXX");  // the dot fell beyond the 80 characters
  // 70 letters and the 10 characters of the extension fill the 80 exactly. The dot is kept, and
  // the result reaches the full 8 + 1 + 3 = 12 characters.
  ShortText<80> dotted(std::string(70, 'y') + ".extension");
  MakeShortName(dotted);
  EXPECT_EQ(dotted.View(), "YYYYYYYY.EXT");
}

// The rows sit on both sides of the edges of the set, such as 0x2F and 0x30 or 0x5A and 0x5B.
// Small letters are outside it, although MakeShortName accepts them by turning them into capitals.
TEST(IsShortNameChar, FollowsTheShortNameSet) {
  struct Case {
    unsigned char character;
    bool allowed;
  } cases[] = {
      {0x20, false}, {0x21, true},  {0x22, false}, {0x23, true},  {0x29, true},  {0x2A, false},
      {0x2C, false}, {0x2D, true},  {0x2E, false}, {0x2F, false}, {0x30, true},  {0x39, true},
      {0x3A, false}, {0x3F, false}, {0x40, true},  {0x5A, true},  {0x5B, false}, {0x5D, false},
      {0x5E, true},  {0x60, true},  {0x61, false}, {0x7A, false}, {0x7B, true},  {0x7C, false},
      {0x7D, true},  {0x7E, true},  {0x7F, false}, {0x80, true},  {0xFF, true},  {0x00, false},
  };
  for (const Case& c : cases) {
    // As a number the value stays readable in the trace even for control characters.
    SCOPED_TRACE(static_cast<int>(c.character));
    EXPECT_EQ(IsShortNameChar(c.character), c.allowed);
  }
}

TEST(StoreIoResult, TakesThePendingErrorOnce) {
  // The pending error is shared state, so it is cleared here and again at the end to keep the
  // tests independent of each other.
  ResetFileState();
  SetPendingIoError(5);
  SetPendingIoError(0);  // leaves the 5
  // A value that no step here produces, so a StoreIoResult that stored nothing would be noticed.
  LastIoResult = 77;
  StoreIoResult();
  EXPECT_EQ(LastIoResult, 5);
  // The first call used up the 5, so this one stores 0 over it.
  StoreIoResult();
  EXPECT_EQ(LastIoResult, 0);
  ResetFileState();
}

using DataFileTest = FileLayerTest;

// Capital and small letters must give the same answer, and a drive can be asked about without
// opening a file on it.
TEST_F(DataFileTest, DriveHasLongNamesAsksTheVolume) {
  struct Case {
    unsigned char letter;
    bool expected;
  } cases[] = {{'T', true}, {'t', true}, {'U', false}, {'u', false}, {'Q', false}, {'C', true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.letter));
    EXPECT_EQ(DriveHasLongNames(c.letter), c.expected);
  }
}

TEST_F(DataFileTest, CreateKeepsTheLongNameAndWritesThroughTheShortPath) {
  FolderOf('T').MakeFolder("Out");
  DataFile file;
  OpenFile(file, "T:\\Out\\My Report.doc", OpenCreate);
  ASSERT_EQ(LastIoResult, 0);
  EXPECT_TRUE(file.IsOpen);
  // The path kept for later calls is the short one, folder included: "My Report" becomes six
  // characters and ~1.
  EXPECT_EQ(file.Path.View(), "T:\\OUT\\MYREPO~1.DOC");
  WriteFile(file, "report", 6);
  EXPECT_EQ(LastIoResult, 0);
  CloseFile(file);
  EXPECT_EQ(LastIoResult, 0);
  EXPECT_FALSE(file.IsOpen);

  // Writing through the short path must not have made a second file beside the long-named one.
  EXPECT_EQ(HostNames(FolderOf('T').Host("Out")), std::vector<std::string>{"My Report.doc"});
  EXPECT_EQ(FolderOf('T').Read("Out/My Report.doc"), "report");

  // Opened again by its long name, read through its short path: the same host file.
  DataFile again;
  OpenFile(again, "T:\\out\\my report.DOC", OpenRead);
  ASSERT_EQ(LastIoResult, 0);
  EXPECT_EQ(again.Path.View(), "T:\\OUT\\MYREPO~1.DOC");
  char buffer[16] = {};
  EXPECT_EQ(ReadFile(again, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "report");
  CloseFile(again);
}

TEST_F(DataFileTest, CreateOnDriveWithoutLongNamesUsesTheDerivedShortName) {
  FolderOf('U').MakeFolder("Out");
  DataFile file;
  OpenFile(file, "U:\\Out\\My Report.doc", OpenCreate);
  ASSERT_EQ(LastIoResult, 0);
  // Only the file name is converted here. The folder stays "Out" as given, while drive T reported
  // its alias OUT.
  EXPECT_EQ(file.Path.View(), "U:\\Out\\MYREPORT.DOC");
  WriteFile(file, "short", 5);
  CloseFile(file);
  EXPECT_EQ(HostNames(FolderOf('U').Host("Out")), std::vector<std::string>{"MYREPORT.DOC"});
  EXPECT_EQ(FolderOf('U').Read("Out/MYREPORT.DOC"), "short");
}

// On T the name merely loses its wild cards, while on U it also goes through the 8.3 conversion
// and comes out in capitals. Each drive serves one row, so its folder ends up with a single file.
TEST_F(DataFileTest, CreateDropsWildCards) {
  struct Case {
    const char* path;
    char drive;
    const char* hostName;
  } cases[] = {
      {"T:\\a*b?c.txt", 'T', "abc.txt"},
      {"U:\\a*b?c.txt", 'U', "ABC.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DataFile file;
    OpenFile(file, c.path, OpenCreate);
    ASSERT_EQ(LastIoResult, 0);
    CloseFile(file);
    EXPECT_EQ(HostNames(FolderOf(c.drive).Path()), std::vector<std::string>{c.hostName});
  }
}

// Cutting such a path would create some other file, which every later part of a run would
// overwrite again.
TEST_F(DataFileTest, PathsThatTheServicesWouldCutNameNoFile) {
  // The eight folder names and the seven separators between them make 71 characters. With "U:\"
  // and "\AB.TX" the path has 3 + 71 + 6 = 80, one more than fits.
  const std::string deep =
      "D1234567/D1234567/D1234567/D1234567/D1234567/D1234567/D1234567/D1234567";
  std::string deepDos = deep;
  std::replace(deepDos.begin(), deepDos.end(), '/', '\\');
  FolderOf('T').MakeFolder("Out");
  FolderOf('U').MakeFolder("Out");
  FolderOf('U').MakeFolder(deep);
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string path;
    std::string hostFolder;  // where the cut path would have created a file
  } cases[] = {
      {"zero byte, long names", "T:\\Out\\KND\0\\KND1.MSG"s, FolderOf('T').Host("Out")},
      {"zero byte, short names", "U:\\Out\\KND\0\\KND1.MSG"s, FolderOf('U').Host("Out")},
      {"80 characters without long names", "U:\\" + deepDos + "\\AB.TX", FolderOf('U').Host(deep)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFile file;
    OpenFile(file, ShortText<255>(c.path), OpenCreate);
    EXPECT_EQ(LastIoResult, 3);
    EXPECT_FALSE(file.IsOpen);
    // Read only up to the zero byte, the first two paths would have left a file KND in this
    // folder.
    EXPECT_EQ(HostNames(c.hostFolder), std::vector<std::string>{});
  }
  DataFile fits;
  // One character less in the name gives 79, which shows that the limit lies exactly between the
  // two paths.
  OpenFile(fits, ShortText<255>("U:\\" + deepDos + "\\A.TX"), OpenCreate);
  EXPECT_EQ(LastIoResult, 0) << "79 characters still fit";
  CloseFile(fits);
  EXPECT_EQ(HostNames(FolderOf('U').Host(deep)), std::vector<std::string>{"A.TX"});
}

// 2 is the DOS code for a missing file in an existing folder, 3 the one for a missing folder.
// OpenUpdate gives 2 as well, so it does not create the file.
TEST_F(DataFileTest, OpenOfMissingFilesFailsAndLeavesTheFileClosed) {
  struct Case {
    const char* path;
    OpenMode mode;
    uint16_t expected;
  } cases[] = {
      {"T:\\missing.txt", OpenRead, 2},        {"U:\\MISSING.TXT", OpenRead, 2},
      {"T:\\missing.txt", OpenUpdate, 2},      {"T:\\No Dir\\file.txt", OpenRead, 3},
      {"T:\\No Dir\\file.txt", OpenCreate, 3}, {"U:\\NODIR\\FILE.TXT", OpenCreate, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DataFile file;
    OpenFile(file, c.path, c.mode);
    EXPECT_EQ(LastIoResult, c.expected);
    EXPECT_FALSE(file.IsOpen);
    StoreIoResult();
    EXPECT_EQ(LastIoResult, 0) << "nothing may stay pending";
  }
  // None of the failed opens, the creates included, may leave anything behind on the drive.
  EXPECT_TRUE(HostNames(FolderOf('T').Path()).empty());
}

TEST_F(DataFileTest, FailedOpenOfAFileStillOpenLeavesItClosed) {
  FolderOf('T').Write("here.txt", "x");
  DataFile file;
  OpenFile(file, "T:\\here.txt", OpenRead);
  ASSERT_TRUE(file.IsOpen);
  // The variable is reused without a close. After the failure its flag must not go on describing
  // the first file.
  OpenFile(file, "T:\\missing.txt", OpenRead);
  EXPECT_EQ(LastIoResult, 2);
  EXPECT_FALSE(file.IsOpen);
}

// Folders of eight letters, count of them, as host folders ('A1234567/...') and as DOS
// folders ('A1234567\\...'); the letters run A to Z and round again.
std::pair<std::string, std::string> EightLetterFolders(int count) {
  std::string host, dos;
  for (int i = 0; i < count; ++i) {
    std::string name = std::string(1, static_cast<char>('A' + i % 26)) + "1234567";
    host += name + "/";
    dos += name + "\\";
  }
  return {host, dos};
}

// Folders named 'a b' (3 characters) whose alias 'AB~1' is longer: a long path that fits
// 255 characters with a short path that does not.
std::pair<std::string, std::string> ShortPathLongerThanLongPath() {
  std::string host, dos = "T:\\";
  // A folder takes four characters in the long path and five in the short one, separator included:
  // 3 + 50 * 4 + 5 = 208 against 3 + 50 * 5 + 5 = 258.
  for (int i = 0; i < 50; ++i) {
    host += "a b/";
    dos += "a b\\";
  }
  return {host, dos + "x.txt"};  // 208 characters; its short path has 258
}

// On a drive with long names the classic services take full paths: the short path may run
// to 255 characters, not DOS's 67 bytes.
TEST_F(DataFileTest, ShortPathMayRunTo255CharactersOnADriveWithLongNames) {
  struct Case {
    const char* name;
    int folders;
    std::string file;
    size_t length;
    uint16_t expected;
  } cases[] = {
      {"66 characters", 6, "ABCDE.TXT", 66, 0},
      {"67 characters", 6, "ABCDEF.TXT", 67, 0},
      {"72 characters", 7, "ABCD.T", 72, 0},
      {"255 characters", 27, "ABCDE.TXT", 255, 0},
  };
  // A path has 3 characters for the drive, 9 for each folder and then the name, so 27 folders and
  // ABCDE.TXT give 3 + 243 + 9 = 255.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [hostFolders, dosFolders] = EightLetterFolders(c.folders);
    FolderOf('T').MakeFolder(hostFolders);
    std::string path = "T:\\" + dosFolders + c.file;
    ASSERT_EQ(path.size(), c.length);
    // The create comes first, so that the read finds the file it made.
    for (OpenMode mode : {OpenCreate, OpenRead}) {
      DataFile file;
      OpenFile(file, ShortText<255>(path), mode);
      EXPECT_EQ(LastIoResult, c.expected) << "mode " << int(mode);
      EXPECT_TRUE(file.IsOpen);
      // These names are already capitals in 8.3 form, so the short path equals the path given.
      EXPECT_EQ(file.Path.View(), path);
      CloseFile(file);
    }
    EXPECT_TRUE(FolderOf('T').Exists(hostFolders + c.file));
  }
  auto [hostFolders, longPath] = ShortPathLongerThanLongPath();
  FolderOf('T').MakeFolder(hostFolders);
  DataFile file;
  OpenFile(file, ShortText<255>(longPath), OpenCreate);
  EXPECT_EQ(LastIoResult, 5) << "a short path past 255 characters has no room";
  EXPECT_FALSE(file.IsOpen);
  EXPECT_TRUE(file.Path.Empty());
  // The long-name step created the file all the same.
  EXPECT_TRUE(FolderOf('T').Exists(hostFolders + "x.txt"));
}

TEST_F(DataFileTest, ClassicPathLongerThanSeventyNineCharactersIsNotCut) {
  // 'U:\' + 8 folders of eight characters: 75 characters before the name.
  std::string folders;
  for (char c = 'A'; c <= 'H'; ++c) {
    folders += std::string(1, c) + "1234567/";
  }
  FolderOf('U').MakeFolder(folders);
  // The decoy: 75 characters and ABCD make 79, so the path of ABCD.MSG cut at 79 would name
  // exactly this file.
  FolderOf('U').Write(folders + "ABCD", "cut");
  std::string dosFolders = "U:\\";
  for (char c = 'A'; c <= 'H'; ++c) {
    dosFolders += std::string(1, c) + "1234567\\";
  }
  struct Case {
    const char* name;
    OpenMode mode;
    uint16_t expected;
  } cases[] = {
      {"ABCD", OpenCreate, 0},      // 79 characters
      {"ABCD.MSG", OpenCreate, 3},  // cut, it would empty 'ABCD'
      {"ABCD.MSG", OpenRead, 3},    // cut, it would read 'ABCD'
      {"ABCD.MSG", OpenUpdate, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
    // Written anew for each row, because the successful create of the first one empties it.
    FolderOf('U').Write(folders + "ABCD", "cut");
    DataFile file;
    OpenFile(file, ShortText<255>(dosFolders + c.name), c.mode);
    EXPECT_EQ(LastIoResult, c.expected);
    EXPECT_EQ(file.IsOpen, c.expected == 0);
    // After a failed open this only reports IoNotOpen, which is why the result was checked before.
    CloseFile(file);
    EXPECT_EQ(FolderOf('U').Read(folders + "ABCD"), c.expected == 0 ? "" : "cut");
    EXPECT_FALSE(FolderOf('U').Exists(folders + "ABCD.MSG"));
  }
}

// A create keeps the handle of its long-name step; when the short path cannot be used the
// handle must not stay taken.
TEST_F(DataFileTest, FailedCreatesLeaveNoHandleTaken) {
  auto [hostFolders, longPath] = ShortPathLongerThanLongPath();
  FolderOf('T').MakeFolder(hostFolders);
  ShortText<255> tooLong(longPath);
  // Twenty failures outnumber the fifteen files opened next, so losing one handle a round would
  // make those opens fail.
  for (int i = 0; i < 20; ++i) {
    DataFile file;
    OpenFile(file, tooLong, OpenCreate);
    ASSERT_EQ(LastIoResult, 5);
  }
  std::vector<DataFile> files(15);
  for (size_t i = 0; i < files.size(); ++i) {
    OpenFile(files[i], ShortText<255>("T:\\Open " + std::to_string(i) + ".txt"), OpenCreate);
    ASSERT_EQ(LastIoResult, 0) << i;
  }
  DataFile oneMore;
  // With fifteen files open the next create has to fail with 4, the DOS code for too many open
  // files. This shows that the loop above really used up what was available.
  OpenFile(oneMore, "T:\\One More.txt", OpenCreate);
  EXPECT_EQ(LastIoResult, 4);
  EXPECT_FALSE(oneMore.IsOpen);
  for (DataFile& file : files) {
    CloseFile(file);
    EXPECT_EQ(LastIoResult, 0);
  }
}

TEST_F(DataFileTest, CreateEmptiesAndUpdateKeepsAnExistingFile) {
  FolderOf('T').Write("Data File.bin", "abcdef");
  DataFile file;
  OpenFile(file, "T:\\Data File.bin", OpenUpdate);
  ASSERT_EQ(LastIoResult, 0);
  // An update starts at the beginning and cuts nothing off, so XY replaces ab and cdef stays.
  WriteFile(file, "XY", 2);
  CloseFile(file);
  EXPECT_EQ(FolderOf('T').Read("Data File.bin"), "XYcdef");

  OpenFile(file, "T:\\Data File.bin", OpenCreate);
  ASSERT_EQ(LastIoResult, 0);
  CloseFile(file);
  EXPECT_EQ(FolderOf('T').Read("Data File.bin"), "");
}

// Ten bytes read in portions of eight give 8, 2 and 0. A short count is no error, and the end of
// the file shows only as a count of 0 while LastIoResult stays 0.
TEST_F(DataFileTest, ReadGivesTheCountAndZeroAtTheEnd) {
  FolderOf('U').Write("DATA.BIN", "0123456789");
  DataFile file;
  OpenFile(file, "U:\\DATA.BIN", OpenRead);
  ASSERT_EQ(LastIoResult, 0);
  char buffer[8];
  EXPECT_EQ(ReadFile(file, buffer, 8), 8);
  EXPECT_EQ(ReadFile(file, buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(ReadFile(file, buffer, 8), 0);
  EXPECT_EQ(LastIoResult, 0);
  CloseFile(file);
}

TEST_F(DataFileTest, OperationsOnAClosedFileGive103) {
  DataFile file;
  char buffer[4] = {};
  EXPECT_EQ(ReadFile(file, buffer, 4), 0);
  EXPECT_EQ(LastIoResult, IoNotOpen);
  // Cleared by hand, or the next check could pass on the value left by the call before it.
  LastIoResult = 0;
  WriteFile(file, buffer, 4);
  EXPECT_EQ(LastIoResult, IoNotOpen);
  LastIoResult = 0;
  CloseFile(file);
  EXPECT_EQ(LastIoResult, IoNotOpen);

  // A file that was opened and closed must behave like one that was never opened, so its second
  // close fails too.
  OpenFile(file, "T:\\once.txt", OpenCreate);
  ASSERT_EQ(LastIoResult, 0);
  CloseFile(file);
  EXPECT_EQ(LastIoResult, 0);
  CloseFile(file);
  EXPECT_EQ(LastIoResult, IoNotOpen);
}

TEST_F(DataFileTest, WriteThatTheDiskCannotTakeGives101) {
  TempFolder small;
  // The drive has room for ten bytes, so of the 100 written below ten reach the file and the write
  // reports the shortage.
  MountOn('V', small, true, 10);
  DataFile file;
  OpenFile(file, "V:\\Full Disk.txt", OpenCreate);
  ASSERT_EQ(LastIoResult, 0);
  std::string data(100, 'z');
  WriteFile(file, data.data(), 100);
  EXPECT_EQ(LastIoResult, IoShortWrite);
  CloseFile(file);
  // The successful close replaces the write's error with 0, so a caller has to look at the result
  // before closing.
  EXPECT_EQ(LastIoResult, 0);
  EXPECT_EQ(small.Read("Full Disk.txt"), std::string(10, 'z'));
}

TEST_F(DataFileTest, FileSizeOfKeepsThePosition) {
  FolderOf('T').Write("Sized File.bin", "0123456789");
  DataFile file;
  OpenFile(file, "T:\\Sized File.bin", OpenRead);
  ASSERT_EQ(LastIoResult, 0);
  char buffer[4];
  ASSERT_EQ(ReadFile(file, buffer, 4), 4);
  EXPECT_EQ(FileSizeOf(file), 10);
  EXPECT_EQ(LastIoResult, 0);
  // The size was asked for at position 4. The next two bytes are still 45, so the position did not
  // move.
  ASSERT_EQ(ReadFile(file, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "45");
  FolderOf('T').Write("Sized File.bin", "0123");  // changed from outside
  // The size is taken from the file at each call and not remembered from the open.
  EXPECT_EQ(FileSizeOf(file), 4);
  CloseFile(file);
  EXPECT_EQ(FileSizeOf(file), -1);
  EXPECT_EQ(LastIoResult, IoNotOpen);
}

TEST_F(DataFileTest, EraseFileOnDrivesWithAndWithoutLongNames) {
  struct Case {
    char drive;
    const char* hostName;
    const char* path;
    uint16_t result;
  };
  // The second row erases KND1.MSG by a name in small letters. In the two failing rows the written
  // file is a bystander that the path does not name.
  const Case cases[] = {
      {'T', "Part One.msg", "T:\\Part One.msg", 0},  {'T', "KND1.MSG", "T:\\knd1.msg", 0},
      {'U', "KND2.MSG", "U:\\KND2.MSG", 0},          {'T', "Other.msg", "T:\\Missing.msg", 2},
      {'U', "KND3.MSG", "U:\\NOWHERE\\KND3.MSG", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FolderOf(c.drive).Write(c.hostName, "x");
    EraseFile(c.path);
    EXPECT_EQ(LastIoResult, c.result);
    // The file is gone exactly when the erase reported 0, so the failing rows also prove that the
    // bystander survived.
    EXPECT_EQ(FolderOf(c.drive).Exists(c.hostName), c.result != 0);
  }
}

// DOS reads a path only up to its zero byte: these paths would reach KEEP.TXT itself; and
// on U: the 8.3 name made for a create would drop the zero byte and create KEEPTXT.BAK.
TEST_F(DataFileTest, PathWithAZeroByteReachesNoFile) {
  using namespace std::string_literals;
  for (char drive : {'T', 'U'}) {
    SCOPED_TRACE(drive);
    FolderOf(drive).Write("KEEP.TXT", "keep");
    // The s suffix again carries the text past the zero byte, so the path really holds .BAK behind
    // it.
    const std::string path = drive + ":\\KEEP.TXT\0.BAK"s;
    for (OpenMode mode : {OpenRead, OpenUpdate, OpenCreate}) {
      SCOPED_TRACE(int(mode));
      DataFile file;
      OpenFile(file, ShortText<255>(path), mode);
      EXPECT_EQ(LastIoResult, 3);
      EXPECT_FALSE(file.IsOpen);
    }
    EraseFile(ShortText<255>(path));
    EXPECT_EQ(LastIoResult, 3);
    // An open for create that stopped at the zero byte would have emptied this file, and the erase
    // would have removed it.
    EXPECT_EQ(FolderOf(drive).Read("KEEP.TXT"), "keep");
    // The single name also rules out a new KEEPTXT.BAK beside it.
    EXPECT_EQ(HostNames(FolderOf(drive).Path()), std::vector<std::string>{"KEEP.TXT"});
  }
}

}  // namespace
}  // namespace kandrel
