// The long-name services beside the searches, over both host files.
#include <gtest/gtest.h>

#include "platform/dos_fixture.h"

namespace kandrel::platform::dos {
namespace {

class DosLongNamesTest : public DosTest {};
INSTANTIATE_TEST_SUITE_P(HostFiles, DosLongNamesTest, BothHostFiles, HostFilesParamName);

// The reply is checked on a drive with long names, then on a missing drive, then on the same drive
// mounted without them. The remount comes last because it changes what T: answers from then on.
TEST_P(DosLongNamesTest, VolumeInformationTellsWhetherADriveHasLongNames) {
  char name[32];
  // Filled with 'x' so that the terminator the later string comparison relies on must come from
  // the service, not from zeros already in the buffer.
  std::memset(name, 'x', sizeof name);
  VolumeInfoReply reply = LfnVolumeInfo("T:\\", name, sizeof name);
  EXPECT_EQ(reply.Error, 0);
  EXPECT_EQ(reply.Flags & 0x4000, 0x4000);
  EXPECT_EQ(reply.Flags & 0x0002, 0x0002);  // case preserved
  EXPECT_EQ(reply.MaxNameLength, 255);
  EXPECT_EQ(reply.MaxPathLength, 260);
  EXPECT_STREQ(name, "VFAT");
  // Three bytes cannot hold "VFAT" and its terminator. The name is cut to "VFA" with no terminator
  // and the call still succeeds, so the check below builds its string from an explicit length.
  char tiny[3] = {'x', 'x', 'x'};
  EXPECT_EQ(LfnVolumeInfo("t:\\", tiny, sizeof tiny).Error, 0);
  EXPECT_EQ(std::string(tiny, 3), "VFA");
  EXPECT_EQ(LfnVolumeInfo("Q:\\", name, sizeof name).Error, ErrInvalidDrive);
  MountWithoutLongNames();
  EXPECT_EQ(LfnVolumeInfo("T:\\", name, sizeof name).Error, ErrNoLongNames);
}

// The classic call at the end proves that the file exists and the drive is reachable, so the
// errors before it come from the missing long names alone.
TEST_P(DosLongNamesTest, EveryLongNameServiceFailsOnADriveWithoutLongNames) {
  MountWithoutLongNames();
  folder.Write("FILE.TXT");
  char buffer[80];
  uint8_t findData[LongFindDataSize];
  EXPECT_EQ(LfnCreateOpen("T:\\FILE.TXT", 0, 0, 1).Error, ErrNoLongNames);
  EXPECT_EQ(LfnGetPathName("T:\\FILE.TXT", 1, buffer, sizeof buffer).Error, ErrNoLongNames);
  EXPECT_EQ(LfnGetAttributes("T:\\FILE.TXT").Error, ErrNoLongNames);
  EXPECT_EQ(LfnFindFirst("T:\\*.*", 0x3F, 0, 0, findData).Error, ErrNoLongNames);
  EXPECT_EQ(GetAttributes("T:\\FILE.TXT").Attributes, 0x20);  // the classic ones still work
}

TEST_P(DosLongNamesTest, LongCreateOpenActions) {
  folder.MakeFolder("Out");
  struct Case {
    const char* Path;
    uint16_t Access;
    uint16_t Action;
    uint16_t Error;
    uint16_t ActionTaken;
    const char* HostName;  // the file that should hold "data" afterwards, or ""
  } cases[] = {
      {"T:\\out\\My Report.doc", 0x12, 0x12, 0, 2, "My Report.doc"},
      {"T:\\OUT\\MY REPORT.DOC", 0x12, 0x12, 0, 3, "My Report.doc"},
      {"T:\\OUT\\MYREPO~1.DOC", 0x12, 0x02, 0, 3, "My Report.doc"},
      {"T:\\out\\my report.doc", 0x20, 0x01, 0, 1, ""},
      {"T:\\out\\My Report.doc", 0x20, 0x10, ErrFileExists, 0, ""},
      {"T:\\out\\missing.doc", 0x20, 0x01, ErrFileNotFound, 0, ""},
      {"T:\\out\\missing.doc", 0x12, 0x02, ErrFileNotFound, 0, ""},
      {"T:\\nowhere\\new.doc", 0x12, 0x12, ErrPathNotFound, 0, ""},
      {"T:\\out\\bad|name.doc", 0x12, 0x12, ErrPathNotFound, 0, ""},
      {"T:\\out", 0x20, 0x01, ErrAccessDenied, 0, ""},
      {"T:\\out\\x.doc", 0x03, 0x12, ErrInvalidAccess, 0, ""},
      {"Q:\\x.doc", 0x12, 0x12, ErrInvalidDrive, 0, ""},
  };
  // In the rows, action 0x12 creates a missing file and replaces an existing one, 0x02 replaces
  // but does not create, 0x01 opens but does not create, and 0x10 refuses a name that is taken.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    LfnOpenReply reply = LfnCreateOpen(c.Path, c.Access, 0x20, c.Action);
    EXPECT_EQ(reply.Error, c.Error);
    if (c.Error != 0) {
      // A refused open gives no handle to write to or close.
      continue;
    }
    EXPECT_EQ(reply.ActionTaken, c.ActionTaken);
    if (*c.HostName) {
      WriteText(reply.Handle, "data");
    }
    // Closed before the host file is read, so the check does not depend on when written bytes
    // reach the host.
    CloseHandle(reply.Handle);
    if (*c.HostName) {
      EXPECT_EQ(HostContent(std::string("Out/") + c.HostName), "data");
    }
  }
  // A refused create that left an empty x.doc behind, or a replace that made a second file under
  // the alias, would raise this count to 2.
  auto entries = drives::ListFolder(folder.Host("Out"));
  ASSERT_EQ(entries->size(), 1u);  // every case reached the one file
  EXPECT_EQ((*entries)[0].HostName, "My Report.doc");
}

TEST_P(DosLongNamesTest, LongCreateRespectsReadOnlyFiles) {
  folder.Write("locked.txt", "keep");
  chmod(folder.Host("locked.txt").c_str(), 0444);
  EXPECT_EQ(LfnCreateOpen("T:\\locked.txt", 0x12, 0x20, 0x12).Error, ErrAccessDenied);
  // Replacing the contents is refused even with access 0x20, the same access that opens the file
  // for reading just below. The protection therefore covers the action as well as later writes.
  EXPECT_EQ(LfnCreateOpen("T:\\locked.txt", 0x20, 0x20, 0x02).Error, ErrAccessDenied);
  LfnOpenReply reading = LfnCreateOpen("T:\\locked.txt", 0x20, 0x20, 0x01);
  EXPECT_EQ(reading.Error, 0);
  EXPECT_EQ(HostContent("locked.txt"), "keep");
  // Attribute 0x21 is 0x20 plus the read-only bit 0x01. It must not lock out the creating handle,
  // yet it must be there once that handle is closed.
  LfnOpenReply created = LfnCreateOpen("T:\\fresh.txt", 0x12, 0x21, 0x12);
  ASSERT_EQ(created.Error, 0);
  WriteText(created.Handle, "first");  // the handle of the create may still write
  CloseHandle(created.Handle);
  EXPECT_EQ(GetAttributes("T:\\fresh.txt").Attributes, 0x21);
}

// Form 1, with or without 0x8000, gives the short path and form 2 the long one, and both want an
// existing name. Form 0 folds "." and ".." and takes the host's spelling where a name exists. A
// missing last name is kept as typed, so T:\out\New File.txt becomes T:\Out\New File.txt, but a
// missing folder is still an error.
TEST_P(DosLongNamesTest, PathNamesInTheirThreeForms) {
  folder.MakeFolder("Out");
  folder.Write("Out/My Report.doc");
  struct Case {
    const char* Path;
    uint16_t Form;
    uint16_t Error;
    const char* Expected;
  } cases[] = {
      {"T:\\out\\my report.doc", 0x8001, 0, "T:\\OUT\\MYREPO~1.DOC"},
      {"T:\\OUT\\MYREPO~1.DOC", 0x0002, 0, "T:\\Out\\My Report.doc"},
      {"t:\\out\\..\\out\\.\\my report.doc", 0x0000, 0, "T:\\Out\\My Report.doc"},
      {"T:\\out\\New File.txt", 0x0000, 0, "T:\\Out\\New File.txt"},
      {"T:\\out\\New File.txt", 0x0001, ErrFileNotFound, ""},
      {"T:\\none\\file.txt", 0x0000, ErrPathNotFound, ""},
      {"T:\\out", 0x0001, 0, "T:\\OUT"},
      {"T:\\", 0x0002, 0, "T:\\"},
      {"T:\\out\\x", 0x0003, ErrInvalidFunction, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    Reply reply = LfnGetPathName(c.Path, c.Form, buffer, sizeof buffer);
    EXPECT_EQ(reply.Error, c.Error);
    if (c.Error == 0) {
      EXPECT_STREQ(buffer, c.Expected);
    }
  }
}

// With 5 bytes the result is "T:\fi" without a terminator, and the sixth byte must still be the
// 'x' of the fill. The whole path has 11 characters, so 12 bytes just hold it with its terminator.
TEST_P(DosLongNamesTest, PathNameWritesNoMoreThanTheBufferHolds) {
  folder.Write("file.txt");
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(LfnGetPathName("T:\\file.txt", 2, buffer, 5).Error, 0);
  EXPECT_EQ(std::string(buffer, 6), "T:\\fix");
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(LfnGetPathName("T:\\file.txt", 2, buffer, 12).Error, 0);
  EXPECT_EQ(std::string(buffer, 12), std::string("T:\\file.txt\0", 12));
}

// A program may create by long name, ask for the short path and hand that to a classic create. The
// alias must lead back to the long-named file: a second file called MEINEN~1.MSG would make the
// folder's count 2.
TEST_P(DosLongNamesTest, LongOpenThenShortPathThenClassicCreateReachTheSameFile) {
  folder.MakeFolder("Out");
  LfnOpenReply created = LfnCreateOpen("T:\\Out\\Meine Nachricht.msg", 0x12, 0x20, 0x12);
  ASSERT_EQ(created.Error, 0);
  EXPECT_EQ(created.ActionTaken, 2);
  CloseHandle(created.Handle);
  char shortPath[79];
  ASSERT_EQ(LfnGetPathName("T:\\Out\\Meine Nachricht.msg", 0x8001, shortPath, 79).Error, 0);
  EXPECT_STREQ(shortPath, "T:\\OUT\\MEINEN~1.MSG");
  HandleReply classic = CreateFile(shortPath, 0);
  ASSERT_EQ(classic.Error, 0);
  WriteText(classic.Handle, "Hallo");
  CloseHandle(classic.Handle);
  EXPECT_EQ(HostContent("Out/Meine Nachricht.msg"), "Hallo");
  EXPECT_EQ(drives::ListFolder(folder.Host("Out"))->size(), 1u);
}

// The short path asked for after a create must match a fresh lookup, even if the file was deleted,
// the drive moved or another file created in between. An answer remembered from the create would
// be wrong in those cases.
TEST_P(DosLongNamesTest, ShortPathRightAfterALongCreateNamesWhatIsThereNow) {
  enum class Between { Nothing, DeleteIt, RemountElsewhere, CreateAnother };
  struct Case {
    const char* Name;
    const char* Created;
    Between Then;
    uint16_t Error;
    const char* Expected;  // nullptr: as a lookup of the path gives it, not the sibling's
  } cases[] = {
      {"plain", "T:\\Out\\Meine Nachricht.msg", Between::Nothing, 0, "T:\\OUT\\MEINEN~1.MSG"},
      {"folder in other case", "t:\\out\\Neue Datei.txt", Between::Nothing, 0,
       "T:\\OUT\\NEUEDA~1.TXT"},
      {"alias taken by a sibling", "T:\\Out\\Meine Nachrichten.msg", Between::Nothing, 0, nullptr},
      {"deleted", "T:\\Out\\Meine Nachricht.msg", Between::DeleteIt, ErrFileNotFound, ""},
      {"drive moved", "T:\\Out\\Meine Nachricht.msg", Between::RemountElsewhere, ErrPathNotFound,
       ""},
      {"another create", "T:\\Out\\KND1.MSG", Between::CreateAnother, 0, "T:\\OUT\\KND1.MSG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder root;
    root.MakeFolder("Out");
    // Both long names shorten to the stem MEINEN, and the sibling is there first, so it keeps
    // MEINEN~1.MSG. The new file must get some other alias, which the test does not fix.
    if (std::string(c.Name) == "alias taken by a sibling") {
      root.Write("Out/Meine Nachricht 2.msg");  // holds MEINEN~1.MSG before the create
    }
    drives::DriveProperties properties;
    properties.HostFolder = root.Path();
    drives::MountDrive('T', properties);
    // The folder is looked up once before the create, so a listing kept from this moment would
    // lack the new file.
    ASSERT_EQ(drives::Resolve("T:\\Out").Error, 0);
    LfnOpenReply created = LfnCreateOpen(c.Created, 0x12, 0x20, 0x12);
    ASSERT_EQ(created.Error, 0);
    CloseHandle(created.Handle);
    // Declared outside the branch so that it stays in scope until the drive is unmounted. It has
    // no Out folder, hence ErrPathNotFound after the remount.
    TempFolder elsewhere;
    if (c.Then == Between::DeleteIt) {
      ASSERT_EQ(LfnDeleteFile(c.Created).Error, 0);
    } else if (c.Then == Between::RemountElsewhere) {
      properties.HostFolder = elsewhere.Path();
      drives::MountDrive('T', properties);
    } else if (c.Then == Between::CreateAnother) {
      LfnOpenReply other = LfnCreateOpen("T:\\Out\\KND2.MSG", 0x12, 0x20, 0x12);
      ASSERT_EQ(other.Error, 0);
      CloseHandle(other.Handle);
    }
    char shortPath[80];
    std::memset(shortPath, 'x', sizeof shortPath);
    EXPECT_EQ(LfnGetPathName(c.Created, 0x8001, shortPath, 79).Error, c.Error);
    if (c.Error == 0) {
      std::string lookedUp = drives::Resolve(c.Created).ShortPath;
      EXPECT_EQ(shortPath, lookedUp);
      if (c.Expected != nullptr) {
        EXPECT_EQ(lookedUp, c.Expected);
      } else {
        EXPECT_NE(lookedUp, "T:\\OUT\\MEINEN~1.MSG");
      }
    }
    drives::UnmountDrive('T');
  }
}

// A trailing "." names the folder before it, so it fails with ErrPathNotFound after a file or a
// missing name. A missing last name without the dot gives ErrFileNotFound instead. Attributes are
// compared on failure too and must then be 0.
TEST_P(DosLongNamesTest, LongAttributesNameTheFolderOfATrailingDot) {
  folder.MakeFolder("Dir");
  folder.Write("Dir/file.txt");
  struct Case {
    const char* Path;
    uint16_t Error;
    uint16_t Attributes;
  } cases[] = {
      {"T:\\Dir\\.", 0, 0x10},
      {"T:\\dir\\.", 0, 0x10},
      {"T:\\.", 0, 0x10},
      {"T:\\DIR\\FILE.TXT", 0, 0x20},
      {"T:\\dir\\file.txt\\.", ErrPathNotFound, 0},
      {"T:\\none\\.", ErrPathNotFound, 0},
      {"T:\\Dir\\none", ErrFileNotFound, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    AttributeReply reply = LfnGetAttributes(c.Path);
    EXPECT_EQ(reply.Error, c.Error);
    EXPECT_EQ(reply.Attributes, c.Attributes);
  }
}

}  // namespace
}  // namespace kandrel::platform::dos
