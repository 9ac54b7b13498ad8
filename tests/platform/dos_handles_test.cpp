// The handle services: create, open, read, write, seek and close, over both host files.
#include <gtest/gtest.h>

#include "platform/dos_fixture.h"

namespace kandrel::platform::dos {
namespace {

// Exercises the handle services through paths on T: and checks the outcome from two sides, by the
// replies and by what the host folder then holds. Each test runs once over the plain and once over
// the fast host files, and where the two may differ the test asks for its parameter. The usual
// course is to prepare a file on the host or create one through a service, use its handle, close
// it and compare. Error cases also check that nothing on the host was created or changed.
class DosHandlesTest : public DosTest {};
// Without this line the parameterised suite would have no tests to run. The names come out as
// HostFiles/DosHandlesTest.InvalidHandles/Plain and the same with Fast.
INSTANTIATE_TEST_SUITE_P(HostFiles, DosHandlesTest, BothHostFiles, HostFilesParamName);

TEST_P(DosHandlesTest, CreateWriteReadBackAndSeek) {
  uint16_t handle = Create("T:\\DATA.BIN");
  EXPECT_GE(handle, 5);
  WriteText(handle, "hello, world");
  EXPECT_EQ(CloseHandle(handle).Error, 0);
  EXPECT_EQ(HostContent("DATA.BIN"), "hello, world");

  HandleReply opened = OpenFile("t:\\data.bin", 0);
  ASSERT_EQ(opened.Error, 0);
  EXPECT_EQ(ReadText(opened.Handle, 5), "hello");
  // Origin 0 counts from the start, 1 from the current position, 2 from the end. The file has 12
  // bytes, so 5 back from the end is 7, where "world" begins.
  SeekReply end = SeekHandle(opened.Handle, 2, -5);
  EXPECT_EQ(end.Error, 0);
  EXPECT_EQ(end.Position, 7u);
  EXPECT_EQ(ReadText(opened.Handle, 100), "world");
  // Reading at the end is no error; a count of zero is the sign that the file is used up.
  EXPECT_EQ(ReadText(opened.Handle, 100), "");
  EXPECT_EQ(SeekHandle(opened.Handle, 0, 7).Position, 7u);
  // From 7 back by 2 gives 5; the two bytes read there bring the position to 7 again, so the next
  // seek by -100 would land before the start.
  EXPECT_EQ(SeekHandle(opened.Handle, 1, -2).Position, 5u);
  EXPECT_EQ(ReadText(opened.Handle, 2), ", ");
  EXPECT_EQ(SeekHandle(opened.Handle, 1, -100).Error, ErrNegativeSeek);
  EXPECT_EQ(SeekHandle(opened.Handle, 3, 0).Error, ErrInvalidFunction);
  EXPECT_EQ(CloseHandle(opened.Handle).Error, 0);
  // A closed handle must be refused at once, until a later open hands the number out again.
  EXPECT_EQ(CloseHandle(opened.Handle).Error, ErrInvalidHandle);
}

TEST_P(DosHandlesTest, ClassicCreateEmptiesAnExistingFileFoundByAnyOfItsNames) {
  folder.Write("Long Report.text", "old content");
  // The short alias is six letters without the blank, ~1 and three letters of the extension. The
  // create must find the long-named file by it instead of making a second file called
  // LONGRE~1.TEX.
  uint16_t handle = Create("T:\\LONGRE~1.TEX");
  WriteText(handle, "new");
  CloseHandle(handle);
  EXPECT_EQ(HostContent("Long Report.text"), "new");
  // Closed without a write, so the empty content shows that the create itself did the emptying.
  handle = Create("T:\\long report.TEXT");
  CloseHandle(handle);
  EXPECT_EQ(HostContent("Long Report.text"), "");
}

// An existing file is replaced by both creates whether it holds bytes or none (an empty one is
// not emptied again).
TEST_P(DosHandlesTest, CreatesReplaceEmptyAndFullFilesAlike) {
  struct Case {
    const char* name;
    const char* before;
    bool longCreate;
  } cases[] = {
      {"EMPTY.TXT", "", false},
      {"FULL.TXT", "old content", false},
      {"Long Empty.txt", "", true},
      {"Long Full.txt", "old content", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write(c.name, c.before);
    std::string dosPath = std::string("T:\\") + c.name;
    uint16_t handle = 0;
    if (c.longCreate) {
      // In the last argument 10h allows creating a missing file and 02h replacing an existing one;
      // 20h before it is the archive attribute. Action 3 in the reply means replaced, as opposed
      // to 1 for opened and 2 for created.
      LfnOpenReply replaced = LfnCreateOpen(dosPath.c_str(), 0x12, 0x20, 0x12);
      ASSERT_EQ(replaced.Error, 0);
      EXPECT_EQ(replaced.ActionTaken, 3);
      handle = replaced.Handle;
    } else {
      handle = Create(dosPath.c_str());
    }
    WriteText(handle, "new");
    // Reads back through the same handle before the close, so the new bytes must be visible even
    // if they have not reached the host yet.
    SeekHandle(handle, 0, 0);
    EXPECT_EQ(ReadText(handle, 20), "new");
    CloseHandle(handle);
    EXPECT_EQ(HostContent(c.name), "new");
  }
}

// The name is cut to eight characters, the extension to three, and ASCII letters become capitals:
// LongFileName.text ends up as LONGFILE.TEX.
TEST_P(DosHandlesTest, ClassicCreateOfANewNameCutsItToEightDotThree) {
  struct Case {
    const char* Path;
    const char* HostName;
  } cases[] = {
      {"T:\\LongFileName.text", "LONGFILE.TEX"},
      {"T:\\short.txt", "SHORT.TXT"},
      {"T:\\noext", "NOEXT"},
      {"T:\\\x84rger.txt", "\xC3\xA4RGER.TXT"},  // code page 437 letters are kept as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    HandleReply reply = CreateFile(c.Path, 0);
    ASSERT_EQ(reply.Error, 0);
    CloseHandle(reply.Handle);
    EXPECT_TRUE(folder.Exists(c.HostName));
  }
  // On a drive without long names a second dot or a blank makes the path invalid, while an
  // extension that is merely too long is still cut, from DOCUMENT to DOC.
  MountWithoutLongNames();
  HandleReply reply = CreateFile("T:\\My.Report.doc", 0);
  EXPECT_EQ(reply.Error, ErrPathNotFound);
  reply = CreateFile("T:\\Another Long.doc", 0);
  EXPECT_EQ(reply.Error, ErrPathNotFound);
  reply = CreateFile("T:\\ANOTHERL.DOCUMENT", 0);
  ASSERT_EQ(reply.Error, 0);
  CloseHandle(reply.Handle);
  EXPECT_TRUE(folder.Exists("ANOTHERL.DOC"));
}

TEST_P(DosHandlesTest, TrailingDotsOfANameAreDropped) {
  uint16_t handle = Create("T:\\NAME.");
  WriteText(handle, "dot");
  CloseHandle(handle);
  EXPECT_TRUE(folder.Exists("NAME"));
  EXPECT_FALSE(folder.Exists("NAME."));
  // The spellings differ in dots, case and a "." folder, yet each must lead to the one file named
  // NAME.
  for (const char* path : {"T:\\NAME.", "T:\\NAME", "T:\\name..", "T:\\.\\NAME."}) {
    SCOPED_TRACE(path);
    HandleReply opened = OpenFile(path, 0);
    ASSERT_EQ(opened.Error, 0);
    EXPECT_EQ(ReadText(opened.Handle, 10), "dot");
    CloseHandle(opened.Handle);
  }
  // The long create drops the dot as well but keeps the blank and the small letters.
  LfnOpenReply created = LfnCreateOpen("T:\\Bericht 2026.", 0x12, 0x20, 0x12);
  ASSERT_EQ(created.Error, 0);
  CloseHandle(created.Handle);
  EXPECT_TRUE(folder.Exists("Bericht 2026"));
  // Going up from the root stays in the root, so the file is still found.
  HandleReply fromRoot = OpenFile("T:\\..\\NAME.", 0);  // ".." keeps its dots
  EXPECT_EQ(fromRoot.Error, 0);
  CloseHandle(fromRoot.Handle);
}

// A missing last name is "file not found", while a missing folder before it is "path not found". A
// file standing where a folder is needed counts as a missing path.
TEST_P(DosHandlesTest, OpenAndCreateErrors) {
  folder.MakeFolder("dir");
  folder.Write("dir/file.txt", "x");
  struct Case {
    const char* Path;
    uint8_t Access;
    uint16_t Error;
  } cases[] = {
      {"T:\\dir\\missing.txt", 0, ErrFileNotFound},
      {"T:\\nodir\\file.txt", 0, ErrPathNotFound},
      {"T:\\dir\\file.txt\\x", 0, ErrPathNotFound},
      {"Q:\\file.txt", 0, ErrInvalidDrive},
      {"T:\\dir", 0, ErrAccessDenied},
      {"T:\\", 0, ErrAccessDenied},
      {"T:\\dir\\file.txt", 3, ErrInvalidAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(OpenFile(c.Path, c.Access).Error, c.Error);
  }
  EXPECT_EQ(CreateFile("T:\\nodir\\new.txt", 0).Error, ErrPathNotFound);
  EXPECT_EQ(CreateFile("T:\\dir", 0).Error, ErrAccessDenied);
  EXPECT_EQ(CreateFile("T:\\dir\\a*b.txt", 0).Error, ErrPathNotFound);
  // A failed create must not make the missing folder on its way.
  EXPECT_FALSE(folder.Exists("nodir"));
}

TEST_P(DosHandlesTest, ReadOnlyFilesRefuseWriting) {
  folder.Write("locked.txt", "keep");
  chmod(folder.Host("locked.txt").c_str(), 0444);
  EXPECT_EQ(OpenFile("T:\\locked.txt", 1).Error, ErrAccessDenied);
  EXPECT_EQ(OpenFile("T:\\locked.txt", 2).Error, ErrAccessDenied);
  // The low three bits hold the access and the higher ones the sharing mode: 12h asks for access
  // 2, reading and writing, and 20h below for access 0, reading.
  EXPECT_EQ(OpenFile("T:\\locked.txt", 0x12).Error, ErrAccessDenied);
  EXPECT_EQ(CreateFile("T:\\locked.txt", 0).Error, ErrAccessDenied);
  HandleReply reading = OpenFile("T:\\locked.txt", 0x20);
  ASSERT_EQ(reading.Error, 0);
  EXPECT_EQ(ReadText(reading.Handle, 10), "keep");
  // Writing is refused by the handle's own access code here, not at the open.
  EXPECT_EQ(WriteHandle(reading.Handle, "x", 1).Error, ErrAccessDenied);
  EXPECT_EQ(HostContent("locked.txt"), "keep");
}

// The calls sit in the array's initialisers, so they have run in the order listed before the loop
// looks at the first result. A later case therefore meets whatever an earlier one left behind.
TEST_P(DosHandlesTest, WriteProtectedDriveRefusesEveryChangeButStillReads) {
  folder.Write("old.txt", "keep");
  drives::DriveProperties properties;
  properties.WriteProtected = true;
  Mount(properties);
  const struct {
    const char* what;
    uint16_t error;
  } cases[] = {
      {"classic create of a new name", CreateFile("T:\\NEW.TXT", 0).Error},
      {"classic create over a file", CreateFile("T:\\old.txt", 0).Error},
      {"open for writing", OpenFile("T:\\old.txt", 1).Error},
      {"open for reading and writing", OpenFile("T:\\old.txt", 2).Error},
      {"long create of a new name", LfnCreateOpen("T:\\New file.txt", 0x12, 0x20, 0x12).Error},
      {"long replace", LfnCreateOpen("T:\\old.txt", 0x20, 0x20, 0x02).Error},
      {"classic delete", DeleteFile("T:\\old.txt").Error},
      {"long delete", LfnDeleteFile("T:\\old.txt").Error},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error, ErrAccessDenied) << c.what;
  }
  HandleReply reading = OpenFile("T:\\old.txt", 0);
  ASSERT_EQ(reading.Error, 0);
  EXPECT_EQ(ReadText(reading.Handle, 10), "keep");
  CloseHandle(reading.Handle);
  // One entry left means that no refused create added a file and no refused delete removed one.
  auto entries = drives::ListFolder(folder.Path());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(HostContent("old.txt"), "keep");
}

TEST_P(DosHandlesTest, AccessCodesDecideWhatAHandleMayDo) {
  folder.Write("file.txt", "abc");
  HandleReply writeOnly = OpenFile("T:\\file.txt", 1);
  ASSERT_EQ(writeOnly.Error, 0);
  char buffer[4];
  EXPECT_EQ(ReadHandle(writeOnly.Handle, buffer, 3).Error, ErrAccessDenied);
  // Replaces the "a" at position 0. The handle stays open, and the second handle must see the X
  // nevertheless.
  WriteText(writeOnly.Handle, "X");
  HandleReply both = OpenFile("T:\\file.txt", 2);
  ASSERT_EQ(both.Error, 0);
  EXPECT_EQ(ReadText(both.Handle, 3), "Xbc");
  // Reading three bytes moved the shared read and write position to 3, so the "d" is appended:
  // "Xbcd". The host is checked before either handle is closed.
  WriteText(both.Handle, "d");
  EXPECT_EQ(HostContent("file.txt"), "Xbcd");
}

TEST_P(DosHandlesTest, AtMostFifteenFilesAreOpenAtOnce) {
  folder.Write("file.txt");
  std::vector<uint16_t> taken;
  for (int i = 0; i < 15; ++i) {
    // Opening the same file again takes a further handle each time, so one file is enough to fill
    // the table from 5 to 19.
    HandleReply reply = OpenFile("T:\\file.txt", 0);
    ASSERT_EQ(reply.Error, 0);
    taken.push_back(reply.Handle);
  }
  EXPECT_EQ(taken.front(), 5);
  EXPECT_EQ(taken.back(), 19);
  EXPECT_EQ(OpenFile("T:\\file.txt", 0).Error, ErrTooManyOpenFiles);
  EXPECT_EQ(CreateFile("T:\\NEW.TXT", 0).Error, ErrTooManyOpenFiles);
  // The lack of a handle has to be noticed before the host is touched, or an empty NEW.TXT would
  // remain.
  EXPECT_FALSE(folder.Exists("NEW.TXT"));
  // The lowest free number is handed out next, so the gap at 9 is filled; after the reset counting
  // begins at 5 again.
  CloseHandle(9);
  EXPECT_EQ(OpenFile("T:\\file.txt", 0).Handle, 9);
  ResetDos();
  EXPECT_EQ(OpenFile("T:\\file.txt", 0).Handle, 5);
}

TEST_P(DosHandlesTest, InvalidHandles) {
  char buffer[1];
  // Covers three kinds of number: 0, 1 and 4 lie below the first file handle, 5 and 19 are file
  // handles not open now, 20 and 999 lie beyond the last one.
  for (uint16_t handle : {0, 1, 4, 5, 19, 20, 999}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(ReadHandle(handle, buffer, 1).Error, ErrInvalidHandle);
    EXPECT_EQ(WriteHandle(handle, buffer, 1).Error, ErrInvalidHandle);
    EXPECT_EQ(SeekHandle(handle, 0, 0).Error, ErrInvalidHandle);
    EXPECT_EQ(GetFileDateTime(handle).Error, ErrInvalidHandle);
    EXPECT_EQ(CloseHandle(handle).Error, ErrInvalidHandle);
  }
}

TEST_P(DosHandlesTest, AWriteTheDiskCannotTakeReturnsTheCountWritten) {
  drives::DriveProperties properties;
  properties.FreeBytes = 10;
  Mount(properties);
  uint16_t handle = Create("T:\\FULL.TXT");
  // Ten of the 16 bytes fit. A full disk is not an error code here, so a caller must compare the
  // count with what it asked for.
  CountReply first = WriteHandle(handle, "0123456789abcdef", 16);
  EXPECT_EQ(first.Error, 0);
  EXPECT_EQ(first.Count, 10);
  CountReply second = WriteHandle(handle, "more", 4);
  EXPECT_EQ(second.Error, 0);
  EXPECT_EQ(second.Count, 0);
  // Back at 2, "AB" replaces "23" and the file keeps its ten bytes, so the write succeeds with no
  // room left.
  SeekHandle(handle, 0, 2);
  WriteText(handle, "AB");  // overwriting takes no more room
  CloseHandle(handle);
  EXPECT_EQ(HostContent("FULL.TXT"), "01AB456789");
  // The drive's free bytes go down as a file grows: 10 less 10 is 0, and the overwrite leaves that
  // unchanged.
  EXPECT_EQ(drives::FindDrive('T')->FreeBytes, 0);
}

// A file size limit makes the host refuse further bytes, as a full disk would. A long write
// goes to the host at once and returns the count written; a short one is taken into the
// handle's buffer, and the host's refusal is reported at the close, as DOS reports a failed
// write-behind. Either way the file holds what the host took.
TEST_P(DosHandlesTest, AWriteTheHostRefusesPartWayReturnsTheCountWrittenOrFailsAtTheClose) {
  const struct {
    const char* what;
    size_t length;
    uint16_t count;  // what the write returns
    uint16_t closeError;
  } cases[] = {
      {"long write", 40000, 10, 0},
      {"short write", 16, 16, ErrAccessDenied},
  };
  // Without buffers the host's refusal comes at the write itself.
  const bool buffered = GetParam() == host::Kind::Fast;
  // Repeating digits make the kept part easy to check, and 40000 still fits the 16-bit count.
  std::string data;
  for (int i = 0; i < 40000; ++i) {
    data += static_cast<char>('0' + i % 10);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t handle = Create("T:\\LIMIT.TXT");
    CountReply reply;
    Reply closed;
    {
      // The close belongs inside the limit's scope: a buffered short write meets the host's
      // refusal there. With the limit lifted first, all 16 bytes could be written.
      test_support::FileSizeLimit limit(10);
      reply = WriteHandle(handle, data.data(), static_cast<uint16_t>(c.length));
      closed = CloseHandle(handle);
    }
    EXPECT_EQ(reply.Error, 0);
    // Unbuffered, both lengths return 10 and close without an error; buffered, the short write
    // claims all 16 and the close reports the loss.
    EXPECT_EQ(reply.Count, buffered ? c.count : 10);
    EXPECT_EQ(closed.Error, buffered ? c.closeError : 0);
    EXPECT_EQ(HostContent("LIMIT.TXT"), "0123456789");
    // Removes the file so that the next case creates it afresh.
    ASSERT_EQ(DeleteFile("T:\\LIMIT.TXT").Error, 0);
  }
}

TEST_P(DosHandlesTest, AWriteOfNothingSetsTheSizeToThePosition) {
  folder.Write("cut.txt", "0123456789");
  HandleReply opened = OpenFile("T:\\cut.txt", 2);
  SeekHandle(opened.Handle, 0, 4);
  // With a count of zero the file ends at the position: at 4, "0123456789" becomes "0123".
  // WriteText with an empty string would cut a file in the same way.
  CountReply reply = WriteHandle(opened.Handle, "", 0);
  EXPECT_EQ(reply.Error, 0);
  EXPECT_EQ(reply.Count, 0);
  EXPECT_EQ(HostContent("cut.txt"), "0123");
}

TEST_P(DosHandlesTest, SeekPastFourGibibytesIsCappedNotWrapped) {
  int fd = open(folder.Host("huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Setting the length without writing gives 5 GiB of size without writing that much data.
  ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);
  close(fd);
  HandleReply opened = OpenFile("T:\\huge.bin", 0);
  ASSERT_EQ(opened.Error, 0);
  EXPECT_EQ(SeekHandle(opened.Handle, 2, 0).Position, 0xFFFFFFFFu);
  // The offset works out as -(2^30), and 5 GiB less 1 GiB is 100000000h, just one above what 32
  // bits hold. Wrapping would report 0, so this is the tightest case for the cap.
  EXPECT_EQ(SeekHandle(opened.Handle, 2, -static_cast<int32_t>((1LL << 30) + 1) + 1).Position,
            0xFFFFFFFFu);
  EXPECT_EQ(SeekHandle(opened.Handle, 0, -1).Position, 0xFFFFFFFFu);  // from the start: unsigned
  // One step on from FFFFFFFFh would again wrap to 0.
  EXPECT_EQ(SeekHandle(opened.Handle, 1, 1).Position, 0xFFFFFFFFu);
  EXPECT_EQ(SeekHandle(opened.Handle, 0, 100).Position, 100u);
}

// Seconds are stored halved and years counted from 1980: 13:45:31 in 2024 gives second field 15
// and year field 44. 2107 is the last year, as the field's seven bits end at 127.
TEST_P(DosHandlesTest, FileTimeIsPackedLocalTime) {
  folder.Write("dated.txt", "x");
  struct Case {
    int Year, Month, Day, Hour, Minute, Second;
    uint16_t Time, Date;
  } cases[] = {
      {2024, 3, 15, 13, 45, 31, (13 << 11) | (45 << 5) | 15, (44 << 9) | (3 << 5) | 15},
      {1980, 1, 1, 0, 0, 0, 0, (1 << 5) | 1},
      {1975, 6, 1, 12, 0, 0, 0, (1 << 5) | 1},  // before 1980: the earliest DOS date
      {2107, 12, 31, 23, 59, 58, (23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Year);
    tm local{};
    local.tm_year = c.Year - 1900;
    local.tm_mon = c.Month - 1;
    local.tm_mday = c.Day;
    local.tm_hour = c.Hour;
    local.tm_min = c.Minute;
    local.tm_sec = c.Second;
    // Lets mktime find out whether summer time applies; a fixed 0 could shift the hour for summer
    // dates.
    local.tm_isdst = -1;
    timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.Host("dated.txt").c_str(), times, 0), 0);
    HandleReply opened = OpenFile("T:\\dated.txt", 0);
    FileTimeReply reply = GetFileDateTime(opened.Handle);
    CloseHandle(opened.Handle);
    EXPECT_EQ(reply.Error, 0);
    EXPECT_EQ(reply.Time, c.Time);
    EXPECT_EQ(reply.Date, c.Date);
  }
}

// Counts the looks the machine gives its host while the program works.
class PollCounter : public pc::Host {
 public:
  // The machine takes ownership of this object, so the count lives with the test, which keeps it
  // readable and must outlive the host.
  explicit PollCounter(int& polls) : polls_(polls) {}
  void Idle(pc::Machine&) override {}
  void Poll(pc::Machine&) override { ++polls_; }

 private:
  int& polls_;
};

// A program that only reads and writes files still lets the host keep its display current.
TEST_P(DosHandlesTest, FileServicesGiveTheHostALookWhileWorkRuns) {
  int polls = 0;
  pc::ResetMachine(std::make_unique<PollCounter>(polls));
  uint16_t handle = Create("T:\\WORK.BIN");
  EXPECT_EQ(polls, 1);
  WriteText(handle, "data");
  EXPECT_EQ(polls, 2);
  // The seek and the read are checked together: between them they give the host one look. The
  // close and the long create below likewise add one.
  EXPECT_EQ(SeekHandle(handle, 0, 0).Error, 0);
  EXPECT_EQ(ReadText(handle, 4), "data");
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(CloseHandle(handle).Error, 0);
  // Action 10h alone creates a missing file and does not accept an existing one.
  LfnOpenReply created = LfnCreateOpen("T:\\Long name.bin", 2, 0, 0x10);
  EXPECT_EQ(created.Error, 0);
  EXPECT_EQ(polls, 4);
  EXPECT_EQ(CloseHandle(created.Handle).Error, 0);
  // Replaces the counting host before `polls` goes out of scope, as it holds a reference to it.
  pc::ResetMachine();
}

TEST_P(DosHandlesTest, CreateNewOnlyNeverTouchesWhatStandsUnderTheName) {
  folder.Write("victim.txt", "meins");
  folder.Write("KND1.MSG", "alt");
  std::filesystem::create_symlink(folder.Host("victim.txt"), folder.Host("KND2.MSG"));
  // A link whose target is missing. An ordinary create would follow it and make fehlt.txt, so the
  // name must count as taken although nothing stands behind it.
  std::filesystem::create_symlink(folder.Host("fehlt.txt"), folder.Host("KND3.MSG"));
  for (const char* name : {"T:\\KND1.MSG", "T:\\knd1.msg", "T:\\KND2.MSG", "T:\\KND3.MSG"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CreateNewFile(name, 0).Error, ErrFileExists);
    EXPECT_EQ(LfnCreateOpen(name, 0x12, 0x20, 0x10).Error, ErrFileExists);
  }
  EXPECT_EQ(HostContent("victim.txt"), "meins");
  EXPECT_EQ(HostContent("KND1.MSG"), "alt");
  EXPECT_FALSE(std::filesystem::exists(folder.Host("fehlt.txt")));
  // The counterpart: a free name is created and can be written, so the refusals above are due to
  // the names being taken.
  HandleReply created = CreateNewFile("T:\\KND4.$$$", 0);
  ASSERT_EQ(created.Error, 0);
  WriteText(created.Handle, "neu");
  EXPECT_EQ(CloseHandle(created.Handle).Error, 0);
  EXPECT_EQ(HostContent("KND4.$$$"), "neu");
}

TEST_P(DosHandlesTest, IdentityTellsTwoNamesOfOneFileFromTwoFiles) {
  folder.Write("a.txt", "a");
  // Same content as a.txt on purpose: identity must come from the device and inode numbers, not
  // from the bytes.
  folder.Write("b.txt", "a");
  std::filesystem::create_hard_link(folder.Host("a.txt"), folder.Host("hard.txt"));
  std::filesystem::create_symlink(folder.Host("a.txt"), folder.Host("link.txt"));
  IdentityReply a = GetPathIdentity("T:\\a.txt", false);
  ASSERT_EQ(a.Error, 0);
  auto same = [&](const IdentityReply& other) {
    return other.Error == 0 && other.Device == a.Device && other.Inode == a.Inode;
  };
  EXPECT_TRUE(same(GetPathIdentity("T:\\hard.txt", false)));
  // With true the link is followed to a.txt; with false the link itself is asked about, which has
  // an inode of its own.
  EXPECT_TRUE(same(GetPathIdentity("T:\\link.txt", true)));
  EXPECT_FALSE(same(GetPathIdentity("T:\\link.txt", false)));
  EXPECT_FALSE(same(GetPathIdentity("T:\\b.txt", false)));
  HandleReply opened = OpenFile("T:\\link.txt", 0);
  ASSERT_EQ(opened.Error, 0);
  // Opening follows the link, so the handle belongs to a.txt whichever name was used.
  EXPECT_TRUE(same(GetHandleIdentity(opened.Handle)));
  EXPECT_EQ(CloseHandle(opened.Handle).Error, 0);
}

}  // namespace
}  // namespace kandrel::platform::dos
