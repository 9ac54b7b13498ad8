// The services of names: attributes, removals, renames, run folders, locks and temporary files,
// over both host files.
#include <gtest/gtest.h>

#include "platform/dos_fixture.h"

namespace kandrel::platform::dos {
namespace {

class DosNamesTest : public DosTest {};
INSTANTIATE_TEST_SUITE_P(HostFiles, DosNamesTest, BothHostFiles, HostFilesParamName);

// A file must go away under its long name, its alias or another letter case, through either
// service where the row says so. The file is written anew in each round because the round before
// removed it.
TEST_P(DosNamesTest, DeleteRemovesAFileByAnyOfItsNames) {
  struct Case {
    const char* path;
    bool longService;
  };
  const Case cases[] = {
      {"T:\\Long Report.text", true},
      {"T:\\LONGRE~1.TEX", true},
      {"T:\\LONGRE~1.TEX", false},
      {"t:\\long report.TEXT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    folder.Write("Long Report.text", "content");
    // Opening by the alias first shows that LONGRE~1.TEX leads to the file. Without that,
    // ErrFileNotFound for the alias after the delete would prove little.
    ASSERT_EQ(OpenFile("T:\\LONGRE~1.TEX", 0).Error, 0);
    ResetDos();
    Reply reply = c.longService ? LfnDeleteFile(c.path) : DeleteFile(c.path);
    EXPECT_EQ(reply.Error, 0);
    EXPECT_FALSE(folder.Exists("Long Report.text"));
    EXPECT_EQ(OpenFile("T:\\Long Report.text", 0).Error, ErrFileNotFound);
    EXPECT_EQ(OpenFile("T:\\LONGRE~1.TEX", 0).Error, ErrFileNotFound);
  }
}

TEST_P(DosNamesTest, DeleteRefusals) {
  folder.Write("kept.txt", "k");
  folder.MakeFolder("Sub");
  folder.Write("locked.txt", "l");
  chmod(folder.Host("locked.txt").c_str(), 0444);
  struct Case {
    const char* path;
    uint16_t error;
  };
  const Case cases[] = {
      {"T:\\missing.txt", ErrFileNotFound},
      {"T:\\Nowhere\\kept.txt", ErrPathNotFound},
      {"T:\\Sub", ErrAccessDenied},
      {"T:\\locked.txt", ErrAccessDenied},
      {"T:\\*.txt", ErrFileNotFound},
      {"T:\\kep?.txt", ErrFileNotFound},
      {"T:\\", ErrAccessDenied},
      {"Q:\\kept.txt", ErrInvalidDrive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DeleteFile(c.path).Error, c.error);
    EXPECT_EQ(LfnDeleteFile(c.path).Error, c.error);
  }
  // These files were the targets of the refused calls, so a refusal that still removed something
  // shows here.
  EXPECT_TRUE(folder.Exists("kept.txt"));
  EXPECT_TRUE(folder.Exists("locked.txt"));
  MountWithoutLongNames();
  EXPECT_EQ(LfnDeleteFile("T:\\kept.txt").Error, ErrNoLongNames);
  EXPECT_EQ(DeleteFile("T:\\KEPT.TXT").Error, 0);
}

// Of 100 free bytes, writing 60 leaves 40, and the delete brings the count back to 100. The handle
// is closed before the first reading so that the write is finished.
TEST_P(DosNamesTest, DeleteGivesTheBytesBackToADriveWithABudget) {
  drives::DriveProperties properties;
  properties.FreeBytes = 100;
  Mount(properties);
  uint16_t handle = Create("T:\\PART.MSG");
  WriteText(handle, std::string(60, 'p'));
  CloseHandle(handle);
  EXPECT_EQ(drives::FindDrive('T')->FreeBytes, 40);
  EXPECT_EQ(DeleteFile("T:\\PART.MSG").Error, 0);
  EXPECT_EQ(drives::FindDrive('T')->FreeBytes, 100);
}

// The host folder holds two files whose names differ only in case, which are one name to DOS.
// T:\Ab.txt matches neither exactly, so the first in byte order wins: "AB.TXT" sorts before
// "ab.txt" because 'A' is 0x41 and 'a' is 0x61. Deleting the winner must uncover the other one.
TEST_P(DosNamesTest, DeletingANameLetsTheNameItShadowedBeFound) {
  folder.Write("AB.TXT", "upper");
  folder.Write("ab.txt", "lower");
  HandleReply first = OpenFile("T:\\Ab.txt", 0);
  ASSERT_EQ(first.Error, 0);
  EXPECT_EQ(ReadText(first.Handle, 10), "upper");  // the first in byte order
  CloseHandle(first.Handle);
  ASSERT_EQ(LfnDeleteFile("T:\\AB.TXT").Error, 0);
  HandleReply second = OpenFile("T:\\Ab.txt", 0);
  ASSERT_EQ(second.Error, 0);
  EXPECT_EQ(ReadText(second.Handle, 10), "lower");
  CloseHandle(second.Handle);
  // A name created again is found again.
  CloseHandle(Create("T:\\AB.TXT"));
  EXPECT_EQ(OpenFile("T:\\AB.TXT", 0).Error, 0);
}

TEST_P(DosNamesTest, AttributesOfPaths) {
  folder.MakeFolder("Dir");
  folder.Write("file.txt");
  folder.Write(".profile");
  folder.Write("locked.txt");
  chmod(folder.Host("locked.txt").c_str(), 0444);
  struct Case {
    const char* Path;
    uint16_t Error;
    uint16_t Attributes;
  } cases[] = {
      {"T:\\file.txt", 0, 0x20}, {"T:\\FILE.TXT", 0, 0x20},   {"T:\\.profile", 0, 0x22},
      {"T:\\PROFIL~1", 0, 0x22}, {"T:\\locked.txt", 0, 0x21}, {"T:\\dir", 0, 0x10},
      {"T:\\DIR\\.", 0, 0x10},   {"T:\\DIR\\", 0, 0x10},      {"T:\\", 0, 0x10},
      {"T:\\.", 0, 0x10},        {"T:\\missing", 2, 0},       {"T:\\missing\\x", 3, 0},
      {"T:\\file.txt\\.", 3, 0}, {"Q:\\", 0x0F, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    AttributeReply reply = GetAttributes(c.Path);
    EXPECT_EQ(reply.Error, c.Error);
    if (c.Error == 0) {
      EXPECT_EQ(reply.Attributes, c.Attributes);
    }
  }
}

// A rename onto a taken name replaces what is there, unless that is a folder or a read-only file.
// A refusal must leave both source and target as they were.
TEST_P(DosNamesTest, RenameReplacesTheTargetAndLeavesExactlyTheNewName) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    uint16_t error;
    std::set<std::string> names;  // afterwards
  };
  // The link row guards the user's file: replacing must remove the link itself, not write "neu"
  // through it into victim.txt. In the row of case variants both knd1.msg and Knd1.Msg stand for
  // the DOS name KND1.MSG, so both must go, or a later lookup could find the old content.
  const Case cases[] = {
      {"nothing there", [] {}, 0, {"KND1.MSG", "victim.txt"}},
      {"an earlier file", [&] { folder.Write("KND1.MSG", "alt"); }, 0, {"KND1.MSG", "victim.txt"}},
      {"a link to a file of the user",
       [&] { std::filesystem::create_symlink(folder.Host("victim.txt"), folder.Host("KND1.MSG")); },
       0,
       {"KND1.MSG", "victim.txt"}},
      {"case variants",
       [&] {
         folder.Write("knd1.msg", "alt");
         folder.Write("Knd1.Msg", "alt");
       },
       0,
       {"KND1.MSG", "victim.txt"}},
      {"a folder",
       [&] { folder.MakeFolder("KND1.MSG"); },
       ErrAccessDenied,
       {"KND1.MSG", "KND1.$$$", "victim.txt"}},
      {"a read-only case variant",
       [&] {
         folder.Write("knd1.msg", "alt");
         std::filesystem::permissions(folder.Host("knd1.msg"), std::filesystem::perms::owner_read);
       },
       ErrAccessDenied,
       {"knd1.msg", "KND1.$$$", "victim.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is emptied and made again under the same path, so the mounted drive still points
    // to it and nothing from the row before is left.
    std::filesystem::remove_all(folder.Path());
    std::filesystem::create_directory(folder.Path());
    folder.Write("victim.txt", "meins");
    folder.Write("KND1.$$$", "neu");
    // Runs after the two common files are written, because the link row points to victim.txt.
    c.prepare();
    EXPECT_EQ(LfnRenameFile("T:\\KND1.$$$", "T:\\KND1.MSG").Error, c.error);
    EXPECT_EQ(HostNames(folder.Path()), c.names);
    EXPECT_EQ(HostContent("victim.txt"), "meins");
    if (c.error == 0) {
      EXPECT_FALSE(std::filesystem::is_symlink(folder.Host("KND1.MSG")));
      EXPECT_EQ(HostContent("KND1.MSG"), "neu");
      // The folder cache knows the new name at once.
      EXPECT_EQ(GetAttributes("T:\\KND1.MSG").Error, 0);
      EXPECT_EQ(GetAttributes("T:\\KND1.$$$").Error, ErrFileNotFound);
    } else {
      EXPECT_EQ(HostContent("KND1.$$$"), "neu");
    }
  }
}

// The first two renames are refused and must leave KND1.$$$ in place, otherwise the third would
// have no source. The second drive has its own host folder, so moving there would need a copy, and
// the call answers ErrNotSameDevice.
TEST_P(DosNamesTest, ClassicRenameWorksWithoutLongNamesAndStaysOnItsDrive) {
  MountWithoutLongNames();
  TempFolder other;
  drives::DriveProperties properties;
  properties.HostFolder = other.Path();
  drives::MountDrive('U', properties);
  folder.Write("KND1.$$$", "neu");
  EXPECT_EQ(LfnRenameFile("T:\\KND1.$$$", "T:\\KND1.MSG").Error, ErrNoLongNames);
  EXPECT_EQ(RenameFile("T:\\KND1.$$$", "U:\\KND1.MSG").Error, ErrNotSameDevice);
  EXPECT_EQ(RenameFile("T:\\KND1.$$$", "T:\\KND1.MSG").Error, 0);
  EXPECT_EQ(HostNames(folder.Path()), (std::set<std::string>{"KND1.MSG"}));
}

TEST_P(DosNamesTest, FolderLockIsExclusiveUntilItIsGivenBack) {
  folder.MakeFolder("AUTOEXEC");
  HandleReply first = LockFolder("T:\\AUTOEXEC\\");
  ASSERT_EQ(first.Error, 0);
  EXPECT_EQ(LockFolder("t:\\autoexec").Error, ErrLockViolation);
  EXPECT_EQ(LockFolder("T:\\").Error, 0);  // another folder
  EXPECT_EQ(LockFolder("T:\\FEHLT").Error, ErrFileNotFound);
  EXPECT_EQ(UnlockFolder(first.Handle).Error, 0);
  EXPECT_EQ(UnlockFolder(first.Handle).Error, ErrInvalidHandle);
  HandleReply again = LockFolder("T:\\AUTOEXEC");
  EXPECT_EQ(again.Error, 0);
  EXPECT_TRUE(HostNames(folder.Host("AUTOEXEC")).empty());  // no file for the lock
  ResetDos();  // the program's end gives every lock back
  EXPECT_EQ(LockFolder("T:\\AUTOEXEC").Error, 0);
}

// Four names show how long the mark of a temporary file lasts. KND1 loses it by the rename and
// KND2 by the delete, KND3 still has it and is removed, and KND4 never got it because its create
// failed.
TEST_P(DosNamesTest, TemporaryFilesAreRemovedAtASignalUntilTheyAreRenamedOrRemoved) {
  folder.Write("other.txt", "x");
  folder.Write("KND4.$$$", "of another");
  for (const char* path : {"T:\\KND1.$$$", "T:\\KND2.$$$"}) {
    HandleReply created = CreateNewFile(path, AttrTemporary);
    ASSERT_EQ(created.Error, 0);
    // Closing does not take the mark away. The file stays noted until it is renamed or removed.
    EXPECT_EQ(CloseHandle(created.Handle).Error, 0);
  }
  LfnOpenReply third = LfnCreateOpen("T:\\KND3.$$$", 0x12, 0x20 | AttrTemporary, 0x10);
  ASSERT_EQ(third.Error, 0);
  EXPECT_EQ(CloseHandle(third.Handle).Error, 0);
  // A create that finds the name taken marks nothing: the file there is not the run's.
  EXPECT_EQ(CreateNewFile("T:\\KND4.$$$", AttrTemporary).Error, ErrFileExists);
  EXPECT_EQ(LfnRenameFile("T:\\KND1.$$$", "T:\\KND1.MSG").Error, 0);
  EXPECT_EQ(LfnDeleteFile("T:\\KND2.$$$").Error, 0);
  folder.Write("KND2.$$$", "of another");  // the name again, not marked
  temporaries::RemoveNotedFiles();
  // KND3.$$$ is the one name missing. KND2.$$$ is here because the new file under that name came
  // from outside, so the mark must have gone with the delete and not stayed with the name.
  EXPECT_EQ(HostNames(folder.Path()),
            (std::set<std::string>{"KND1.MSG", "KND2.$$$", "KND4.$$$", "other.txt"}));
}

// A temporary file is made by the writer threads after its create was answered. Where a link
// the folder does not list stands under the name, that create fails: the handle's next write
// or close reports it, or else the folder's next rename, and neither a signal, a removal nor a
// rename of the run touches the link.
TEST_P(DosNamesTest, TemporaryCreateThatFindsAnUnlistedLinkFailsAtTheCloseAndLeavesTheLink) {
  // The link's target does not exist, so the folder's listing leaves the link out and the create
  // cannot see beforehand that the name is taken. A create that followed the link would make
  // fehlt.txt, which is checked below.
  std::filesystem::create_symlink(folder.Host("fehlt.txt"), folder.Host("KND2.$$$"));
  // Run with and without the writer lanes, since the failure may surface at a different call in
  // each case.
  for (bool writeBehind : {true, false}) {
    SCOPED_TRACE(writeBehind);
    host::Levers levers;
    levers.WriterLanes = writeBehind;
    levers.LaneCount = 2;  // as on a machine of three CPUs or more
    host::UseHostFiles(host::Kind::Fast, levers);
    HandleReply first = CreateNewFile("T:\\KND1.$$$", AttrTemporary);
    ASSERT_EQ(first.Error, 0);
    WriteText(first.Handle, "teil 1");
    HandleReply second = CreateNewFile("T:\\KND2.$$$", AttrTemporary);
    // Two outcomes are accepted. If the create was answered before the link was found, a later
    // call reports the failure, so the results of this write and close are not checked. If the
    // link was found at once, the error must be ErrFileExists.
    if (second.Error == 0) {
      WriteHandle(second.Handle, "teil 2", 6);
      CloseHandle(second.Handle);
    } else {
      EXPECT_EQ(second.Error, ErrFileExists);
    }
    EXPECT_EQ(CloseHandle(first.Handle).Error, 0);
    // Neither a rename nor a delete may succeed on a name whose create failed, because either
    // would act on the link, which is not the run's own.
    EXPECT_NE(LfnRenameFile("T:\\KND2.$$$", "T:\\KND2.MSG").Error, 0);
    EXPECT_NE(LfnDeleteFile("T:\\KND2.$$$").Error, 0);
    temporaries::RemoveNotedFiles();
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Host("KND2.$$$")));
    // The first file was created properly and is still marked, so it is removed. That also frees
    // its name for the second round, where CreateNewFile needs it unused.
    EXPECT_FALSE(std::filesystem::exists(folder.Host("KND1.$$$")));
    EXPECT_FALSE(std::filesystem::exists(folder.Host("KND2.MSG")));
    EXPECT_FALSE(std::filesystem::exists(folder.Host("fehlt.txt")));
    // Clears the state of this round before the host files are set up again with the other
    // setting.
    ResetDos();
  }
}

// The first file is marked and the second is not. Renaming the second must not clear the mark of
// the first: if it did, Teil eins.$$$ would still be there after the removal.
TEST_P(DosNamesTest, ATemporaryCreateMarksTheCreatedFileAndNoOtherOne) {
  LfnOpenReply first = LfnCreateOpen("T:\\Teil eins.$$$", 0x12, 0x20 | AttrTemporary, 0x10);
  ASSERT_EQ(first.Error, 0);
  EXPECT_EQ(CloseHandle(first.Handle).Error, 0);
  LfnOpenReply second = LfnCreateOpen("T:\\Teil zwei.$$$", 0x12, 0x20, 0x10);
  ASSERT_EQ(second.Error, 0);
  EXPECT_EQ(CloseHandle(second.Handle).Error, 0);
  EXPECT_EQ(LfnRenameFile("T:\\Teil zwei.$$$", "T:\\Teil zwei.msg").Error, 0);
  temporaries::RemoveNotedFiles();
  EXPECT_EQ(HostNames(folder.Path()), (std::set<std::string>{"Teil zwei.msg"}));
}

// The first rename makes the drive deal with the folder, so anything it remembers from then is out
// of date once files change directly on the host. The next two renames must go by the real state:
// a read-only target that has just appeared, then a source that has gone.
TEST_P(DosNamesTest, ARenameSeesWhatChangedOutsideJustBeforeIt) {
  folder.Write("a.txt", "a");
  ASSERT_EQ(LfnRenameFile("T:\\a.txt", "T:\\b.txt").Error, 0);
  folder.Write("ziel.txt", "of another");
  chmod(folder.Host("ziel.txt").c_str(), 0444);
  EXPECT_EQ(LfnRenameFile("T:\\b.txt", "T:\\ziel.txt").Error, ErrAccessDenied);
  // This succeeds only if the refused rename left b.txt in place.
  ASSERT_EQ(unlink(folder.Host("b.txt").c_str()), 0);
  EXPECT_EQ(LfnRenameFile("T:\\b.txt", "T:\\c.txt").Error, ErrFileNotFound);
}

}  // namespace
}  // namespace kandrel::platform::dos

namespace kandrel::platform::dos {
namespace {

class DosMakeDirectoryTest : public DosTest {};
INSTANTIATE_TEST_SUITE_P(HostFiles, DosMakeDirectoryTest, BothHostFiles, HostFilesParamName);

// DOS names use the code page, where byte 0x81 is the u umlaut, while the host name is UTF-8 with
// the bytes C3 BC. The \x escapes end where they should because the 'r' after them is not a hex
// digit.
TEST_P(DosMakeDirectoryTest, LongNamedFolderStaysAndRefusalsAreDosErrors) {
  folder.Write("taken.txt", "t");
  ASSERT_EQ(LfnMakeDirectory("T:\\.local").Error, 0);
  ASSERT_EQ(LfnMakeDirectory("T:\\.local\\Zustand f\x81r Kandrel").Error, 0);
  EXPECT_TRUE(std::filesystem::is_directory(folder.Host(".local/Zustand f\xc3\xbcr Kandrel")));
  // Seen at once by the lookups, and it stays after the program's end.
  EXPECT_EQ(LfnGetAttributes("T:\\.local\\Zustand f\x81r Kandrel").Error, 0);
  // A folder made by the run is not noted as temporary, so this removal must pass it by.
  temporaries::RemoveNotedFiles();
  EXPECT_TRUE(std::filesystem::is_directory(folder.Host(".local/Zustand f\xc3\xbcr Kandrel")));
  struct Case {
    const char* Path;
    uint16_t Error;
  };
  // A taken name gives ErrAccessDenied whether a folder or a file holds it, and so does the root.
  // A missing parent, a wildcard or a forbidden character gives ErrPathNotFound.
  const Case cases[] = {
      {"T:\\.local", ErrAccessDenied}, {"T:\\taken.txt", ErrAccessDenied},
      {"T:\\", ErrAccessDenied},       {"T:\\fehlt\\neu", ErrPathNotFound},
      {"T:\\neu*", ErrPathNotFound},   {"T:\\a|b", ErrPathNotFound},
      {"Q:\\neu", ErrInvalidDrive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(LfnMakeDirectory(c.Path).Error, c.Error);
  }
  // The flag is set on the mounted drive itself and must count for the very next call. It is taken
  // back afterwards so that the last refusal is due to the missing long names.
  drives::FindDrive('T')->WriteProtected = true;
  EXPECT_EQ(LfnMakeDirectory("T:\\neu").Error, ErrAccessDenied);
  drives::FindDrive('T')->WriteProtected = false;
  MountWithoutLongNames();
  EXPECT_EQ(LfnMakeDirectory("T:\\NEU").Error, ErrNoLongNames);
  // The refused call must not have made the folder before it reported the error.
  EXPECT_FALSE(folder.Exists("NEU"));
}

}  // namespace
}  // namespace kandrel::platform::dos
