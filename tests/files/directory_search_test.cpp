/*
 * Checks directory searches and IsDirectory against real host folders mounted as two kinds of DOS
 * drive: T: with long names and U: with classic 8.3 names. Many tests run the same steps on both
 * and compare the results. A search goes from FindFirstEntry through FindNextEntry until
 * LastDirError is no longer 0, and then to CloseFind; List wraps that sequence and returns copies
 * of what it saw. LastDirError and LastIoResult are program-wide, so a test has to read them
 * before the next call changes them.
 */
#include "files/directory_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/data_file.h"
#include "support/temp_drive.h"

namespace kandrel {
namespace {

using test_support::FileLayerTest;
using test_support::TempFolder;

// Contains the 0x08 bit, with which a root also lists its volume label.
constexpr uint16_t AllAttributes = 0x3F;

// Copied out of the FindState, which the next search step fills anew.
struct Listed {
  std::string Name;
  uint32_t Attributes;
  uint32_t Size;
};

// EndError holds the error that ended the loop, whether the first step failed or the entries ran
// out.
struct Listing {
  std::vector<Listed> Entries;
  uint16_t EndError = 0;
  bool LongSearch = false;
};

Listing List(const std::string& pattern, uint16_t mask = AllAttributes) {
  Listing listing;
  FindState state;
  FindFirstEntry(ShortText<255>(pattern), mask, state);
  // If the first step already fails, the loop is never entered and the listing stays empty.
  while (LastDirError == 0) {
    listing.Entries.push_back({state.Name.ToString(), state.Attributes(), state.Size()});
    FindNextEntry(state);
  }
  // Taken before CloseFind, because closing a long search sets LastDirError anew.
  listing.EndError = LastDirError;
  listing.LongSearch = state.LongSearch;
  CloseFind(state);
  return listing;
}

std::vector<std::string> Names(const Listing& listing) {
  // Keeps the order of the search, so comparing these names also checks the order.
  std::vector<std::string> names;
  for (const Listed& entry : listing.Entries) {
    names.push_back(entry.Name);
  }
  return names;
}

using DirectorySearchTest = FileLayerTest;

// The same two files appear on T: as they were written and on U: in upper case, the long one as
// its alias.
TEST_F(DirectorySearchTest, LongNamesKeepTheirCaseAndClassicSearchShowsAliases) {
  struct Case {
    char drive;
    bool longSearch;
    std::vector<std::string> names;
  } cases[] = {
      {'T', true, {"Long File Name.txt", "b.TXT"}},
      {'U', false, {"LONGFI~1.TXT", "B.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drive);
    FolderOf(c.drive).Write("Long File Name.txt", "12345");
    FolderOf(c.drive).Write("b.TXT", "");
    Listing listing = List(std::string(1, c.drive) + ":\\*.*");
    EXPECT_EQ(listing.LongSearch, c.longSearch);
    EXPECT_EQ(Names(listing), c.names);
    // 18 is the DOS number for "no more files", the normal end of a listing.
    EXPECT_EQ(listing.EndError, 18);
    ASSERT_EQ(listing.Entries.size(), 2u);
    EXPECT_EQ(listing.Entries[0].Size, 5u);
    EXPECT_EQ(listing.Entries[0].Attributes & 0x10, 0u);
  }
}

// Cut to 80 characters before its extension, which survives.
TEST_F(DirectorySearchTest, LongNameIsListedByEightyCharactersEndingInItsExtension) {
  std::string name;
  // The alphabet repeats up to 116 characters, so a cut at the wrong place would show in the
  // comparison. With the extension the name has 120.
  for (int i = 0; name.size() < 116; ++i) {
    name += static_cast<char>('a' + i % 26);
  }
  name += ".txt";
  ASSERT_EQ(name.size(), 120u);
  FolderOf('T').Write(name, "x");
  // 76 characters and the 4 of ".txt" make 80.
  EXPECT_EQ(Names(List("T:\\*.*")), std::vector<std::string>{name.substr(0, 76) + ".txt"});
}

TEST_F(DirectorySearchTest, ClassicSearchFillsOnlyTheLowAttributeByte) {
  FolderOf('U').Write("FILE.TXT", std::string(300, 'f'));
  FolderOf('U').MakeFolder("SUB");
  FindState state;
  // Filled with ones, so that anything left over in this record would show in the exact attributes
  // and size compared below.
  std::memset(state.LongFindData, 0xFF, sizeof state.LongFindData);
  FindFirstEntry("U:\\*.*", AllAttributes, state);
  ASSERT_EQ(LastDirError, 0);
  EXPECT_FALSE(state.LongSearch);
  EXPECT_EQ(state.Name.View(), "FILE.TXT");
  // The record itself holds the name as a length byte and the characters.
  EXPECT_EQ(state.DosSearch[30], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.DosSearch + 31), 8), "FILE.TXT");
  EXPECT_EQ(state.Attributes(), 0x20u);
  EXPECT_EQ(state.Size(), 300u);
  // Filled again, since the second step has to give exact values without help from the first.
  std::memset(state.LongFindData, 0xFF, sizeof state.LongFindData);
  FindNextEntry(state);
  ASSERT_EQ(LastDirError, 0);
  EXPECT_EQ(state.Name.View(), "SUB");
  EXPECT_EQ(state.Attributes(), 0x10u);
  EXPECT_EQ(state.Size(), 0u);
  CloseFind(state);
}

TEST_F(DirectorySearchTest, MaskBitsReadTheSameForBothKindsOfSearch) {
  std::vector<std::vector<uint32_t>> seen;
  for (char drive : {'T', 'U'}) {
    SCOPED_TRACE(drive);
    FolderOf(drive).Write("FILE.TXT", "");
    FolderOf(drive).MakeFolder("SUB");
    Listing listing = List(std::string(1, drive) + ":\\*.*");
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"FILE.TXT", "SUB"}));
    std::vector<uint32_t> bits;
    for (const Listed& entry : listing.Entries) {
      // Keeps only the label and folder bits; the drives may differ in the others without failing
      // the test.
      bits.push_back(entry.Attributes & 0x18);
    }
    seen.push_back(bits);
  }
  // T: ran first, so its bits are checked against fixed values and those of U: against T:.
  EXPECT_EQ(seen[0], (std::vector<uint32_t>{0x00, 0x10}));
  EXPECT_EQ(seen[1], seen[0]);
}

TEST_F(DirectorySearchTest, RealSizeJoinsBothHalvesAndAClassicSearchHasNoHighHalf) {
  // More than 32 bits can hold: the high half is 1 and the low half 2A05F200h, that is 705032704.
  const uint64_t big = 5000000000;  // 12A05F200h
  for (char letter : {'T', 'U'}) {
    FolderOf(letter).Write("GROSS.BIN");
    // Setting the length makes a file of this size without writing its content.
    std::filesystem::resize_file(FolderOf(letter).Host("GROSS.BIN"), big);
  }
  // One state for both searches, so that nothing of the long search stays behind.
  FindState state;
  FindFirstEntry("T:\\GROSS.BIN", AllAttributes, state);
  ASSERT_EQ(LastDirError, 0);
  EXPECT_EQ(state.RealSize(), big);
  // Size gives the low half alone, 705032704.
  EXPECT_EQ(state.Size(), static_cast<uint32_t>(big));
  CloseFind(state);
  FindFirstEntry("U:\\GROSS.BIN", AllAttributes, state);
  ASSERT_EQ(LastDirError, 0);
  // The classic search answers with the largest 32-bit value and not with the low half. A high
  // half left over from the search on T: would make the number bigger.
  EXPECT_EQ(state.RealSize(), 0xFFFFFFFFu);
  CloseFind(state);
}

TEST_F(DirectorySearchTest, SubfolderListsDotAndDotDotFirst) {
  for (char drive : {'T', 'U'}) {
    SCOPED_TRACE(drive);
    FolderOf(drive).MakeFolder("Sub");
    FolderOf(drive).Write("Sub/A.TXT", "");
    Listing listing = List(std::string(1, drive) + ":\\Sub\\*.*");
    // The dot entries belong to subfolders; the root listings in the other tests show none.
    EXPECT_EQ(Names(listing), (std::vector<std::string>{".", "..", "A.TXT"}));
    ASSERT_EQ(listing.Entries.size(), 3u);
    EXPECT_NE(listing.Entries[0].Attributes & 0x10, 0u);
    EXPECT_NE(listing.Entries[1].Attributes & 0x10, 0u);
  }
}

TEST_F(DirectorySearchTest, VolumeLabelComesFirstInARootWhenTheMaskAsksForIt) {
  TempFolder labelledLong;
  TempFolder labelledShort;
  // These drives carry a label, which the fixture's own T: and U: are mounted without.
  MountOn('W', labelledLong, true, -1, "KANDREL");
  MountOn('X', labelledShort, false, -1, "KANDREL");
  labelledLong.Write("A.TXT", "");
  labelledShort.Write("A.TXT", "");
  for (char drive : {'W', 'X'}) {
    SCOPED_TRACE(drive);
    std::string pattern = std::string(1, drive) + ":\\*.*";
    Listing withLabel = List(pattern, AllAttributes);
    ASSERT_EQ(withLabel.Entries.size(), 2u);
    EXPECT_EQ(withLabel.Entries[0].Name, "KANDREL");
    EXPECT_NE(withLabel.Entries[0].Attributes & 0x08, 0u);
    EXPECT_EQ(withLabel.Entries[1].Name, "A.TXT");
    // 0x37 is 0x3F without 0x08, so the label drops out and the file stays.
    EXPECT_EQ(Names(List(pattern, 0x37)), std::vector<std::string>{"A.TXT"});
  }
}

TEST_F(DirectorySearchTest, HostNamesWithoutDosFormReachTheProgramOnlyAsAliases) {
  // A line break and a double quote are allowed in host names but not in DOS names, so the search
  // has to give the alias, known by its tilde.
  FolderOf('T').Write("line\nbreak.txt", "");
  FolderOf('T').Write("say \"hi\".txt", "");
  Listing listing = List("T:\\*.*");
  ASSERT_EQ(listing.Entries.size(), 2u);
  for (const Listed& entry : listing.Entries) {
    SCOPED_TRACE(entry.Name);
    EXPECT_NE(entry.Name.find('~'), std::string::npos);
    // Unsigned, so that characters from 0x80 up do not count as negative and fail the comparison
    // with 0x20.
    for (unsigned char c : entry.Name) {
      EXPECT_GE(c, 0x20);
      EXPECT_NE(c, '"');
    }
  }
}

TEST_F(DirectorySearchTest, FailedFirstStepReportsAndNeedsNoRelease) {
  // Each drive holds a file, so the patterns for xyz fail for want of a match and not because the
  // drive is empty.
  FolderOf('T').Write("a.txt", "");
  FolderOf('U').Write("A.TXT", "");
  struct Case {
    const char* pattern;
    bool anyError;  // no match: the platform's number; a missing folder: 3
  } cases[] = {
      {"T:\\No Folder\\*.*", false},
      {"U:\\NOFOLDER\\*.*", false},
      {"T:\\*.xyz", true},
      {"U:\\*.XYZ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    FindState state;
    FindFirstEntry(c.pattern, AllAttributes, state);
    if (c.anyError) {
      EXPECT_NE(LastDirError, 0);
    } else {
      // 3 is the DOS number for "path not found".
      EXPECT_EQ(LastDirError, 3);
    }
    // Kept for comparison: a release that reached the platform would put its own result into
    // LastDirError.
    uint16_t error = LastDirError;
    CloseFind(state);
    EXPECT_EQ(LastDirError, error) << "CloseFind asked the platform for nothing";
  }
}

TEST_F(DirectorySearchTest, CloseFindReleasesTheLongSearch) {
  FolderOf('T').Write("a.txt", "");
  // Searches that were not released would pile up over the rounds and could make a later first
  // step fail.
  for (int round = 0; round < 300; ++round) {
    FindState state;
    FindFirstEntry("T:\\*.*", AllAttributes, state);
    ASSERT_EQ(LastDirError, 0) << "round " << round;
    // A value the search did not leave there, so the 0 afterwards must come from CloseFind.
    LastDirError = 99;
    CloseFind(state);
    ASSERT_EQ(LastDirError, 0);
  }
}

TEST_F(DirectorySearchTest, CloseFindOfAClassicSearchDoesNothing) {
  FolderOf('U').Write("A.TXT", "");
  FindState state;
  FindFirstEntry("U:\\*.*", AllAttributes, state);
  ASSERT_EQ(LastDirError, 0);
  FindNextEntry(state);
  EXPECT_EQ(LastDirError, 18);
  CloseFind(state);
  // Still the 18 from the end of the listing; after a long search CloseFind would have set 0.
  EXPECT_EQ(LastDirError, 18);
}

TEST_F(DirectorySearchTest, IsDirectoryAnswersForBothKindsOfDrive) {
  // The tail follows the drive letter, so each case runs on both drives. Among them are the root,
  // a folder with and without its closing backslash, and a file, which exists but is no directory.
  struct Case {
    const char* tail;
    bool expected;
  } cases[] = {
      {":\\Sub", true},           {":\\Sub\\", true},          {":\\", true},
      {":\\Sub\\Inner", true},    {":\\Sub\\FILE.TXT", false}, {":\\Nope", false},
      {":\\Nope\\Deeper", false},
  };
  for (char drive : {'T', 'U'}) {
    FolderOf(drive).MakeFolder("Sub/Inner");
    FolderOf(drive).Write("Sub/FILE.TXT", "");
    for (const Case& c : cases) {
      std::string path = std::string(1, drive) + c.tail;
      SCOPED_TRACE(path);
      // Both words start at 99, so the zeros expected for a directory must have been set by the
      // call itself.
      LastIoResult = 99;
      LastDirError = 99;
      bool answer = IsDirectory(ShortText<255>(path));
      EXPECT_EQ(answer, c.expected);
      // For FILE.TXT only the answer is checked, not the error words.
      if (answer) {
        EXPECT_EQ(LastIoResult, 0);
        EXPECT_EQ(LastDirError, 0);
      } else if (std::string(c.tail).find("Nope") != std::string::npos) {
        // A long-name query reports through LastIoResult, a classic one through LastDirError.
        EXPECT_NE(drive == 'T' ? LastIoResult : LastDirError, 0);
      }
    }
  }
  // No drive is mounted as Q:, so even its root is no directory.
  EXPECT_FALSE(IsDirectory("Q:\\"));
  EXPECT_NE(LastDirError, 0);
}

// Cut at its zero byte, each of these would name the folder Sub or list its parent.
TEST_F(DirectorySearchTest, PathWithAZeroByteIsNoDirectoryAndListsNothing) {
  using namespace std::string_literals;
  for (char drive : {'T', 'U'}) {
    SCOPED_TRACE(drive);
    FolderOf(drive).MakeFolder("Sub");
    // The s suffix keeps the whole literal, zero byte included; as a plain C string it would end
    // after "Sub".
    const std::string folder = drive + ":\\Sub\0X"s;
    EXPECT_FALSE(IsDirectory(ShortText<255>(folder)));
    // Here both drives report through LastIoResult, also U:, whose failed queries otherwise show
    // in LastDirError.
    EXPECT_EQ(LastIoResult, 3);
    FindState state;
    FindFirstEntry(ShortText<255>(drive + ":\\\0Sub\\*.*"s), 0x3F, state);
    EXPECT_EQ(LastDirError, 3);
    // The refused search must not leave a name behind in the state.
    EXPECT_TRUE(state.Name.Empty());
    CloseFind(state);
  }
}

// The limit is 80 characters with the extension: 80 + 4 is cut, 76 + 4 just fits. A short name is
// given only where it differs from the listed one, so it is empty for KURZ.TXT and on U:.
TEST_F(DirectorySearchTest, CutLongNameComesWithTheShortNameThatReachesIt) {
  const struct {
    char drive;
    std::string hostName;
    bool cut;
    const char* shortName;
  } cases[] = {
      {'T', "KURZ.TXT", false, ""},  // its own 8.3 name
      {'T', "Brief an Erika.txt", false, "BRIEFA~1.TXT"},
      {'T', std::string(80, 'e') + ".txt", true, "EEEEEE~1.TXT"},
      {'T', std::string(76, 'f') + ".txt", false, "FFFFFF~1.TXT"},
      {'U', "Brief an Erika.txt", false, ""},  // the classic search lists the 8.3 name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostName);
    // A new folder for each case, so that the first entry found is the case's own file and its
    // alias gets the number 1.
    TempFolder folder;
    folder.Write(c.hostName, "x");
    // Takes over the letter from the folder that the fixture mounted there.
    MountOn(c.drive, folder, c.drive == 'T');
    FindState state;
    // 0x27 leaves out the folder bit 0x10 and the label bit 0x08, as only the file matters here.
    FindFirstEntry(ShortText<255>(std::string(1, c.drive) + ":\\*.*"), 0x27, state);
    ASSERT_EQ(LastDirError, 0);
    EXPECT_EQ(state.NameCut(), c.cut);
    EXPECT_EQ(state.ShortName().View(), c.shortName);
    CloseFind(state);
  }
}

}  // namespace
}  // namespace kandrel
