#include "platform/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/temp_drive.h"

namespace kandrel::platform::dos {
namespace {

using testing::TempDriveTest;

class DosTest : public TempDriveTest {
 protected:
  std::string HostContent(const std::string& relative) {
    std::ifstream in(folder.Host(relative), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  uint16_t Create(const char* path) {
    HandleReply reply = CreateFile(path, 0);
    EXPECT_EQ(reply.Error, 0) << path;
    return reply.Handle;
  }
  void WriteText(uint16_t handle, const std::string& text) {
    CountReply reply = WriteHandle(handle, text.data(), static_cast<uint16_t>(text.size()));
    EXPECT_EQ(reply.Error, 0);
    EXPECT_EQ(reply.Count, text.size());
  }
  std::string ReadText(uint16_t handle, uint16_t count) {
    std::string buffer(count, '\0');
    CountReply reply = ReadHandle(handle, buffer.data(), count);
    EXPECT_EQ(reply.Error, 0);
    buffer.resize(reply.Count);
    return buffer;
  }
};

TEST_F(DosTest, CreateWriteReadBackAndSeek) {
  uint16_t handle = Create("T:\\DATA.BIN");
  EXPECT_GE(handle, 5);
  WriteText(handle, "hello, world");
  EXPECT_EQ(CloseHandle(handle).Error, 0);
  EXPECT_EQ(HostContent("DATA.BIN"), "hello, world");

  HandleReply opened = OpenFile("t:\\data.bin", 0);
  ASSERT_EQ(opened.Error, 0);
  EXPECT_EQ(ReadText(opened.Handle, 5), "hello");
  SeekReply end = SeekHandle(opened.Handle, 2, -5);
  EXPECT_EQ(end.Error, 0);
  EXPECT_EQ(end.Position, 7u);
  EXPECT_EQ(ReadText(opened.Handle, 100), "world");
  EXPECT_EQ(ReadText(opened.Handle, 100), "");
  EXPECT_EQ(SeekHandle(opened.Handle, 0, 7).Position, 7u);
  EXPECT_EQ(SeekHandle(opened.Handle, 1, -2).Position, 5u);
  EXPECT_EQ(ReadText(opened.Handle, 2), ", ");
  EXPECT_EQ(SeekHandle(opened.Handle, 1, -100).Error, ErrNegativeSeek);
  EXPECT_EQ(SeekHandle(opened.Handle, 3, 0).Error, ErrInvalidFunction);
  EXPECT_EQ(CloseHandle(opened.Handle).Error, 0);
  EXPECT_EQ(CloseHandle(opened.Handle).Error, ErrInvalidHandle);
}

TEST_F(DosTest, ClassicCreateEmptiesAnExistingFileFoundByAnyOfItsNames) {
  folder.MakeFile("Long Report.text", "old content");
  uint16_t handle = Create("T:\\LONGRE~1.TEX");
  WriteText(handle, "new");
  CloseHandle(handle);
  EXPECT_EQ(HostContent("Long Report.text"), "new");
  handle = Create("T:\\long report.TEXT");
  CloseHandle(handle);
  EXPECT_EQ(HostContent("Long Report.text"), "");
}

TEST_F(DosTest, ClassicCreateOfANewNameCutsItToEightDotThree) {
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

TEST_F(DosTest, OpenAndCreateErrors) {
  folder.MakeFolder("dir");
  folder.MakeFile("dir/file.txt", "x");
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
  EXPECT_FALSE(folder.Exists("nodir"));
}

TEST_F(DosTest, ReadOnlyFilesRefuseWriting) {
  folder.MakeFile("locked.txt", "keep");
  chmod(folder.Host("locked.txt").c_str(), 0444);
  EXPECT_EQ(OpenFile("T:\\locked.txt", 1).Error, ErrAccessDenied);
  EXPECT_EQ(OpenFile("T:\\locked.txt", 2).Error, ErrAccessDenied);
  EXPECT_EQ(OpenFile("T:\\locked.txt", 0x12).Error, ErrAccessDenied);
  EXPECT_EQ(CreateFile("T:\\locked.txt", 0).Error, ErrAccessDenied);
  HandleReply reading = OpenFile("T:\\locked.txt", 0x20);
  ASSERT_EQ(reading.Error, 0);
  EXPECT_EQ(ReadText(reading.Handle, 10), "keep");
  EXPECT_EQ(WriteHandle(reading.Handle, "x", 1).Error, ErrAccessDenied);
  EXPECT_EQ(HostContent("locked.txt"), "keep");
}

TEST_F(DosTest, AccessCodesDecideWhatAHandleMayDo) {
  folder.MakeFile("file.txt", "abc");
  HandleReply writeOnly = OpenFile("T:\\file.txt", 1);
  ASSERT_EQ(writeOnly.Error, 0);
  char buffer[4];
  EXPECT_EQ(ReadHandle(writeOnly.Handle, buffer, 3).Error, ErrAccessDenied);
  WriteText(writeOnly.Handle, "X");
  HandleReply both = OpenFile("T:\\file.txt", 2);
  ASSERT_EQ(both.Error, 0);
  EXPECT_EQ(ReadText(both.Handle, 3), "Xbc");
  WriteText(both.Handle, "d");
  EXPECT_EQ(HostContent("file.txt"), "Xbcd");
}

TEST_F(DosTest, AtMostFifteenFilesAreOpenAtOnce) {
  folder.MakeFile("file.txt");
  std::vector<uint16_t> taken;
  for (int i = 0; i < 15; ++i) {
    HandleReply reply = OpenFile("T:\\file.txt", 0);
    ASSERT_EQ(reply.Error, 0);
    taken.push_back(reply.Handle);
  }
  EXPECT_EQ(taken.front(), 5);
  EXPECT_EQ(taken.back(), 19);
  EXPECT_EQ(OpenFile("T:\\file.txt", 0).Error, ErrTooManyOpenFiles);
  EXPECT_EQ(CreateFile("T:\\NEW.TXT", 0).Error, ErrTooManyOpenFiles);
  EXPECT_FALSE(folder.Exists("NEW.TXT"));
  CloseHandle(9);
  EXPECT_EQ(OpenFile("T:\\file.txt", 0).Handle, 9);
  ResetDos();
  EXPECT_EQ(OpenFile("T:\\file.txt", 0).Handle, 5);
}

TEST_F(DosTest, InvalidHandles) {
  char buffer[1];
  for (uint16_t handle : {0, 1, 4, 5, 19, 20, 999}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(ReadHandle(handle, buffer, 1).Error, ErrInvalidHandle);
    EXPECT_EQ(WriteHandle(handle, buffer, 1).Error, ErrInvalidHandle);
    EXPECT_EQ(SeekHandle(handle, 0, 0).Error, ErrInvalidHandle);
    EXPECT_EQ(GetFileDateTime(handle).Error, ErrInvalidHandle);
    EXPECT_EQ(CloseHandle(handle).Error, ErrInvalidHandle);
  }
}

TEST_F(DosTest, AWriteTheDiskCannotTakeReturnsTheCountWritten) {
  drives::DriveProperties properties;
  properties.FreeBytes = 10;
  Mount(properties);
  uint16_t handle = Create("T:\\FULL.TXT");
  CountReply first = WriteHandle(handle, "0123456789abcdef", 16);
  EXPECT_EQ(first.Error, 0);
  EXPECT_EQ(first.Count, 10);
  CountReply second = WriteHandle(handle, "more", 4);
  EXPECT_EQ(second.Error, 0);
  EXPECT_EQ(second.Count, 0);
  SeekHandle(handle, 0, 2);
  WriteText(handle, "AB");  // overwriting takes no more room
  CloseHandle(handle);
  EXPECT_EQ(HostContent("FULL.TXT"), "01AB456789");
  EXPECT_EQ(drives::FindDrive('T')->FreeBytes, 0);
}

TEST_F(DosTest, AWriteOfNothingSetsTheSizeToThePosition) {
  folder.MakeFile("cut.txt", "0123456789");
  HandleReply opened = OpenFile("T:\\cut.txt", 2);
  SeekHandle(opened.Handle, 0, 4);
  CountReply reply = WriteHandle(opened.Handle, "", 0);
  EXPECT_EQ(reply.Error, 0);
  EXPECT_EQ(reply.Count, 0);
  EXPECT_EQ(HostContent("cut.txt"), "0123");
}

TEST_F(DosTest, SeekPastFourGibibytesIsCappedNotWrapped) {
  int fd = open(folder.Host("huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);
  close(fd);
  HandleReply opened = OpenFile("T:\\huge.bin", 0);
  ASSERT_EQ(opened.Error, 0);
  EXPECT_EQ(SeekHandle(opened.Handle, 2, 0).Position, 0xFFFFFFFFu);
  EXPECT_EQ(SeekHandle(opened.Handle, 2, -static_cast<int32_t>((1LL << 30) + 1) + 1).Position,
            0xFFFFFFFFu);
  EXPECT_EQ(SeekHandle(opened.Handle, 0, -1).Position, 0xFFFFFFFFu);  // from the start: unsigned
  EXPECT_EQ(SeekHandle(opened.Handle, 1, 1).Position, 0xFFFFFFFFu);
  EXPECT_EQ(SeekHandle(opened.Handle, 0, 100).Position, 100u);
}

TEST_F(DosTest, AttributesOfPaths) {
  folder.MakeFolder("Dir");
  folder.MakeFile("file.txt");
  folder.MakeFile(".profile");
  folder.MakeFile("locked.txt");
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

TEST_F(DosTest, FileTimeIsPackedLocalTime) {
  folder.MakeFile("dated.txt", "x");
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

TEST_F(DosTest, CurrentDriveAndDirectory) {
  drives::SetCurrentDrive('T');
  drives::SetCurrentDirectory('T', "SOME\\DIR");
  EXPECT_EQ(GetCurrentDrive(), 'T' - 'A');
  DirectoryReply current = GetCurrentDirectory(0);
  EXPECT_EQ(current.Error, 0);
  EXPECT_EQ(current.Directory, "SOME\\DIR");
  EXPECT_EQ(GetCurrentDirectory('T' - 'A' + 1).Directory, "SOME\\DIR");
  EXPECT_EQ(GetCurrentDirectory(3).Error, 0);  // C:
  EXPECT_EQ(GetCurrentDirectory('Q' - 'A' + 1).Error, ErrInvalidDrive);
  EXPECT_EQ(GetCurrentDirectory(27).Error, ErrInvalidDrive);
}

TEST_F(DosTest, DriveIoctls) {
  struct Case {
    uint8_t Drive;
    uint16_t Error;
    uint16_t Value;
  } cases[] = {
      {0, 0, 1}, {3, 0, 1}, {20, 0, 1}, {17, ErrInvalidDrive, 0}, {27, ErrInvalidDrive, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Drive);
    IoctlReply reply = IoctlIsRemovable(c.Drive);
    EXPECT_EQ(reply.Error, c.Error);
    EXPECT_EQ(reply.Value, c.Value);
  }
  EXPECT_EQ(IoctlLogicalDrive(20).Error, 0);
  EXPECT_EQ(IoctlLogicalDrive(20).Value, 0);
  EXPECT_EQ(IoctlLogicalDrive(17).Error, ErrInvalidDrive);

  testing::TempFolder floppy;
  drives::DriveProperties shared;
  shared.HostFolder = floppy.Path();
  shared.SharedWith = 'B';
  drives::MountDrive('A', shared);
  shared.SharedWith = 'A';
  drives::MountDrive('B', shared);
  EXPECT_EQ(IoctlLogicalDrive(1).Value, 1);
  EXPECT_EQ(IoctlLogicalDrive(2).Value, 1);
  GetAttributes("B:\\");
  EXPECT_EQ(IoctlLogicalDrive(1).Value, 2);
  EXPECT_EQ(IoctlLogicalDrive(2).Value, 2);
}

}  // namespace
}  // namespace kandrel::platform::dos
