/*
 * Tests the mapping of drive letters to host folders in two stages: ParseMountTable turns a text
 * such as "C=dos;D=upload" into entries or one named problem, and MountEntries makes drives of the
 * entries and picks the current drive and folder from a working directory. The parse tests compare
 * plain text and entries. The others mount real folders under a TempFolder and ask FindDrive,
 * Resolve, ArgumentToDos and the DOS ioctl calls what the program would see. The drives outlive a
 * single mount, so tests that mount more than one value reset them in between.
 */
#include "platform/mount_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/drives.h"
#include "support/temp_drive.h"

namespace kandrel::platform::drives {
namespace {

using test_support::TempFolder;

// The working directory is fixed text, so relative folders give the same result on any machine.
// "../x/./y" from /home/me goes up to /home and into x, the "." drops out, and /home/x/y remains.
TEST(MountTableParse, GoodValuesGiveTheirEntries) {
  const std::string home = "/home/me";
  const struct {
    const char* value;
    // Each entry holds the letter in upper case, the absolute folder and the text as it stood in
    // the value. The text keeps its own case and closing slash, because messages quote it
    // unchanged.
    std::vector<MountEntry> entries;
  } cases[] = {
      {"", {}},
      {";", {}},
      {"C=/home/me/dos;D=/srv/upload",
       {{'C', "/home/me/dos", "C=/home/me/dos"}, {'D', "/srv/upload", "D=/srv/upload"}}},
      // Letters in either case; empty entries skipped; a closing slash dropped.
      {"d=/srv/upload/;;e=/", {{'D', "/srv/upload", "d=/srv/upload/"}, {'E', "/", "e=/"}}},
      // A relative folder starts in the working directory.
      {"D=upload", {{'D', "/home/me/upload", "D=upload"}}},
      {"D=../x/./y", {{'D', "/home/x/y", "D=../x/./y"}}},
      {"D=.", {{'D', "/home/me", "D=."}}},
      // Only the first '=' parts the letter from the folder.
      {"D=/srv/a=b", {{'D', "/srv/a=b", "D=/srv/a=b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    MountTable table = ParseMountTable(c.value, home);
    // Both error texts stay empty on success, also for "" and ";": a value without entries is no
    // error.
    EXPECT_EQ(table.BadEntry, "");
    EXPECT_EQ(table.Problem, "");
    EXPECT_EQ(table.Entries, c.entries);
  }
}

// In "D=/x;E=;D" both "E=" and "D" are bad, and "E=" is reported because it comes first. The good
// D=/x before it is dropped too, so a caller cannot mount half a value.
TEST(MountTableParse, TheFirstBadEntryIsNamedAndNothingIsKept) {
  const struct {
    const char* value;
    // The entry exactly as written: the blank in " D=/x" is neither trimmed nor forgiven, and c=/y
    // after C=/x counts as the same letter.
    const char* badEntry;
    const char* problem;
  } cases[] = {
      {"C=/x;D", "D", "kein '=' zwischen Laufwerksbuchstabe und Ordner"},
      {"C=/x;/srv/upload", "/srv/upload", "kein '=' zwischen Laufwerksbuchstabe und Ordner"},
      {"1=/x", "1=/x", "das Laufwerk ist nicht ein Buchstabe von A bis Z"},
      {"CD=/x", "CD=/x", "das Laufwerk ist nicht ein Buchstabe von A bis Z"},
      {"D:=/x", "D:=/x", "das Laufwerk ist nicht ein Buchstabe von A bis Z"},
      {"=/x", "=/x", "das Laufwerk ist nicht ein Buchstabe von A bis Z"},
      {" D=/x", " D=/x", "das Laufwerk ist nicht ein Buchstabe von A bis Z"},
      {"\xc3\x84=/x", "\xc3\x84=/x", "das Laufwerk ist nicht ein Buchstabe von A bis Z"},
      {"C=/x;c=/y", "c=/y", "Laufwerk C: ist doppelt angegeben"},
      {"D=", "D=", "kein Ordner nach dem '='"},
      {"D=/x;E=;D", "E=", "kein Ordner nach dem '='"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    MountTable table = ParseMountTable(c.value, "/home/me");
    EXPECT_EQ(table.BadEntry, c.badEntry);
    EXPECT_EQ(table.Problem, c.problem);
    EXPECT_TRUE(table.Entries.empty());
  }
}

// Gives each test real folders and drives in their start state. MAIL and SEND are in upper case so
// that lookups by lower-case DOS names have something to prove, and file.txt is there as a path
// that exists but is no folder.
class MountTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetDrivesAndDos();
    place.MakeFolder("dos/MAIL");
    place.MakeFolder("upload/SEND");
    place.MakeFolder("upload/deep/x");
    place.MakeFolder("elsewhere");
    place.Write("file.txt", "x");
  }
  void TearDown() override { test_support::ResetDrivesAndDos(); }

  // Relative folders in the value start in place, while workingDirectory only chooses the current
  // drive and folder; the two can differ. Returns the line that names the problem, or an empty
  // string once all is mounted.
  std::string Mount(const std::string& value, const std::string& workingDirectory) {
    return MountEntries(ParseMountTable(value, place.Path()), workingDirectory);
  }

  TempFolder place;
};

// Each bad entry is named on one line, and not one drive of the value is mounted.
TEST_F(MountTableTest, BadEntriesAreNamedAndMountNothing) {
  // The good entry stands first in each value, so mounting entry by entry would leave a D: behind
  // and fail the check below.
  const std::string good = "D=" + place.Host("upload");
  const struct {
    std::string value;
    std::string line;
  } cases[] = {
      {good + ";E=" + place.Host("missing"),
       "KANDREL_DRIVES-Eintrag \"E=" + place.Host("missing") + "\": Ordner nicht gefunden"},
      {good + ";E=missing", "KANDREL_DRIVES-Eintrag \"E=missing\": Ordner nicht gefunden"},
      {good + ";E=file.txt", "KANDREL_DRIVES-Eintrag \"E=file.txt\": kein Ordner"},
      {good + ";E",
       "KANDREL_DRIVES-Eintrag \"E\": kein '=' zwischen Laufwerksbuchstabe und Ordner"},
      {good + ";d=/", "KANDREL_DRIVES-Eintrag \"d=/\": Laufwerk D: ist doppelt angegeben"},
      {good + ";5=/",
       "KANDREL_DRIVES-Eintrag \"5=/\": das Laufwerk ist nicht ein Buchstabe von A bis Z"},
      {good + ";E=", "KANDREL_DRIVES-Eintrag \"E=\": kein Ordner nach dem '='"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    test_support::ResetDrivesAndDos();
    EXPECT_EQ(Mount(c.value, place.Host("upload")), c.line);
    EXPECT_EQ(FindDrive('D'), nullptr);
    EXPECT_EQ(FindDrive('E'), nullptr);
    // C: is still the host root: a refused value leaves the start drives in place.
    EXPECT_EQ(FindDrive('C')->HostFolder, "/");
  }
}

TEST_F(MountTableTest, MappedLettersAreDrivesWithLongNamesOnTheirRealFolders) {
  // D: is mapped through this link, and its HostFolder must come out as the folder the link points
  // to, not as the link's own path.
  ASSERT_EQ(symlink(place.Host("upload").c_str(), place.Host("link").c_str()), 0);
  ASSERT_EQ(Mount("c=dos;D=link", place.Host("elsewhere")), "");
  ASSERT_NE(FindDrive('C'), nullptr);
  EXPECT_EQ(FindDrive('C')->HostFolder, place.Host("dos"));
  ASSERT_NE(FindDrive('D'), nullptr);
  EXPECT_EQ(FindDrive('D')->HostFolder, place.Host("upload"));
  EXPECT_TRUE(FindDrive('D')->LongNames);
  EXPECT_EQ(FindDrive('D')->SharedWith, 0);
  for (char absent : {'A', 'B', 'E', 'Z'}) {
    EXPECT_EQ(FindDrive(absent), nullptr) << absent;
  }
  // Names are matched without regard to case, and the result carries the host's spelling: send
  // becomes SEND.
  EXPECT_EQ(Resolve("D:\\send").HostPath, place.Host("upload/SEND"));
  EXPECT_EQ(Resolve("C:\\mail").HostPath, place.Host("dos/MAIL"));
  // The drive tests answer for a mapped drive as for a fixed one of one letter, and for an
  // unmapped letter as for no drive.
  for (uint8_t number : {3, 4}) {
    SCOPED_TRACE(number);
    // Drive numbers count A: as 1, so 3 and 4 are the mapped C: and D:, and 5 below is the
    // unmapped E:. Value 1 here says fixed, and value 0 from IoctlLogicalDrive says that the drive
    // has one letter only.
    EXPECT_EQ(dos::IoctlIsRemovable(number).Error, 0);
    EXPECT_EQ(dos::IoctlIsRemovable(number).Value, 1);
    EXPECT_EQ(dos::IoctlLogicalDrive(number).Error, 0);
    EXPECT_EQ(dos::IoctlLogicalDrive(number).Value, 0);
  }
  EXPECT_EQ(dos::IoctlIsRemovable(5).Error, dos::ErrInvalidDrive);
  EXPECT_EQ(dos::IoctlLogicalDrive(5).Error, dos::ErrInvalidDrive);
}

// The working directory inside, at the root of and outside the mapped folders.
TEST_F(MountTableTest, CurrentDriveAndFolderFollowTheWorkingDirectory) {
  // E: lies inside D:'s folder, so a path in upload/deep belongs to both and shows which drive is
  // preferred.
  const std::string upload = "D=" + place.Host("upload") + ";E=" + place.Host("upload/deep");
  const std::string withC = upload + ";C=" + place.Host("dos");
  // With C: as the host root, the DOS folder is the host path without its first slash and with
  // backslashes: /a/b becomes a\b.
  std::string onHostRoot = place.Host("elsewhere").substr(1);
  for (char& c : onHostRoot) {
    c = c == '/' ? '\\' : c;
  }
  const struct {
    const char* name;
    std::string value;
    std::string workingDirectory;
    char drive;
    // Relative to the drive's root, without a backslash in front; empty at the root itself.
    std::string directory;
    std::string current;  // the host folder that "." names
  } cases[] = {
      {"root of D:", upload, place.Host("upload"), 'D', "", place.Host("upload")},
      {"inside D:", upload, place.Host("upload/SEND"), 'D', "SEND", place.Host("upload/SEND")},
      {"the longest folder wins", upload, place.Host("upload/deep/x"), 'E', "x",
       place.Host("upload/deep/x")},
      {"root of E: inside D:'s folder", upload, place.Host("upload/deep"), 'E', "",
       place.Host("upload/deep")},
      {"outside: C: as the host root", upload, place.Host("elsewhere"), 'C', onHostRoot,
       place.Host("elsewhere")},
      {"inside the mapped C:", withC, place.Host("dos/MAIL"), 'C', "MAIL", place.Host("dos/MAIL")},
      {"outside with C: mapped: its root", withC, place.Host("elsewhere"), 'C', "",
       place.Host("dos")},
      {"outside with C: mapped: the lowest letter",
       "E=" + place.Host("upload") + ";C=" + place.Host("dos/MAIL") + ";B=" + place.Host("dos"),
       place.Host("elsewhere"), 'B', "", place.Host("dos")},
  };
  // The last case lists E:, C: and B: in that order, so getting B: shows that the letter decides
  // and not the place in the value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ResetDrivesAndDos();
    ASSERT_EQ(Mount(c.value, c.workingDirectory), "");
    EXPECT_EQ(CurrentDrive(), c.drive);
    EXPECT_EQ(CurrentDirectory(c.drive), c.directory);
    // Outside the mapped folders this can differ from the given working directory: from elsewhere,
    // "." names dos once C: is mapped there.
    EXPECT_EQ(Resolve(".").HostPath, c.current);
  }
}

// A host path goes through the drive that holds it (the deepest folder), also through a
// link; a DOS path stays as it is; outside every drive a path stays as given.
TEST_F(MountTableTest, HostPathsOnTheCommandLineGoThroughTheirDrive) {
  place.Write("upload/x.msg", "x");
  place.Write("upload/deep/Lang Name.msg", "x");
  place.Write("elsewhere/q.msg", "x");
  ASSERT_EQ(symlink(place.Host("upload").c_str(), place.Host("link").c_str()), 0);
  ASSERT_EQ(Mount("D=upload;E=upload/deep", place.Host("elsewhere")), "");
  EXPECT_EQ(ArgumentToDos(place.Host("upload/x.msg")), "D:\\x.msg");
  EXPECT_EQ(ArgumentToDos(place.Host("link/x.msg")), "D:\\x.msg");
  // D: holds this file as well, below deep, but the deeper E: wins. Blanks and case in the name
  // are kept.
  EXPECT_EQ(ArgumentToDos(place.Host("upload/deep/Lang Name.msg")), "E:\\Lang Name.msg");
  EXPECT_EQ(ArgumentToDos("D:\\QUELLE.MSG"), "D:\\QUELLE.MSG");
  // A letter and a colon are enough to make it a DOS path: neither the slash nor the small letter
  // is changed, and no such file exists on E:.
  EXPECT_EQ(ArgumentToDos("e:/x.msg"), "e:/x.msg");
  // C: is still the host root: a file outside the mapped folders keeps its host path.
  EXPECT_EQ(ArgumentToDos(place.Host("elsewhere/q.msg")), place.Host("elsewhere/q.msg"));

  // The second value maps C: as well, which takes the host root away from the program.
  test_support::ResetDrivesAndDos();
  ASSERT_EQ(Mount("C=dos;D=upload", place.Host("elsewhere")), "");
  EXPECT_EQ(ArgumentToDos(place.Host("upload/x.msg")), "D:\\x.msg");
  // No drive holds it: what the program gets names nothing, as on DOS.
  EXPECT_EQ(ArgumentToDos(place.Host("elsewhere/q.msg")), place.Host("elsewhere/q.msg"));
  // The file exists on the host, yet Resolve finds nothing, since neither mapped folder holds it.
  EXPECT_EQ(Resolve(ArgumentToDos(place.Host("elsewhere/q.msg"))).Found, std::nullopt);
}

TEST_F(MountTableTest, TheEnvironmentIsReadAgainstTheWorkingDirectory) {
  char saved[PATH_MAX];
  // MountDrivesFromEnvironment gets no folder passed in, so the test has to move the process
  // itself, and keeps the old place to return to.
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(place.Host("upload/SEND").c_str()), 0);
  const struct {
    const char* value;  // nullptr: unset
    std::string line;
    char drive;
    std::string dHost;  // D:'s folder; empty: no D:
  } cases[] = {
      {nullptr, "", 'C', ""},
      {"", "", 'C', ""},
      {"D=..", "", 'D', place.Host("upload")},
      {"D=../nothing", "KANDREL_DRIVES-Eintrag \"D=../nothing\": Ordner nicht gefunden", 'C', ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    test_support::ResetDrivesAndDos();
    if (c.value == nullptr) {
      unsetenv("KANDREL_DRIVES");
    } else {
      setenv("KANDREL_DRIVES", c.value, 1);
    }
    EXPECT_EQ(MountDrivesFromEnvironment(), c.line);
    EXPECT_EQ(CurrentDrive(), c.drive);
    EXPECT_EQ(FindDrive('C')->HostFolder, "/");
    // An ASSERT, because the lines below use the drive that was found. For "D=.." the process
    // stands in upload/SEND, so D: is upload and its current folder is SEND.
    ASSERT_EQ(FindDrive('D') != nullptr, !c.dHost.empty());
    if (!c.dHost.empty()) {
      EXPECT_EQ(FindDrive('D')->HostFolder, c.dHost);
      EXPECT_EQ(CurrentDirectory('D'), "SEND");
    }
  }
  // The variable and the working directory belong to the whole process and would otherwise reach
  // the tests that follow.
  unsetenv("KANDREL_DRIVES");
  ASSERT_EQ(chdir(saved), 0);
}

}  // namespace
}  // namespace kandrel::platform::drives
