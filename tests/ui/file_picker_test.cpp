#include "ui/file_picker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "message/chosen_file.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "screen/dialog_colors.h"
#include "screen/window_stack.h"
#include "support/program_folder.h"
#include "support/recording_host_files.h"
#include "support/screen_reader.h"
#include "support/temp_folder.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;
namespace drives = platform::drives;
using test_support::Picture;
using test_support::TempFolder;

// Key words of typed characters (scan code and character).
constexpr uint16_t KeyLowerA = 0x1E61;
constexpr uint16_t KeyLowerM = 0x326D;
constexpr uint16_t KeyUpperM = 0x324D;
constexpr uint16_t KeyUpperZ = 0x2C5A;
constexpr uint16_t KeyLowerZ = 0x2C7A;
constexpr uint16_t KeyZero = 0x0B30;
// An Alt key has a zero character byte, so the letter can be told only from the scan code in the
// high byte.
constexpr uint16_t KeyAltD = 0x2000;
constexpr uint16_t KeyAltQ = 0x1000;
constexpr uint16_t KeyAltT = 0x1400;

constexpr unsigned char SingleVertical = 0xB3;

/// The 78 characters of a list row.
std::string ListRow(const Picture& picture, int row) {
  // Columns 0 and 79 belong to the frame, so index 0 of a list row is screen column 1.
  return picture.Row(row).substr(1, 78);
}

/// The screen row of the highlighted entry, or -1 when no row is highlighted.
int HighlightedRow(const Picture& picture) {
  // Entries occupy screen rows 2 to 22, 21 in all. The high byte of a cell is its colour, and one
  // column is enough to test because the highlight spans the row.
  for (int row = 2; row <= 22; ++row) {
    if (picture.Cell(1, row) >> 8 == ColInput) {
      return row;
    }
  }
  return -1;
}

// Cuts blanks only, unlike PictureRow, which drops zero cells as well.
std::string TrimRight(std::string text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

/// "[name]" for a directory row, the name for a file row, "" for an unwritten row.
std::string NameInRow(const std::string& listRow) {
  if (TrimRight(listRow).empty()) {
    return "";
  }
  // A folder row is blank from index 1 to 14 and has its bracket at 15. A file row has the last
  // digit of its size at index 13, its attribute letters from 15 and its name from 20, so it
  // cannot pass this test.
  if (listRow[15] == '[' && listRow.substr(1, 14) == std::string(14, ' ')) {
    return TrimRight(listRow.substr(15));
  }
  return TrimRight(listRow.substr(20));
}

/// Files F01.TXT, F02.TXT, ... in the root of a folder.
void WriteNumberedFiles(const TempFolder& folder, int count) {
  // Two digits make text order equal number order for counts up to 99, so F07.TXT is the seventh
  // entry and NumberInRow can read a position back from a name.
  for (int k = 1; k <= count; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.TXT", k);
    folder.Write(name, "x");
  }
}

class FilePickerTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::ResetEverything(); }
  void TearDown() override {
    platform::host::ResetHostFiles();
    test_support::ResetEverything();
  }

  static void Mount(char letter, const TempFolder& folder, bool longNames = true,
                    std::string label = "", char sharedWith = 0) {
    drives::DriveProperties properties;
    properties.HostFolder = folder.Path();
    properties.LongNames = longNames;
    properties.VolumeLabel = std::move(label);
    // The partner letter when two letters stand for one drive, as A and B do in the ResolveDrive
    // test; 0 means no partner.
    properties.SharedWith = sharedWith;
    drives::MountDrive(letter, properties);
  }

  /// A fresh machine whose keys come from the script.
  void ScriptMachine(std::vector<uint16_t> keys) {
    // Emptied for each run, so that indexes into the pictures count from the first wait of this
    // script.
    pictures.clear();
    pc::ResetMachine(std::make_unique<test_support::PictureHost>(
        std::deque<uint16_t>(keys.begin(), keys.end()), &pictures));
  }

  /// Runs the picker from a directory with a key script; the script must lead out.
  void Pick(std::string_view sourceDir, std::vector<uint16_t> keys) {
    ScriptMachine(std::move(keys));
    // SourceDir is input and output at once: the directory to start in, and after PickFile the
    // path of the chosen file, or empty after Escape.
    SourceDir = sourceDir;
    PickFile();
  }

  /// Runs the picker in the root of a drive T: that holds only the numbered files, with the
  /// keys and then Escape.
  void PickAmongNumberedFiles(int count, std::vector<uint16_t> keys) {
    // The folder is deleted when this method returns, so a caller can examine the pictures
    // afterwards but not the files on T:.
    TempFolder folder;
    WriteNumberedFiles(folder, count);
    Mount('T', folder);
    keys.push_back(KeyEscape);
    Pick("T:\\", std::move(keys));
  }

  /// The screen when the picker waited for its last key.
  const Picture& LastPicture() const { return pictures.back(); }

  // Reads the visible rows only and stops at the first blank one: a longer list yields just the
  // part in view, with folders in brackets.
  static std::vector<std::string> ListedNames(const Picture& picture) {
    std::vector<std::string> names;
    for (int row = 2; row <= 22; ++row) {
      std::string name = NameInRow(ListRow(picture, row));
      if (name.empty()) {
        break;
      }
      names.push_back(name);
    }
    return names;
  }

  // A missing highlight gives "(none)", to tell it from the empty name that NameInRow gives for an
  // unwritten row.
  static std::string HighlightedName(const Picture& picture) {
    int row = HighlightedRow(picture);
    return row < 0 ? "(none)" : NameInRow(ListRow(picture, row));
  }

  std::vector<Picture> pictures;
};

/// Position of a numbered file shown in a list row ("F07.TXT" is 7).
int NumberInRow(const Picture& picture, int row) {
  // A name that is not seven characters long gives -1, so a blank row fails the caller's
  // comparison and does not make stoi throw.
  std::string name = NameInRow(ListRow(picture, row));
  return name.size() == 7 ? std::stoi(name.substr(1, 2)) : -1;
}

// The folders lie below DIR because a root shows no "..", and the place of ".." among the folders
// is part of the order: "-dir" comes before it, "alt" after it. Host names are UTF-8 and the
// screen is code page 437, so the bytes C3 A4 go in and 84 is read back.
TEST_F(FilePickerTest, FilesComeFirstThenFoldersEachSortedWithoutCase) {
  const struct {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::string> listed;
  } cases[] = {
      {{"B.TXT", "a.txt"}, {"SUB"}, {"a.txt", "B.TXT", "[..]", "[SUB]"}},
      // Digits before letters, "!" and "-" before ".", code page 437 letters after Z.
      {{"zeta", "\xC3\xA4rger", "Alpha", "9", "10", "-x", "!a"},
       {"alt", "-dir", "Sub"},
       {"!a", "-x", "10", "9", "Alpha", "zeta", "\x84rger", "[-dir]", "[..]", "[alt]", "[Sub]"}},
      // A name that begins another comes first.
      {{"ab", "a", "abc"}, {}, {"a", "ab", "abc", "[..]"}},
      // Names equal but for case come as the quicksort leaves them, not in listing order.
      {{"A.TXT", "a.txt"}, {"SUB", "sub"}, {"a.txt", "A.TXT", "[..]", "[sub]", "[SUB]"}},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    for (const std::string& name : c.files) {
      folder.Write("DIR/" + name, "x");
    }
    for (const std::string& name : c.folders) {
      folder.MakeFolder("DIR/" + name);
    }
    Mount('T', folder);
    SCOPED_TRACE(c.listed.front());
    Pick("T:\\DIR\\", {KeyEscape});
    EXPECT_EQ(ListedNames(LastPicture()), c.listed);
  }
}

TEST_F(FilePickerTest, LayoutHasTitleHeadingHintAndTheHighlightedFirstEntry) {
  TempFolder folder;
  folder.Write("Post/brief.txt", "x");
  folder.Write("Post/zweit.txt", "x");
  Mount('T', folder);
  Pick("T:\\Post\\", {KeyEscape});
  const Picture& picture = LastPicture();
  // The title begins in column 5, after the corner and four line characters; other tests read it
  // with substr(5) for that reason.
  EXPECT_EQ(picture.Row(0).substr(0, 28), "\xDA\xC4\xC4\xC4\xC4 Verzeichnis T:\\Post\\ \xC4");
  EXPECT_EQ(picture.Cell(5, 0) >> 8, ColFrame);
  // The literal is split because a hex escape takes in every hex digit that follows, and the next
  // letter, "e", is one.
  std::string heading =
      " Gr\x94\xE1"
      "e         Attr Name";
  EXPECT_EQ(ListRow(picture, 1), heading + std::string(78 - heading.size(), ' '));
  EXPECT_EQ(picture.Cell(1, 1) >> 8, ColHotkey);
  EXPECT_EQ(picture.Cell(78, 1) >> 8, ColHotkey);
  EXPECT_EQ(picture.Row(23).substr(2, 51), "ALT+[Laufwerksbuchstabe] zum Wechseln des Laufwerks");
  EXPECT_EQ(picture.Cell(2, 23) >> 8, ColHotkey);
  EXPECT_EQ(picture.Row(24)[0], '\xC0');
  // Two files and then ".." take rows 2 to 4, which makes row 5 the first one without an entry.
  EXPECT_EQ(HighlightedRow(picture), 2);
  // Both the highlight and the plain text colour have to cover the full width of their row, not
  // just the characters of the entry.
  for (int column = 1; column <= 78; ++column) {
    EXPECT_EQ(picture.Cell(column, 2) >> 8, ColInput) << column;
    EXPECT_EQ(picture.Cell(column, 3) >> 8, ColText) << column;
  }
  // Rows below the last entry keep the box's fill.
  EXPECT_EQ(ListRow(picture, 5), std::string(78, ' '));
  EXPECT_EQ(picture.Cell(1, 5) >> 8, ColFrame);
  EXPECT_EQ(picture.CursorColumn, 1);
  EXPECT_EQ(picture.CursorRow, 2);
}

TEST_F(FilePickerTest, RowsShowSizeAttributeLettersAndName) {
  TempFolder folder;
  folder.Write("plain.txt", std::string(1234, 'x'));
  folder.Write(".versteckt", "");
  folder.Write("fest.txt", "abc");
  // Taking write permission away on the host is what makes the listing show R; the H of
  // ".versteckt" comes with its leading dot.
  ASSERT_EQ(chmod(folder.Host("fest.txt").c_str(), 0444), 0);
  folder.MakeFolder("Ordner");
  // The drive gets a label so that the count of four entries below can show that the label is left
  // out of a root.
  Mount('T', folder, true, "DATEN");
  Pick("T:\\", {KeyEscape});
  const Picture& picture = LastPicture();
  // Pads an expected text to the full row, so trailing blanks are compared too. The text must not
  // exceed 78 characters, or the unsigned subtraction wraps.
  auto row = [](std::string text) { return text + std::string(78 - text.size(), ' '); };
  EXPECT_EQ(ListRow(picture, 2), row("             0 .H.A .versteckt"));
  EXPECT_EQ(ListRow(picture, 3), row("             3 R..A fest.txt"));
  EXPECT_EQ(ListRow(picture, 4), row("         1.234 ...A plain.txt"));
  EXPECT_EQ(ListRow(picture, 5), row("               [Ordner]"));
  // A root lists neither its volume label nor "..".
  EXPECT_EQ(ListedNames(picture).size(), 4u);
}

// A big folder is listed by names and kinds; only the rows shown are asked of the host for
// their sizes and read-only bits, and they show them as a full listing would.
TEST_F(FilePickerTest, ABigFolderAsksTheHostOnlyAboutTheRowsShown) {
  constexpr int files = 2000;
  TempFolder folder;
  for (int k = 1; k <= files; ++k) {
    folder.Write("F" + std::to_string(1000 + k) + ".TXT", std::string(k, 'x'));
  }
  ASSERT_EQ(chmod(folder.Host("F" + std::to_string(1000 + files) + ".TXT").c_str(), 0444), 0);
  auto recording = std::make_unique<test_support::RecordingHostFiles>(
      std::make_shared<std::vector<test_support::HostOperation>>());
  std::set<std::string> asked;
  int askedTimes = 0;
  recording->OnStatus = [&](const std::string& path) {
    if (path.starts_with(folder.Path() + "/")) {
      asked.insert(path);
      ++askedTimes;
    }
  };
  platform::host::UseHostFiles(std::move(recording));
  Mount('T', folder);
  Pick("T:\\", {KeyEnd, KeyEscape});
  platform::host::ResetHostFiles();
  auto row = [](int k, const char* letters) {
    std::string size = FormatSize(k).ToString();
    std::string text = " " + size + " " + letters + " F" + std::to_string(1000 + k) + ".TXT";
    return text + std::string(78 - text.size(), ' ');
  };
  for (int shown = 0; shown < 21; ++shown) {
    SCOPED_TRACE(shown);
    EXPECT_EQ(ListRow(pictures.front(), 2 + shown).substr(1), row(1 + shown, "...A").substr(1));
    int last = files - 20 + shown;
    EXPECT_EQ(ListRow(LastPicture(), 2 + shown).substr(1),
              row(last, last == files ? "R..A" : "...A").substr(1));
  }
  EXPECT_LE(asked.size(), 2u * 21u + 2u);
  EXPECT_LE(askedTimes, 4 * 21);
}

// Calls PickerRow directly with a hand-made entry. The letters stand in the order R, H, S, A for
// the bits 01h, 02h, 04h and 20h, with a dot for a clear bit: 27h sets all four, 06h only H and S.
TEST_F(FilePickerTest, AttributeLettersStandForTheirBits) {
  const struct {
    uint8_t attributes;
    std::string_view letters;
  } cases[] = {
      {0x00, "...."}, {0x20, "...A"}, {0x01, "R..."}, {0x02, ".H.."},
      {0x04, "..S."}, {0x27, "RHSA"}, {0x06, ".HS."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    PickerEntry entry;
    entry.Name = "x";
    entry.Attributes = c.attributes;
    ShortText<78> row = PickerRow(entry, ' ');
    EXPECT_EQ(row.Size(), 78);
    // Offset 15 follows one mark character, thirteen for the size and a blank.
    EXPECT_EQ(row.Sub(15, 4), c.letters);
  }
}

TEST_F(FilePickerTest, FormatSizeFillsThirteenCharactersWithThousandsDots) {
  const struct {
    int64_t size;
    std::string_view field;
  } cases[] = {
      {0, "            0"},
      {999, "          999"},
      {1000, "        1.000"},
      {1234, "        1.234"},
      {999999, "      999.999"},
      {1000000, "    1.000.000"},
      {1234567, "    1.234.567"},
      {2147483647, "2.147.483.647"},
      {4294967296, "4.294.967.296"},
      {9999999999, "9.999.999.999"},
      {10000000000, "  10000000000"},
      {9999999999999, "9999999999999"},
      {10000000000000, "     10000 GB"},
      {INT64_MAX, "9223372036 GB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(FormatSize(c.size).View(), c.field);
  }
}

// Page keys move the cursor by 20 entries, held between 1 and the count, and the window of 21 rows
// scrolls only as far as the cursor needs. From entry 1 Page Down gives 21 with the top still at
// 1; a second one would give 41, stops at 30, and sets the top to 30 - 21 + 1 = 10.
TEST_F(FilePickerTest, MovementKeysAndScrolling) {
  const struct {
    int entries;
    std::vector<uint16_t> keys;
    int cursor, top;
  } cases[] = {
      {30, {KeyEnd}, 30, 10},
      {30, {KeyEnd, KeyPageUp}, 10, 10},
      {30, {KeyEnd, KeyPageUp, KeyUp}, 9, 9},
      {12, {KeyPageDown}, 12, 1},
      {30, std::vector<uint16_t>(14, KeyDown), 15, 1},
      {30,
       [] {
         // Fourteen steps lead to entry 15, from where Page Up would pass the start and stops at
         // 1.
         std::vector<uint16_t> keys(14, KeyDown);
         keys.push_back(KeyPageUp);
         return keys;
       }(),
       1, 1},
      {30,
       [] {
         // Twenty-four steps lead to entry 25 and scroll the top to 25 - 21 + 1 = 5. Page Up then
         // goes back 20 to entry 5, which is still in view, so the top stays.
         std::vector<uint16_t> keys(24, KeyDown);
         keys.push_back(KeyPageUp);
         return keys;
       }(),
       5, 5},
      {30, {KeyPageDown}, 21, 1},
      {30, {KeyPageDown, KeyDown}, 22, 2},
      {30, {KeyPageDown, KeyPageDown}, 30, 10},
      {30, {KeyEnd, KeyHome}, 1, 1},
      {30, {KeyUp, KeyPageUp}, 1, 1},
      {30, {KeyEnd, KeyDown}, 30, 10},
      {3, {KeyDown, KeyDown, KeyDown}, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.entries << " entries, " << c.keys.size() << " keys, to " << c.cursor);
    PickAmongNumberedFiles(c.entries, c.keys);
    const Picture& picture = LastPicture();
    // The root has no "..", so the number in a file's name is its place in the list and row 2
    // gives the top entry directly.
    EXPECT_EQ(NumberInRow(picture, 2), c.top);
    int row = HighlightedRow(picture);
    // Ends the test when nothing is highlighted, since a row of -1 would index the cells out of
    // range below.
    ASSERT_GE(row, 2);
    EXPECT_EQ(NumberInRow(picture, row), c.cursor);
    EXPECT_EQ(picture.CursorRow, row);
    EXPECT_EQ(picture.CursorColumn, 1);
  }
}

// The first column of the top and bottom list rows carries an up or down mark when entries are
// hidden that way. 21 entries just fill the rows and show neither; 22 leave one below. Page Down
// and Down bring entries 2 to 22 of 30 into view, so both marks show.
TEST_F(FilePickerTest, MarksShowWhenEntriesLieAboveOrBelow) {
  const struct {
    int entries;
    std::vector<uint16_t> keys;
    unsigned char top, bottom;  // first character of rows 2 and 22
  } cases[] = {
      {30, {}, ' ', 0x1F},      {30, {KeyEnd}, 0x1E, ' '}, {30, {KeyPageDown, KeyDown}, 0x1E, 0x1F},
      {21, {KeyEnd}, ' ', ' '}, {22, {}, ' ', 0x1F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries, " << c.keys.size() << " keys");
    PickAmongNumberedFiles(c.entries, c.keys);
    EXPECT_EQ(static_cast<unsigned char>(ListRow(LastPicture(), 2)[0]), c.top);
    EXPECT_EQ(static_cast<unsigned char>(ListRow(LastPicture(), 22)[0]), c.bottom);
  }
}

// The jump goes to the first file whose initial is the typed character or a later one, without
// regard to case: M lands on N.TXT, 0 on A.TXT. Beyond the last file it takes the last file, so Z
// lands on X.TXT and passes over the folder ZZZ. With no files the cursor goes to the first entry.
TEST_F(FilePickerTest, TypedCharacterJumpsToTheFirstFileFromThere) {
  const struct {
    bool withFiles;
    uint16_t key;
    std::string_view lands;
  } cases[] = {
      {true, KeyLowerM, "N.TXT"},  {true, KeyUpperM, "N.TXT"}, {true, KeyUpperZ, "X.TXT"},
      {true, KeyLowerZ, "X.TXT"},  {true, KeyLowerA, "A.TXT"}, {true, KeyZero, "A.TXT"},
      {false, KeyUpperZ, "[ALT]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lands);
    TempFolder folder;
    if (c.withFiles) {
      for (const char* name : {"A.TXT", "B.TXT", "N.TXT", "X.TXT"}) {
        folder.Write(name, "x");
      }
    }
    folder.MakeFolder("ALT");
    folder.MakeFolder("ZZZ");
    Mount('T', folder);
    // End first, so that the jump is seen to start again at the top.
    Pick("T:\\", {KeyEnd, c.key, KeyEscape});
    EXPECT_EQ(HighlightedName(LastPicture()), c.lands);
  }
}

TEST_F(FilePickerTest, JumpScrollsTheListSoThatTheCursorStaysInView) {
  // 0.TXT to 3.TXT, then A.TXT to Z.TXT: 30 files.
  const uint16_t KeyOne = 0x0231;
  const uint16_t KeyUpperW = 0x1157;
  // The window moves just far enough. From the top, W is entry 27, so the first row becomes 27 -
  // 21 + 1 = 7, which is C.TXT. After End the window begins at entry 10, and a jump up to entry 2
  // puts 1.TXT itself in the first row.
  const struct {
    std::vector<uint16_t> keys;
    std::string_view lands, onTop;
  } cases[] = {
      {{KeyUpperW}, "W.TXT", "C.TXT"},
      {{KeyUpperZ}, "Z.TXT", "F.TXT"},
      {{KeyEnd, KeyOne}, "1.TXT", "1.TXT"},
      {{KeyEnd, KeyZero}, "0.TXT", "0.TXT"},
  };
  TempFolder folder;
  for (char first : std::string_view("0123ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
    folder.Write(std::string(1, first) + ".TXT", "x");
  }
  Mount('T', folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lands);
    std::vector<uint16_t> keys = c.keys;
    keys.push_back(KeyEscape);
    Pick("T:\\", keys);
    const Picture& picture = LastPicture();
    EXPECT_EQ(HighlightedName(picture), c.lands);
    EXPECT_EQ(NameInRow(ListRow(picture, 2)), c.onTop);
    EXPECT_EQ(picture.CursorRow, HighlightedRow(picture));
  }
}

TEST_F(FilePickerTest, EnterOnFoldersGoesDownAndUpWithTheCursorOnTheFirstEntry) {
  TempFolder folder;
  folder.Write("A/x.txt", "x");
  folder.Write("A/y.txt", "x");
  folder.MakeFolder("A/B");
  Mount('T', folder);
  // In T:\A\B\ only ".." is listed; in T:\A\ the list is x.txt, y.txt, .., B.
  Pick("T:\\A\\B\\", {KeyEnter, KeyEnd, KeyEnter, KeyEscape});
  // The four pictures show B, then A after Enter on "..", A with the cursor moved to B by End, and
  // B again.
  ASSERT_EQ(pictures.size(), 4u);
  EXPECT_EQ(ListedNames(pictures[0]), std::vector<std::string>{"[..]"});
  EXPECT_EQ(pictures[1].Row(0).substr(5, 19), " Verzeichnis T:\\A\\ ");
  // Going up puts the cursor on the first entry and not on the folder just left, which would be B.
  EXPECT_EQ(HighlightedName(pictures[1]), "x.txt");
  EXPECT_EQ(pictures[3].Row(0).substr(5, 21), " Verzeichnis T:\\A\\B\\ ");
  EXPECT_EQ(HighlightedName(pictures[3]), "[..]");
  EXPECT_TRUE(SourceDir.Empty());
}

TEST_F(FilePickerTest, AltWithADriveLetterGoesToThatDrivesRoot) {
  TempFolder here;
  TempFolder other;
  here.Write("DIR/hier.txt", "x");
  other.Write("dort.txt", "x");
  Mount('T', here);
  Mount('D', other);
  // Down comes first to move the cursor off the first entry; otherwise a reset of the cursor by
  // Alt+Q could not be seen.
  Pick("T:\\DIR\\", {KeyDown, KeyAltQ, KeyAltD, KeyEscape});
  ASSERT_EQ(pictures.size(), 4u);
  // No drive Q: nothing changes, not even the cursor.
  EXPECT_EQ(pictures[2].Cells, pictures[1].Cells);
  EXPECT_EQ(pictures[3].Row(0).substr(5, 17), " Verzeichnis D:\\ ");
  EXPECT_EQ(ListedNames(pictures[3]), std::vector<std::string>{"dort.txt"});
  EXPECT_EQ(HighlightedName(pictures[3]), "dort.txt");
}

// The letter is passed by reference and rewritten: 0 where there is no such drive, and A for both
// A and B, which share one drive here. C is found without a Mount of its own.
TEST_F(FilePickerTest, ResolveDriveAnswersWithTheLetterTheDriveWasUsedBy) {
  TempFolder floppy;
  TempFolder disk;
  Mount('A', floppy, false, "", 'B');
  Mount('B', floppy, false, "", 'A');
  Mount('D', disk);
  const struct {
    char given, resolved;
  } cases[] = {{'Q', 0}, {'D', 'D'}, {'C', 'C'}, {'A', 'A'}, {'B', 'A'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    char letter = c.given;
    ResolveDrive(letter);
    EXPECT_EQ(letter, c.resolved);
  }
  SourceDir = "D:\\";
  EXPECT_FALSE(DriveFromAltKey(KeyAltQ));
  EXPECT_FALSE(DriveFromAltKey(KeyEnter));
  EXPECT_EQ(SourceDir.View(), "D:\\");
  EXPECT_TRUE(DriveFromAltKey(0x3000));  // Alt+B
  EXPECT_EQ(SourceDir.View(), "A:\\");
}

// FileNameCase 0 keeps the name, 1 raises it and 2 lowers it, but only in SourceFileName; the path
// in SourceDir keeps the listed spelling. Only the letters A to Z change case: the bytes 84h and
// 9Ah come through both settings as they are.
TEST_F(FilePickerTest, ChosenFileGivesPathNameCasedByTheSettingAndSize) {
  const struct {
    uint8_t fileNameCase;
    std::string hostName;
    std::string_view path, name;
  } cases[] = {
      {0, "Brief.TXT", "T:\\Post\\Brief.TXT", "Brief.TXT"},
      {1, "Brief.TXT", "T:\\Post\\Brief.TXT", "BRIEF.TXT"},
      {2, "Brief.TXT", "T:\\Post\\Brief.TXT", "brief.txt"},
      {1, "B\xC3\xA4r Kr\xC3\x9Cmel.txt", "T:\\Post\\B\x84r Kr\x9Amel.txt", "B\x84R KR\x9AMEL.TXT"},
      {2, "B\xC3\xA4r Kr\xC3\x9Cmel.txt", "T:\\Post\\B\x84r Kr\x9Amel.txt", "b\x84r kr\x9Amel.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.Write("Post/" + c.hostName, std::string(4321, 'x'));
    folder.Write("Post/Anderes.txt", "x");
    Mount('T', folder);
    FileNameCase = c.fileNameCase;
    // Anderes.txt sorts first, so Down is needed to reach the file under test, and a picker that
    // handed on the first entry would fail.
    Pick("T:\\Post\\", {KeyDown, KeyEnter});
    EXPECT_EQ(SourceDir.View(), c.path);
    EXPECT_EQ(SourceFileName.View(), c.name);
    EXPECT_EQ(SourceFileSize, 4321);
    EXPECT_EQ(SourceFileRealSize, 4321);
  }
}

TEST_F(FilePickerTest, EscapeLeavesSourceDirEmptyAndRestoresTheScreen) {
  TempFolder folder;
  folder.Write("a.txt", "x");
  Mount('T', folder);
  // Pick is not used here because text has to be written and the cells saved between the reset of
  // the machine and the start of the picker.
  ScriptMachine({KeyDown, KeyEscape});
  pc::ConsoleWrite("vorher\r\n");
  std::vector<uint16_t> before = test_support::ScreenCells();
  SourceDir = "T:\\";
  PickFile();
  EXPECT_TRUE(SourceDir.Empty());
  EXPECT_TRUE(SourceFileName.Empty());
  EXPECT_EQ(test_support::ScreenCells(), before);
  EXPECT_EQ(CurrentWindow, &ScreenWindow);
}

// The root of an empty folder has not even "..", so there is no entry to highlight, move to or
// enter. Alt+Q belongs to the ignored keys because no drive Q is mounted.
TEST_F(FilePickerTest, EmptyListIgnoresMovementAndEnterUntilEscapeOrADriveChange) {
  TempFolder empty;
  TempFolder other;
  other.Write("da.txt", "x");
  Mount('E', empty);
  Mount('T', other);
  const std::vector<uint16_t> ignored = {KeyDown,   KeyEnd,   KeyPageDown, KeyUp,  KeyHome,
                                         KeyPageUp, KeyEnter, KeyLowerA,   KeyAltQ};
  std::vector<uint16_t> keys = ignored;
  keys.push_back(KeyEscape);
  Pick("E:\\", keys);
  EXPECT_TRUE(SourceDir.Empty());
  // One picture for each key shows that the picker waited again after each ignored one; the first
  // picture is the reference for the comparisons below.
  ASSERT_EQ(pictures.size(), keys.size());
  EXPECT_EQ(HighlightedRow(pictures[0]), -1);
  EXPECT_EQ(ListRow(pictures[0], 2), std::string(78, ' '));
  for (size_t k = 1; k < pictures.size(); ++k) {
    EXPECT_EQ(pictures[k].Cells, pictures[0].Cells) << "after key " << k;
  }
  // The same keys come before Alt+T in a second run, to show that they leave nothing behind: T:
  // opens with da.txt highlighted and Enter takes it.
  keys = ignored;
  keys.push_back(KeyAltT);
  keys.push_back(KeyEnter);
  Pick("E:\\", keys);
  EXPECT_EQ(SourceDir.View(), "T:\\da.txt");
}

TEST_F(FilePickerTest, LongRowsAreCutAtTheFrame) {
  const std::string longFile(70, 'f');
  const std::string longFolder(70, 'd');
  const std::string overlong = std::string(100, 'g');
  TempFolder folder;
  folder.Write(longFile, "x");
  folder.Write(overlong, "x");
  folder.MakeFolder(longFolder);
  Mount('T', folder);
  Pick("T:\\", {KeyEscape});
  const Picture& picture = LastPicture();
  // A file name starts at offset 20 of 78, which leaves 58 characters. A folder starts at 15, so
  // its opening bracket and 62 letters fit, and the closing bracket is cut.
  EXPECT_EQ(ListRow(picture, 2).substr(20), std::string(58, 'f'));
  EXPECT_EQ(ListRow(picture, 3).substr(20), std::string(58, 'g'));
  EXPECT_EQ(ListRow(picture, 4).substr(15), "[" + std::string(62, 'd'));
  // Text drawn past column 78 would overwrite the right border, so its character and its colour
  // are checked in the rows between the corners.
  for (int row = 1; row <= 23; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(picture.Cell(79, row) & 0xFF, SingleVertical);
    EXPECT_EQ(picture.Cell(79, row) >> 8, ColFrame);
  }
  // The name cut to 80 characters names no file: the path takes the 8.3 name instead, and
  // the name handed on for the headers is the cut one, as listed.
  Pick("T:\\", {KeyDown, KeyEnter});
  EXPECT_EQ(SourceDir.View(), "T:\\GGGGGG~1");
  EXPECT_EQ(SourceFileName.View(), std::string(80, 'g'));
}

// Names too long for their row keep their extension in sight.
TEST_F(FilePickerTest, LongNamesInRowsKeepTheirExtension) {
  TempFolder folder;
  folder.Write(std::string(70, 'f') + ".pdf", "x");
  folder.MakeFolder(std::string(70, 'd') + ".alt");
  Mount('T', folder);
  Pick("T:\\", {KeyEscape});
  const Picture& picture = LastPicture();
  EXPECT_EQ(ListRow(picture, 2).substr(20), std::string(54, 'f') + ".pdf");
  EXPECT_EQ(ListRow(picture, 3).substr(15), "[" + std::string(58, 'd') + ".alt");
}

TEST_F(FilePickerTest, FoldersWhoseNamesAreCutAreEnteredByTheirShortNames) {
  // Alike in their first 80 characters, so both rows show the same name.
  TempFolder folder;
  folder.Write(std::string(100, 'h') + "/lang.txt", "x");
  folder.Write(std::string(90, 'h') + "/kurz.txt", "x");
  Mount('T', folder);
  std::set<std::string> seen;
  // Home and End choose the two rows in turn. They look the same, so the file found inside tells
  // which folder was entered, and the set proves that both were reached.
  for (uint16_t key : {KeyHome, KeyEnd}) {
    Pick("T:\\", {key, KeyEnter, KeyEscape});
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(ListedNames(pictures[1]), ListedNames(pictures[0]));
    std::vector<std::string> inside = ListedNames(LastPicture());
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[1], "[..]");
    seen.insert(inside[0]);
    // The folder of 90 letters, with kurz.txt in it, has the alias ending in ~1, and the one of
    // 100 letters has ~2; the title has to agree with the content.
    EXPECT_EQ(
        LastPicture().Row(0).substr(5, 26),
        " Verzeichnis T:\\HHHHHH~" + std::string(inside[0] == "kurz.txt" ? "1" : "2") + "\\ ");
  }
  EXPECT_EQ(seen, (std::set<std::string>{"lang.txt", "kurz.txt"}));
}

// SourceFileRealSize takes the size as the search reported it, while SourceFileSize is held at
// 2147483647, the largest signed 32-bit value: 3000000000 is handed on as 3000000000 and
// 2147483647.
TEST_F(FilePickerTest, SizesPastThirtyTwoBitsAreListedAndHandedOnWhole) {
  const struct {
    bool longNames;
    uint64_t size;
    std::string_view field;
    int64_t realSize;
    int32_t size32;
  } cases[] = {
      {true, 5000000000, "5.000.000.000", 5000000000, 2147483647},
      {true, 3000000000, "3.000.000.000", 3000000000, 2147483647},
      {true, 2147483647, "2.147.483.647", 2147483647, 2147483647},
      // The classic search can only say FFFFFFFFh for a size past 32 bits.
      {false, 5000000000, "4.294.967.295", 4294967295, 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    TempFolder folder;
    folder.Write("GROSS.BIN");
    // Sets the length without writing the content, so a file of five gigabytes needs no data of
    // that size.
    std::filesystem::resize_file(folder.Host("GROSS.BIN"), c.size);
    Mount('T', folder, c.longNames);
    Pick("T:\\", {KeyEnter});
    EXPECT_EQ(ListRow(LastPicture(), 2).substr(1, 13), c.field);
    EXPECT_EQ(SourceDir.View(), "T:\\GROSS.BIN");
    EXPECT_EQ(SourceFileRealSize, c.realSize);
    EXPECT_EQ(SourceFileSize, c.size32);
  }
}

// However many files a folder holds, its folders follow them, ".." among them: the user
// can always leave it.
TEST_F(FilePickerTest, EveryEntryIsListedFilesBeforeFolders) {
  for (int files : {498, 500, 600, 2000}) {
    SCOPED_TRACE(files);
    TempFolder folder;
    for (int k = 1; k <= files; ++k) {
      folder.Write("DIR/F" + std::to_string(k + 1000) + ".TXT", "");
    }
    folder.MakeFolder("DIR/SUB");
    folder.MakeFolder("DIR/ALT");
    Mount('T', folder);
    Pick("T:\\DIR\\", {KeyEnd, KeyEscape});
    std::vector<std::string> names = ListedNames(LastPicture());
    ASSERT_EQ(names.size(), 21u);
    const std::vector<std::string> lastRows(names.end() - 4, names.end());
    const std::vector<std::string> expected = {"F" + std::to_string(files + 1000) + ".TXT", "[..]",
                                               "[ALT]", "[SUB]"};
    EXPECT_EQ(lastRows, expected);
    EXPECT_EQ(HighlightedName(LastPicture()), "[SUB]");
    Pick("T:\\DIR\\", {KeyEnd, KeyUp, KeyUp, KeyEnter, KeyEscape});
    EXPECT_EQ(LastPicture().Row(0).substr(5, 17), " Verzeichnis T:\\ ") << "up through \"..\"";
  }
}

// Keys one per idle call, as PictureHost gives them, with changes to the host between them:
// each step runs its action (a file made or removed, the clock moved on) before its key.
struct HostStep {
  std::function<void()> Before;
  uint16_t Key = 0;
};
class ChangingHost : public pc::Host {
 public:
  ChangingHost(std::deque<HostStep> steps, std::vector<Picture>* pictures)
      : steps_(std::move(steps)), pictures_(pictures) {}
  void Idle(pc::Machine& machine) override {
    if (!machine.Keys.empty()) {
      return;
    }
    pictures_->push_back(test_support::TakePicture(machine));
    if (steps_.empty()) {
      throw pc::KeyScriptExhausted("the key script is used up");
    }
    HostStep step = steps_.front();
    steps_.pop_front();
    if (step.Before) {
      step.Before();
    }
    machine.Keys.push_back(step.Key);
  }
  void Poll(pc::Machine&) override {}

 private:
  std::deque<HostStep> steps_;
  std::vector<Picture>* pictures_;
};

void SetClock(uint8_t seconds, uint8_t hundredths) {
  pc::Pc().FixedTime = pc::TimeOfDay{10, 0, seconds, hundredths};
}

/// Runs the picker in T:\DIR\ from 10:00:00.00 on, the host changing between its keys as the
/// steps say; `pictures` gets the screens.
void PickWhileTheFolderChanges(std::deque<HostStep> steps, std::vector<Picture>& pictures) {
  pictures.clear();
  pc::ResetMachine(std::make_unique<ChangingHost>(std::move(steps), &pictures));
  SetClock(0, 0);
  SourceDir = "T:\\DIR\\";
  PickFile();
}

// A file made while the picker waits shows once the clock has passed a look at the folder,
// and the cursor stays on its entry although that moved a row down.
TEST_F(FilePickerTest, FileMadeWhileItWaitsShowsAndTheCursorStaysOnItsEntry) {
  TempFolder folder;
  for (const char* name : {"DIR/A.TXT", "DIR/B.TXT", "DIR/C.TXT"}) {
    folder.Write(name, "x");
  }
  Mount('T', folder);
  PickWhileTheFolderChanges(
      {
          {nullptr, KeyDown},
          {[&] {
             folder.Write("DIR/AA.TXT", "x");
             SetClock(0, 30);
           },
           0},
          {nullptr, KeyEnter},
      },
      pictures);
  ASSERT_GE(pictures.size(), 3u);
  EXPECT_EQ(ListedNames(pictures[1]),
            (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "[..]"}));
  EXPECT_EQ(ListedNames(pictures.back()),
            (std::vector<std::string>{"A.TXT", "AA.TXT", "B.TXT", "C.TXT", "[..]"}));
  EXPECT_EQ(HighlightedName(pictures.back()), "B.TXT");
  EXPECT_EQ(SourceDir.View(), "T:\\DIR\\B.TXT");
}

// A file removed after it was listed is not taken: Enter reads the folder again, the list
// loses it and the rows below the last entry are blank again.
TEST_F(FilePickerTest, FileRemovedBeforeEnterIsNotTaken) {
  TempFolder folder;
  for (const char* name : {"DIR/A.TXT", "DIR/B.TXT"}) {
    folder.Write(name, "x");
  }
  Mount('T', folder);
  PickWhileTheFolderChanges(
      {
          {nullptr, KeyDown},
          {[&] { std::filesystem::remove(folder.Host("DIR/B.TXT")); }, KeyEnter},
          {nullptr, KeyEscape},
      },
      pictures);
  EXPECT_EQ(SourceDir.View(), "") << "left with Escape, nothing chosen";
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(ListedNames(pictures.back()), (std::vector<std::string>{"A.TXT", "[..]"}));
  EXPECT_EQ(HighlightedName(pictures.back()), "A.TXT") << "among the files, not on [..]";
  EXPECT_EQ(ListRow(pictures.back(), 4), std::string(78, ' '));
  EXPECT_EQ(pictures.back().Cell(1, 4) >> 8, ColFrame);
}

// An entry whose path (or, for a folder, its listing's pattern) would pass 255 characters
// is taken by its 8.3 path: the current folder in its short form and the entry's alias.
TEST_F(FilePickerTest, EntryWhosePathWouldNotFitIsTakenByItsShortPath) {
  // Four folders of 60 characters: 'T:\' and 4 x 61 characters make 247.
  std::string hostPath;
  std::string dosPath = "T:\\";
  for (char c : {'a', 'b', 'c', 'd'}) {
    hostPath += std::string(60, c) + "/";
    dosPath += std::string(60, c) + "\\";
  }
  // The cases below are measured to the character from this length: "kurz.txt" makes 247 + 8 = 255
  // and still fits, "kurz.txt1" makes 256 and does not.
  ASSERT_EQ(dosPath.size(), 247u);
  const std::string shortFolders = "T:\\AAAAAA~1\\BBBBBB~1\\CCCCCC~1\\DDDDDD~1\\";
  const struct {
    std::string name;
    bool folder;
    std::string path;  // SourceDir after Enter: the file's path, or the folder entered
  } cases[] = {
      {"kurz.txt", false, dosPath + "kurz.txt"},  // 255 characters
      {"kurz.txt1", false, shortFolders + "KURZ~1.TXT"},
      {"Unt", true, dosPath + "Unt\\"},           // 'Unt\*.*' makes 254
      {"Unte", true, dosPath + "Unte\\"},         // 255
      {"Unter", true, shortFolders + "UNTER\\"},  // the search would see only 'Unter\*.'
      {"Unterordner", true, shortFolders + "UNTERO~1\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    if (c.folder) {
      folder.Write(hostPath + c.name + "/x.txt", "x");
    } else {
      folder.Write(hostPath + c.name, "x");
    }
    Mount('T', folder);
    // A file stands first; a folder after "..".
    std::vector<uint16_t> keys = {KeyEnter, KeyEscape};
    // In the outer folder the list is ".." and then the one folder, so End is needed to reach it.
    if (c.folder) {
      keys.insert(keys.begin(), KeyEnd);
    }
    Pick(dosPath, keys);
    if (c.folder) {
      EXPECT_EQ(ListedNames(LastPicture()), (std::vector<std::string>{"x.txt", "[..]"}));
      // The title starts in column 5 and the corner stands in column 79, which leaves 74 columns;
      // a longer path is cut there.
      std::string title = (" Verzeichnis " + c.path + " ").substr(0, 74);
      EXPECT_EQ(LastPicture().Row(0).substr(5, title.size()), title);
      EXPECT_TRUE(SourceDir.Empty());
    } else {
      EXPECT_EQ(SourceDir.View(), c.path);
      // Resolving the path back to the host shows that it names the intended file, whether it was
      // built from long or short names.
      EXPECT_EQ(drives::Resolve(SourceDir.ToString()).HostPath, folder.Host(hostPath + c.name));
      // The name handed on stays the long one even where the path had to use the alias.
      EXPECT_EQ(SourceFileName.View(), c.name);
    }
    // However long the folder, the title stops before the frame's corner.
    EXPECT_EQ(pictures[0].Cell(79, 0) & 0xFF, 0xBF);
  }
}

// Where not even the 8.3 path fits, Enter shows "Pfad zu lang" until a key, and the picker
// goes on as it was.
TEST_F(FilePickerTest, EntryWhoseShortPathWouldNotFitShowsANotice) {
  // 27 folders of eight letters, each its own 8.3 name: 'T:\' and 27 x 9 make 246.
  std::string hostPath;
  std::string dosPath = "T:\\";
  for (int k = 0; k < 27; ++k) {
    hostPath += "ABCDEFGH/";
    dosPath += "ABCDEFGH\\";
  }
  // The folders are their own short names, so the short form saves nothing in front. The file's
  // alias KURZ~1.TXT adds ten characters and makes 256; the folder's alias UNTERO~1 with the
  // pattern \*.* makes 258. Both pass 255.
  for (std::string name : {"kurz.txt12345", "Unterordner"}) {
    SCOPED_TRACE(name);
    bool isFolder = name == "Unterordner";
    TempFolder folder;
    folder.Write(hostPath + name + (isFolder ? "/x.txt" : ""), "x");
    Mount('T', folder);
    // The first Enter raises the notice, the second only dismisses it, and Escape then leaves the
    // picker.
    std::vector<uint16_t> keys = {KeyEnter, KeyEnter, KeyEscape};
    if (isFolder) {
      keys.insert(keys.begin(), KeyEnd);
    }
    Pick(dosPath, keys);
    ASSERT_EQ(pictures.size(), keys.size());
    // Counted from the end because the folder's script has an extra End in front: the last three
    // pictures are the list, the notice and the list again.
    const Picture& notice = pictures[pictures.size() - 2];
    // The notice is a box 16 columns wide in the middle of the 80, with 32 columns on either side.
    EXPECT_EQ(notice.Row(12).substr(32, 16), "\xB3 Pfad zu lang \xB3");
    // Comparing inside EXPECT_TRUE makes a failure print the message and not the cell words of two
    // screens.
    EXPECT_TRUE(LastPicture().Cells == pictures[pictures.size() - 3].Cells)
        << "the notice left the screen changed";
    EXPECT_TRUE(SourceDir.Empty());
  }
}

// A folder whose listing cannot be read (here: gone) still shows "..", which leads up.
TEST_F(FilePickerTest, FolderThatCannotBeListedStillShowsTheWayUp) {
  TempFolder folder;
  folder.Write("da.txt", "x");
  Mount('T', folder);
  // WEG does not exist on T:, yet ".." is there and highlighted, so Enter leads to the root, which
  // lists da.txt and no "..".
  Pick("T:\\WEG\\", {KeyEnter, KeyEscape});
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(ListedNames(pictures[0]), std::vector<std::string>{"[..]"});
  EXPECT_EQ(ListedNames(pictures[1]), std::vector<std::string>{"da.txt"});
}

// --- marking several files

constexpr uint16_t KeySpace = 0x3920;

/// The marked files of a picture: the names of the rows with the mark beside the size.
std::vector<std::string> MarkedNames(const Picture& picture) {
  std::vector<std::string> names;
  for (int row = 2; row <= 22; ++row) {
    std::string listRow = ListRow(picture, row);
    if (static_cast<unsigned char>(listRow[14]) == MarkedSign) {
      names.push_back(NameInRow(listRow));
    }
  }
  return names;
}

/// The hint row before the key hints at its right end.
std::string HintRow(const Picture& picture) {
  return TrimRight(picture.Row(23).substr(2, 51));
}

TEST_F(FilePickerTest, InsertMarksAndMovesOnSpaceMarksAndStaysFoldersTakeNoMark) {
  TempFolder folder;
  folder.Write("a.txt", std::string(1500, 'a'));
  folder.Write("b.txt", std::string(900000, 'b'));
  folder.Write("c.txt", std::string(100, 'c'));
  folder.MakeFolder("SUB");
  Mount('T', folder);
  // Insert on a.txt, Space on b.txt twice (marked, unmarked), Space on c.txt, then End to the
  // folder and Insert and Space there.
  Pick("T:\\", {KeyInsert, KeySpace, KeySpace, KeyDown, KeySpace, KeyEnd, KeySpace, KeyInsert,
                KeyEscape, KeyEscape});
  ASSERT_EQ(pictures.size(), 10u);
  EXPECT_EQ(HintRow(pictures[0]), "ALT+[Laufwerksbuchstabe] zum Wechseln des Laufwerks");
  EXPECT_EQ(MarkedNames(pictures[1]), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(HighlightedName(pictures[1]), "b.txt");
  EXPECT_EQ(HintRow(pictures[1]), "1 Datei markiert, 1,5 KB");
  EXPECT_EQ(MarkedNames(pictures[2]), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(HighlightedName(pictures[2]), "b.txt");
  EXPECT_EQ(HintRow(pictures[2]), "2 Dateien markiert, 901,5 KB");
  EXPECT_NE(pictures[2].Row(23).find("F1=Hilfe"), std::string::npos) << "the key hints stay";
  EXPECT_EQ(MarkedNames(pictures[3]), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(MarkedNames(pictures[5]), (std::vector<std::string>{"a.txt", "c.txt"}));
  // The folder takes no mark; its row keeps the columns of a folder row.
  EXPECT_EQ(MarkedNames(pictures[8]), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(HighlightedName(pictures[8]), "[SUB]");
  EXPECT_EQ(ListRow(pictures[8], 5).substr(0, 16), std::string(15, ' ') + "[");
  // A marked row keeps the size and the attribute letters where they stand.
  EXPECT_EQ(ListRow(pictures[8], 2).substr(0, 25), "         1.500\xFB...A a.txt");
  EXPECT_EQ(pictures[8].Cell(1, 2) >> 8, ColHotkey);
  EXPECT_EQ(pictures[8].Cell(1, 3) >> 8, ColText);
  // The first Escape takes the marks away, the second leaves.
  EXPECT_TRUE(MarkedNames(pictures[9]).empty());
  EXPECT_EQ(HintRow(pictures[9]), "ALT+[Laufwerksbuchstabe] zum Wechseln des Laufwerks");
  EXPECT_TRUE(SourceDir.Empty());
  EXPECT_TRUE(ChosenFiles.empty());
}

TEST_F(FilePickerTest, EnterWithMarksSendsTheMarkedFilesInListOrder) {
  TempFolder folder;
  folder.Write("Post/Zeta.txt", std::string(30, 'z'));
  folder.Write("Post/alpha.txt", std::string(10, 'a'));
  folder.Write("Post/Mitte.txt", std::string(20, 'm'));
  folder.MakeFolder("Post/SUB");
  Mount('T', folder);
  FileNameCase = 1;
  // Zeta first, then alpha: the list's order counts, not the order of marking. Enter on the
  // folder still sends.
  Pick("T:\\Post\\", {KeyDown, KeyDown, KeySpace, KeyHome, KeySpace, KeyEnd, KeyEnter});
  ASSERT_EQ(ChosenFiles.size(), 2u);
  EXPECT_EQ(ChosenFiles[0].Path.View(), "T:\\Post\\alpha.txt");
  EXPECT_EQ(ChosenFiles[0].Name.View(), "ALPHA.TXT");
  EXPECT_EQ(ChosenFiles[0].Size, 10);
  EXPECT_EQ(ChosenFiles[1].Path.View(), "T:\\Post\\Zeta.txt");
  EXPECT_EQ(ChosenFiles[1].Name.View(), "ZETA.TXT");
  EXPECT_EQ(ChosenFiles[1].Size, 30);
  // The first is the chosen file for the stages that read one.
  EXPECT_EQ(SourceDir.View(), "T:\\Post\\alpha.txt");
  EXPECT_EQ(SourceFileName.View(), "ALPHA.TXT");
  EXPECT_EQ(SourceFileSize, 10);
  EXPECT_TRUE(SeveralFilesChosen());
  // Without marks Enter takes the file under the cursor as before, and no list.
  Pick("T:\\Post\\", {KeySpace, KeySpace, KeyDown, KeyEnter});
  EXPECT_TRUE(ChosenFiles.empty());
  EXPECT_EQ(SourceDir.View(), "T:\\Post\\Mitte.txt");
}

TEST_F(FilePickerTest, MarksBelongToTheFolderShown) {
  TempFolder folder;
  folder.Write("a.txt", "x");
  folder.Write("SUB/b.txt", "x");
  TempFolder other;
  other.Write("d.txt", "x");
  Mount('T', folder);
  Mount('D', other);
  // Marked in T:\, into SUB and back up: gone. Marked again, Alt+D and back: gone.
  Pick("T:\\", {KeySpace, KeyEnd, KeyEscape, KeyEnter, KeyEnd, KeyEnter, KeySpace, KeyAltD, KeyAltT,
                KeyEscape});
  ASSERT_EQ(pictures.size(), 10u);
  EXPECT_EQ(MarkedNames(pictures[1]), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(pictures[4].Row(0).substr(5, 20), " Verzeichnis T:\\SUB\\");
  EXPECT_EQ(pictures[6].Row(0).substr(5, 17), " Verzeichnis T:\\ ");
  EXPECT_TRUE(MarkedNames(pictures[6]).empty());
  EXPECT_EQ(MarkedNames(pictures[7]), (std::vector<std::string>{"a.txt"}));
  EXPECT_TRUE(MarkedNames(pictures[9]).empty());
  EXPECT_EQ(HintRow(pictures[9]), "ALT+[Laufwerksbuchstabe] zum Wechseln des Laufwerks");
}

TEST_F(FilePickerTest, MarkedFilesTextCountsAndRoundsToOneDecimal) {
  const struct {
    int count;
    int64_t bytes;
    std::string_view text;
  } cases[] = {
      {1, 0, "1 Datei markiert, 0 Bytes"},
      {1, 1, "1 Datei markiert, 1 Byte"},
      {2, 999, "2 Dateien markiert, 999 Bytes"},
      {2, 1000, "2 Dateien markiert, 1,0 KB"},
      {3, 2449999, "3 Dateien markiert, 2,4 MB"},
      {3, 2450000, "3 Dateien markiert, 2,5 MB"},
      {4, 999949, "4 Dateien markiert, 999,9 KB"},
      {4, 999950, "4 Dateien markiert, 1,0 MB"},
      {500, int64_t{1234} * 1000 * 1000 * 1000, "500 Dateien markiert, 1,2 TB"},
      {2, int64_t{5} << 50, "2 Dateien markiert, 5.629,5 TB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MarkedFilesText(c.count, c.bytes).View(), c.text);
  }
}

// The folder changes while files are marked: the marks stay with their files, a file removed
// takes its mark with it, and Enter sends what is still there.
TEST_F(FilePickerTest, MarksStayWithTheirFilesWhenTheFolderChanges) {
  TempFolder folder;
  for (const char* name : {"DIR/A.TXT", "DIR/B.TXT", "DIR/C.TXT"}) {
    folder.Write(name, "xx");
  }
  Mount('T', folder);
  PickWhileTheFolderChanges(
      {
          {nullptr, KeySpace},
          {nullptr, KeyDown},
          {nullptr, KeyDown},
          {nullptr, KeyInsert},
          {[&] {
             folder.Write("DIR/AA.TXT", "x");
             SetClock(0, 30);
           },
           0},
          {[&] {
             std::filesystem::remove(folder.Host("DIR/C.TXT"));
             SetClock(0, 60);
           },
           0},
          {nullptr, KeyEnter},
      },
      pictures);
  ASSERT_GE(pictures.size(), 6u);
  EXPECT_EQ(MarkedNames(pictures[4]), (std::vector<std::string>{"A.TXT", "C.TXT"}));
  EXPECT_EQ(HintRow(pictures[4]), "2 Dateien markiert, 4 Bytes");
  EXPECT_EQ(ListedNames(pictures[5]),
            (std::vector<std::string>{"A.TXT", "AA.TXT", "B.TXT", "C.TXT", "[..]"}));
  EXPECT_EQ(MarkedNames(pictures[5]), (std::vector<std::string>{"A.TXT", "C.TXT"}));
  EXPECT_EQ(MarkedNames(pictures.back()), (std::vector<std::string>{"A.TXT"}));
  EXPECT_EQ(HintRow(pictures.back()), "1 Datei markiert, 2 Bytes");
  ASSERT_EQ(ChosenFiles.size(), 1u);
  EXPECT_EQ(ChosenFiles[0].Path.View(), "T:\\DIR\\A.TXT");
}

}  // namespace
}  // namespace kandrel
