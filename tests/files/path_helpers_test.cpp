/*
 * Checks how path texts are split, cleaned and completed, mostly by tables of a given path and the
 * expected one. The first tests work on the text alone. The PathExpansion tests need drive state
 * as well, since relative paths are completed from the current drive and its current directory;
 * their fixture sets both on T: before each test and resets the drives after it. ExpandPath turns
 * letters to upper case, FullPath keeps the case of a literal tail, and DosForm also takes forward
 * slashes.
 */
#include "files/path_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/drives.h"

namespace kandrel {
namespace {

struct PathCase {
  std::string Path;
  std::string Expected;
};

// As long as a ShortText<255> can be, so nothing more can be appended.
const std::string Long255(255, 'x');

ShortText<255> AsText(const std::string& text) {
  return ShortText<255>(text);
}

TEST(PathHelpers, AddBackslashAppendsOnlyWhenMissingAndWhenThereIsRoom) {
  const PathCase cases[] = {
      {"C:\\DOS", "C:\\DOS\\"},
      {"C:\\", "C:\\"},
      {"", "\\"},
      {"C:", "C:\\"},
      {"C:\\DOS\\\\", "C:\\DOS\\\\"},
      {Long255, Long255},
      {std::string(254, 'x'), std::string(254, 'x') + "\\"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(AddBackslash(AsText(c.Path)).View(), c.Expected);
  }
}

TEST(PathHelpers, RemoveBackslashDropsOneButNeverChangesThreeCharacters) {
  const PathCase cases[] = {
      {"C:\\DOS\\", "C:\\DOS"},     {"C:\\", "C:\\"},       {"\\", ""}, {"AB\\", "AB\\"},
      {"C:\\DOS\\\\", "C:\\DOS\\"}, {"C:\\DOS", "C:\\DOS"}, {"", ""},   {"A\\", "A"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(RemoveBackslash(AsText(c.Path)).View(), c.Expected);
  }
}

TEST(PathHelpers, DirPartAndNamePartSplitAtTheLastBackslash) {
  struct SplitCase {
    std::string Path;
    std::string Dir;
    std::string Name;
  };
  // Without a backslash the whole text is the name, even the drive in C:EDIT.COM; with one, the
  // directory part keeps it.
  const SplitCase cases[] = {
      {"C:\\DOS\\EDIT.COM", "C:\\DOS\\", "EDIT.COM"},
      {"C:\\DOS\\", "C:\\DOS\\", ""},
      {"C:EDIT.COM", "", "C:EDIT.COM"},
      {"EDIT.COM", "", "EDIT.COM"},
      {"", "", ""},
      {"\\", "\\", ""},
      {"C:\\A\\B\\C.TXT", "C:\\A\\B\\", "C.TXT"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(DirPart(AsText(c.Path)).View(), c.Dir);
    EXPECT_EQ(NamePart(AsText(c.Path)).View(), c.Name);
    EXPECT_EQ((DirPart(AsText(c.Path)) + NamePart(AsText(c.Path))).View(), c.Path);
  }
}

TEST(PathHelpers, NamePartKeepsTheFirstEightyCharacters) {
  std::string name(100, 'n');
  name[0] = 'A';
  name[79] = 'Z';
  ShortText<80> part = NamePart(AsText("C:\\DIR\\" + name));
  EXPECT_EQ(part.View(), name.substr(0, 80));
}

TEST(PathHelpers, ExtPartIsWhatFollowsTheLastDot) {
  // A dot at the start or end counts too: .PROFILE is all extension, and NAME. has an empty one.
  // Only the last dot matters, so ARCHIVE.TAR.GZ gives GZ.
  const PathCase cases[] = {
      {"REPORT.DOC", "DOC"}, {"ARCHIVE.TAR.GZ", "GZ"}, {"README", ""},
      {"NAME.", ""},         {".PROFILE", "PROFILE"},  {"", ""},
      {"A.B C", "B C"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ExtPart(AsText(c.Path)).View(), c.Expected);
  }
  std::string longName = "N." + std::string(78, 'e');
  EXPECT_EQ(ExtPart(AsText(longName)).View(), std::string(78, 'e'));
}

TEST(PathHelpers, StripBadPathCharsDeletesWildcardsAndInnerColons) {
  // A colon stays in the first two places and goes from the third on, so :A: becomes :A. Slashes
  // are deleted, not turned into backslashes, and the byte 0x84 above ASCII stays.
  const PathCase cases[] = {
      {"C:\\A*B?\\C<D>.TXT", "C:\\AB\\CD.TXT"},
      {"C:\\DIR:X\\F:G", "C:\\DIRX\\FG"},
      {"C:", "C:"},
      {"a\"b\"c", "abc"},
      {":A:", ":A"},
      {"*C:\\X:Y", "C:\\XY"},  // the colon's place is counted without the bad characters
      {"**??", ""},
      {"A/B", "AB"},
      {"C:/A*/B", "C:AB"},
      {"", ""},
      {"C:\\\x84rger.txt", "C:\\\x84rger.txt"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Path);
    ShortText<255> path(c.Path);
    StripBadPathChars(path);
    EXPECT_EQ(path.View(), c.Expected);
  }
}

// Drive T: is a temporary host folder; its current directory is WORK\SUB and T: is the
// current drive, so every relative form has something to be relative to.
class PathExpansion : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the Xs, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kandrel-paths-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::filesystem::create_directories(folder_ + "/WORK/SUB");
    namespace drives = platform::drives;
    drives::ResetDrives();
    drives::DriveProperties properties;
    properties.HostFolder = folder_;
    drives::MountDrive('T', properties);
    drives::SetCurrentDrive('T');
    drives::SetCurrentDirectory('T', "WORK\\SUB");
  }
  void TearDown() override {
    // The drives are let go first, so that none points at a folder already deleted.
    platform::drives::ResetDrives();
    std::filesystem::remove_all(folder_);
  }
  void InRoot() { platform::drives::SetCurrentDirectory('T', ""); }

  std::string folder_;
};

TEST_F(PathExpansion, ExpandPathResolvesDriveDirectoryAndDotComponents) {
  // Dot components are resolved from left to right, and .. in a root stays in the root: from
  // T:\WORK\SUB, ..\..\x goes up over WORK to the root and gives T:\X. Names that merely begin
  // with dots, such as ... or ..C, are left alone.
  const PathCase cases[] = {
      {"", "T:\\WORK\\SUB\\"},
      {"file.txt", "T:\\WORK\\SUB\\FILE.TXT"},
      {"t:file.txt", "T:\\WORK\\SUB\\FILE.TXT"},
      {"T:", "T:\\WORK\\SUB\\"},
      {"@:name", "@:\\NAME"},  // no drive letter: no directory of some other drive
      {"\\a\\b", "T:\\A\\B"},
      {"C:\\DIR\\..", "C:\\"},
      {"C:\\DIR\\.", "C:\\DIR"},
      {"c:\\a\\..\\b", "C:\\B"},
      {"C:\\..\\B", "C:\\B"},
      {"C:\\..\\..\\..", "C:\\"},
      {"C:\\A\\.\\B\\.\\C", "C:\\A\\B\\C"},
      {"C:\\A\\B\\..\\..\\C", "C:\\C"},
      {"..", "T:\\WORK"},
      {"..\\..\\x", "T:\\X"},
      {".\\x", "T:\\WORK\\SUB\\X"},
      {"T:..\\y", "T:\\WORK\\Y"},
      {"C:\\A\\...\\B", "C:\\A\\...\\B"},
      {"C:\\A\\.B\\..C", "C:\\A\\.B\\..C"},
      {"C:\\\x84rger", "C:\\\x84RGER"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ExpandPath(AsText(c.Path)).View(), c.Expected);
  }
}

TEST_F(PathExpansion, ExpandPathInTheRootAndOnAnUnknownDrive) {
  InRoot();
  const PathCase cases[] = {
      {"", "T:\\"},
      {"x", "T:\\X"},
      {"..", "T:\\"},
      // Q: is no drive: the directory query is refused, so only the root's backslash.
      {"Q:", "Q:\\"},
      {"q:name", "Q:\\NAME"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(ExpandPath(AsText(c.Path)).View(), c.Expected);
  }
}

TEST_F(PathExpansion, ExpandPathKeepsTheFirst255Characters) {
  std::string name(250, 'a');
  ShortText<255> expanded = ExpandPath(ShortText<255>(name));
  std::string expected = "T:\\WORK\\SUB\\" + std::string(250, 'A');
  EXPECT_EQ(expanded.View(), expected.substr(0, 255));
  // Components past the cut still count.
  std::string shrinking = std::string(120, 'b') + "\\" + std::string(120, 'c') + "\\..\\..\\d";
  // Written out in full this path has 261 characters, and a cut at 255 would fall inside the first
  // .. component. Only when the components are resolved before the cut does T:\WORK\SUB\D come
  // out.
  EXPECT_EQ(ExpandPath(ShortText<255>(shrinking)).View(), "T:\\WORK\\SUB\\D");
}

TEST_F(PathExpansion, FullPathKeepsTheCaseOfTheGivenTail) {
  platform::drives::SetCurrentDirectory('T', "WORK");
  // What follows the last dot component is kept as written, and the part before it is resolved in
  // upper case, so Sub\..\Data gives T:\WORK\Data. The drive letter becomes upper case even when
  // the whole tail is literal.
  const PathCase cases[] = {
      {"T:\\My Files\\Long Name.txt", "T:\\My Files\\Long Name.txt"},
      {"t:\\My Files\\Long Name.txt", "T:\\My Files\\Long Name.txt"},
      {"Long Name.txt", "T:\\WORK\\Long Name.txt"},
      {"T:\\WORK\\..\\Data\\File.txt", "T:\\Data\\File.txt"},
      {"..\\File.txt", "T:\\File.txt"},
      {"t:Data\\File.txt", "T:\\WORK\\Data\\File.txt"},
      {":\\Data\\x.txt", "T:\\Data\\x.txt"},
      {"Sub\\..\\Data", "T:\\WORK\\Data"},
      // A trailing dot component leaves no literal tail: all upper case.
      {"Sub\\.", "T:\\WORK\\SUB"},
      {"", "T:\\WORK\\"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(FullPath(AsText(c.Path)).View(), c.Expected);
  }
}

// '.\File.txt' names the file in the current directory, and '..\File.txt' the one in its
// parent; neither may jump to the root of the drive.
TEST_F(PathExpansion, FullPathKeepsLeadingDotsRelativeToTheCurrentDirectory) {
  // .profile only begins with a dot and is a plain name, so it keeps its case; a lone dot gives
  // the current directory without a backslash at the end.
  const PathCase cases[] = {
      {".\\File.txt", "T:\\WORK\\SUB\\File.txt"},
      {"..\\File.txt", "T:\\WORK\\File.txt"},
      {"..\\..\\File.txt", "T:\\File.txt"},
      {".profile", "T:\\WORK\\SUB\\.profile"},
      {".", "T:\\WORK\\SUB"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(FullPath(AsText(c.Path)).View(), c.Expected);
  }
}

// The forms a user of this host writes a folder in all reach the full DOS form; a path in
// that form already comes back as it is.
TEST_F(PathExpansion, DosFormTurnsHostStylePathsIntoFullDosPaths) {
  platform::drives::SetCurrentDirectory('T', "WORK");
  // A path without a drive gets the current one, T:. Runs of slashes of both kinds become one
  // backslash, one at the end is kept, and so is the space that ends the last path.
  const PathCase cases[] = {
      {"/home/me/send", "T:\\home\\me\\send"},
      {"/home/me/send/", "T:\\home\\me\\send\\"},
      {"T:/home/me/send", "T:\\home\\me\\send"},
      {"t:/home/me/send", "T:\\home\\me\\send"},
      {"\\home\\me\\send", "T:\\home\\me\\send"},
      {"send", "T:\\WORK\\send"},
      {"send/", "T:\\WORK\\send\\"},
      {"//home//me/\\send", "T:\\home\\me\\send"},
      {"./send/../Post", "T:\\WORK\\Post"},
      {"\\", "T:\\"},
      {"T:\\HOME\\ME\\SEND\\", "T:\\HOME\\ME\\SEND\\"},
      {"T:\\DATA ", "T:\\DATA "},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(DosForm(AsText(c.Path)).View(), c.Expected);
  }
}

}  // namespace
}  // namespace kandrel
