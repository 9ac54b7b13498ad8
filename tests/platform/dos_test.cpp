#include "platform/dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/buffered_file.h"
#include "platform/drives.h"
#include "platform/folder_cache.h"
#include "platform/pc.h"
#include "platform/removal_list.h"
#include "support/file_size_limit.h"
#include "support/temp_drive.h"

namespace kandrel::platform::dos {
namespace {

using test_support::TempDriveTest;
using test_support::TempFolder;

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
  folder.Write("Long Report.text", "old content");
  uint16_t handle = Create("T:\\LONGRE~1.TEX");
  WriteText(handle, "new");
  CloseHandle(handle);
  EXPECT_EQ(HostContent("Long Report.text"), "new");
  handle = Create("T:\\long report.TEXT");
  CloseHandle(handle);
  EXPECT_EQ(HostContent("Long Report.text"), "");
}

// An existing file is replaced by both creates whether it holds bytes or none (an empty one is
// not emptied again).
TEST_F(DosTest, CreatesReplaceEmptyAndFullFilesAlike) {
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
      LfnOpenReply replaced = LfnCreateOpen(dosPath.c_str(), 0x12, 0x20, 0x12);
      ASSERT_EQ(replaced.Error, 0);
      EXPECT_EQ(replaced.ActionTaken, 3);
      handle = replaced.Handle;
    } else {
      handle = Create(dosPath.c_str());
    }
    WriteText(handle, "new");
    SeekHandle(handle, 0, 0);
    EXPECT_EQ(ReadText(handle, 20), "new");
    CloseHandle(handle);
    EXPECT_EQ(HostContent(c.name), "new");
  }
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

TEST_F(DosTest, TrailingDotsOfANameAreDropped) {
  uint16_t handle = Create("T:\\NAME.");
  WriteText(handle, "dot");
  CloseHandle(handle);
  EXPECT_TRUE(folder.Exists("NAME"));
  EXPECT_FALSE(folder.Exists("NAME."));
  for (const char* path : {"T:\\NAME.", "T:\\NAME", "T:\\name..", "T:\\.\\NAME."}) {
    SCOPED_TRACE(path);
    HandleReply opened = OpenFile(path, 0);
    ASSERT_EQ(opened.Error, 0);
    EXPECT_EQ(ReadText(opened.Handle, 10), "dot");
    CloseHandle(opened.Handle);
  }
  LfnOpenReply created = LfnCreateOpen("T:\\Bericht 2026.", 0x12, 0x20, 0x12);
  ASSERT_EQ(created.Error, 0);
  CloseHandle(created.Handle);
  EXPECT_TRUE(folder.Exists("Bericht 2026"));
  HandleReply fromRoot = OpenFile("T:\\..\\NAME.", 0);  // ".." keeps its dots
  EXPECT_EQ(fromRoot.Error, 0);
  CloseHandle(fromRoot.Handle);
}

TEST_F(DosTest, OpenAndCreateErrors) {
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
  EXPECT_FALSE(folder.Exists("nodir"));
}

TEST_F(DosTest, ReadOnlyFilesRefuseWriting) {
  folder.Write("locked.txt", "keep");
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

TEST_F(DosTest, WriteProtectedDriveRefusesEveryChangeButStillReads) {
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
  auto entries = drives::ListFolder(folder.Path());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(HostContent("old.txt"), "keep");
}

TEST_F(DosTest, AccessCodesDecideWhatAHandleMayDo) {
  folder.Write("file.txt", "abc");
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
  folder.Write("file.txt");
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

TEST_F(DosTest, DeleteRemovesAFileByAnyOfItsNames) {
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
    ASSERT_EQ(OpenFile("T:\\LONGRE~1.TEX", 0).Error, 0);
    ResetDos();
    Reply reply = c.longService ? LfnDeleteFile(c.path) : DeleteFile(c.path);
    EXPECT_EQ(reply.Error, 0);
    EXPECT_FALSE(folder.Exists("Long Report.text"));
    EXPECT_EQ(OpenFile("T:\\Long Report.text", 0).Error, ErrFileNotFound);
    EXPECT_EQ(OpenFile("T:\\LONGRE~1.TEX", 0).Error, ErrFileNotFound);
  }
}

TEST_F(DosTest, DeleteRefusals) {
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
  EXPECT_TRUE(folder.Exists("kept.txt"));
  EXPECT_TRUE(folder.Exists("locked.txt"));
  MountWithoutLongNames();
  EXPECT_EQ(LfnDeleteFile("T:\\kept.txt").Error, ErrNoLongNames);
  EXPECT_EQ(DeleteFile("T:\\KEPT.TXT").Error, 0);
}

TEST_F(DosTest, DeleteGivesTheBytesBackToADriveWithABudget) {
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

TEST_F(DosTest, DeletingANameLetsTheNameItShadowedBeFound) {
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

// A file size limit makes the host refuse further bytes, as a full disk would. A long write
// goes to the host at once and returns the count written; a short one is taken into the
// handle's buffer, and the host's refusal is reported at the close, as DOS reports a failed
// write-behind. Either way the file holds what the host took.
TEST_F(DosTest, AWriteTheHostRefusesPartWayReturnsTheCountWrittenOrFailsAtTheClose) {
  const struct {
    const char* what;
    size_t length;
    uint16_t count;  // what the write returns
    uint16_t closeError;
  } cases[] = {
      {"long write", 40000, 10, 0},
      {"short write", 16, 16, ErrAccessDenied},
  };
  std::string data;
  for (int i = 0; i < 40000; ++i) {
    data += static_cast<char>('0' + i % 10);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint16_t handle = Create("T:\\LIMIT.TXT");
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = 10;
    sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tight);
    CountReply reply = WriteHandle(handle, data.data(), static_cast<uint16_t>(c.length));
    Reply closed = CloseHandle(handle);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(reply.Error, 0);
    EXPECT_EQ(reply.Count, c.count);
    EXPECT_EQ(closed.Error, c.closeError);
    EXPECT_EQ(HostContent("LIMIT.TXT"), "0123456789");
    ASSERT_EQ(DeleteFile("T:\\LIMIT.TXT").Error, 0);
  }
}

// After a write-behind failed, the handle's next write takes nothing and its close fails;
// another file's handle goes on as before.
TEST_F(DosTest, AFailedWriteBehindIsReportedAtTheNextWriteAndAtTheClose) {
  uint16_t failing = Create("T:\\FAILING.TXT");
  uint16_t other = Create("T:\\OTHER.TXT");
  // Write-outs of 2048 bytes, as the program makes them, until the buffer is nearly full.
  for (size_t held = 0; held < BufferedFile::WriteGather - 100;) {
    size_t chunk = std::min<size_t>(2048, BufferedFile::WriteGather - 100 - held);
    WriteText(failing, std::string(chunk, 'f'));
    held += chunk;
  }
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = 1000;
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &tight);
  // The buffer cannot take these bytes as well: what it holds goes to the host, which
  // refuses part of it.
  CountReply next = WriteHandle(failing, std::string(200, 'g').data(), 200);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(next.Error, 0);
  EXPECT_EQ(next.Count, 0) << "the disk took nothing more";
  EXPECT_EQ(WriteHandle(failing, "h", 1).Count, 0);
  WriteText(other, "fine");
  EXPECT_EQ(CloseHandle(failing).Error, ErrAccessDenied);
  EXPECT_EQ(CloseHandle(other).Error, 0);
  EXPECT_EQ(HostContent("FAILING.TXT"), std::string(1000, 'f'));
  EXPECT_EQ(HostContent("OTHER.TXT"), "fine");
}

// --- temporary files: their host writes and closes go to the writer thread

class DosWriteBehindTest : public DosTest {
 protected:
  uint16_t CreateTemporary(const char* path) {
    HandleReply reply = CreateNewFile(path, AttrTemporary);
    EXPECT_EQ(reply.Error, 0) << path;
    return reply.Handle;
  }
  /// Several MiB in the program's write-outs of 2048 bytes: at the close the writer thread
  /// still has most of the last MiB before it.
  std::string WriteMuch(uint16_t handle) {
    std::string data;
    for (int i = 0; i < 4 << 20; ++i) {
      data += static_cast<char>('a' + i % 23);
    }
    for (size_t at = 0; at < data.size(); at += 2048) {
      WriteText(handle, data.substr(at, 2048));
    }
    return data;
  }
};

std::set<std::string> HostNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

uint32_t Get32At(const uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// Every service that looks at files by name sees the bytes queued before it.
TEST_F(DosWriteBehindTest, ALookupRightAfterTheCloseSeesEveryByteWritten) {
  const struct {
    const char* what;
    std::function<std::string(const std::string& data)> seen;  // what the lookup finds
  } lookups[] = {
      {"open and read",
       [&](const std::string& data) {
         HandleReply opened = OpenFile("T:\\PART.$$$", 0);
         EXPECT_EQ(opened.Error, 0);
         std::string read;
         for (std::string piece; !(piece = ReadText(opened.Handle, 60000)).empty();) {
           read += piece;
         }
         CloseHandle(opened.Handle);
         return read == data ? std::string("all") : "other bytes";
       }},
      {"classic search",
       [&](const std::string&) {
         uint8_t area[43];
         SetTransferArea(area);
         EXPECT_EQ(FindFirst("T:\\PART.$$$", 0).Error, 0);
         SetTransferArea(nullptr);
         return std::to_string(Get32At(area + 26));
       }},
      {"long-name search",
       [&](const std::string&) {
         uint8_t data[LongFindDataSize];
         LfnFindReply found = LfnFindFirst("T:\\PART.$$$", 0x3F, 0, 0, data);
         EXPECT_EQ(found.Error, 0);
         LfnFindClose(found.Handle);
         return std::to_string(Get32At(data + 32));
       }},
      {"rename, then the host once a lookup came",
       [&](const std::string& data) {
         EXPECT_EQ(RenameFile("T:\\PART.$$$", "T:\\PART.MSG").Error, 0);
         EXPECT_EQ(GetAttributes("T:\\PART.MSG").Error, 0);
         return HostContent("PART.MSG") == data ? std::string("all") : "other bytes";
       }},
      {"removal",
       [&](const std::string&) {
         EXPECT_EQ(DeleteFile("T:\\PART.$$$").Error, 0);
         return std::string(folder.Exists("PART.$$$") ? "still there" : "gone");
       }},
  };
  const std::string expected[] = {"all", std::to_string(4 << 20), std::to_string(4 << 20), "all",
                                  "gone"};
  for (size_t i = 0; i < std::size(lookups); ++i) {
    SCOPED_TRACE(lookups[i].what);
    uint16_t handle = CreateTemporary("T:\\PART.$$$");
    std::string data = WriteMuch(handle);
    ASSERT_EQ(CloseHandle(handle).Error, 0);
    EXPECT_EQ(lookups[i].seen(data), expected[i]);
    std::remove(folder.Host("PART.$$$").c_str());
    std::remove(folder.Host("PART.MSG").c_str());
  }
}

// A small file hands its writer thread fewer jobs than wake it at once: they are still done
// a moment later, with no further call, whether its thread was new, dozing or asleep. Each
// file waits for the one before, and the files take turns between the threads.
TEST_F(DosWriteBehindTest, ASmallFileReachesTheHostSoonWithNoFurtherCall) {
  for (int number = 1; number <= 10; ++number) {
    SCOPED_TRACE(number);
    // The threads doze a moment after a file; after the fifth they sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(number > 5 ? 50 : 0));
    const std::string name = "SMALL" + std::to_string(number) + ".$$$";
    uint16_t handle = CreateTemporary(("T:\\" + name).c_str());
    WriteText(handle, "kurz");
    ASSERT_EQ(CloseHandle(handle).Error, 0);
    bool arrived = false;
    for (int waited = 0; waited < 5000 && !arrived; ++waited) {
      arrived = HostContent(name) == "kurz";
      if (!arrived) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    EXPECT_TRUE(arrived);
  }
}

using test_support::FileSizeLimit;

// The writer thread's failure on an open file: the handle's next write takes nothing and its
// close fails; other handles go on.
TEST_F(DosWriteBehindTest, AFailureOnTheWriterThreadIsReportedAtTheNextWriteAndTheClose) {
  uint16_t failing = CreateTemporary("T:\\FAILING.$$$");
  uint16_t other = CreateTemporary("T:\\OTHER.$$$");
  {
    FileSizeLimit limit(1000);
    // More than one gathered buffer: the first goes to the thread, which the host refuses.
    for (size_t held = 0; held < BufferedFile::WriteGather + 2048; held += 2048) {
      WriteText(failing, std::string(2048, 'f'));
    }
    EXPECT_EQ(GetAttributes("T:\\OTHER.$$$").Error, 0);  // waits for the thread
  }
  EXPECT_EQ(WriteHandle(failing, "g", 1).Count, 0) << "the disk took nothing more";
  WriteText(other, "fine");
  EXPECT_EQ(CloseHandle(failing).Error, ErrAccessDenied);
  EXPECT_EQ(CloseHandle(other).Error, 0);
  EXPECT_EQ(RenameFile("T:\\OTHER.$$$", "T:\\OTHER.MSG").Error, 0);
  EXPECT_EQ(GetAttributes("T:\\OTHER.MSG").Error, 0);  // waits for the renames too
  EXPECT_EQ(HostContent("OTHER.MSG"), "fine");
  EXPECT_EQ(HostContent("FAILING.$$$"), std::string(1000, 'f'));
}

// A failure after the close has no handle to report it: no file of that folder is renamed
// until the failed file is removed, so that a series is committed whole or not at all.
TEST_F(DosWriteBehindTest, AFailureAfterTheCloseRefusesTheRenamesOfItsFolder) {
  uint16_t whole = CreateTemporary("T:\\KND1.$$$");
  WriteText(whole, "part one");
  ASSERT_EQ(CloseHandle(whole).Error, 0);
  uint16_t failing = CreateTemporary("T:\\KND2.$$$");
  {
    FileSizeLimit limit(10);
    WriteText(failing, std::string(100, 'x'));
    CloseHandle(failing);                               // the thread may not have got to it yet
    EXPECT_EQ(GetAttributes("T:\\KND1.$$$").Error, 0);  // waits for the thread
  }
  EXPECT_EQ(RenameFile("T:\\KND1.$$$", "T:\\KND1.MSG").Error, ErrAccessDenied);
  EXPECT_EQ(RenameFile("T:\\KND2.$$$", "T:\\KND2.MSG").Error, ErrAccessDenied);
  EXPECT_FALSE(folder.Exists("KND1.MSG"));
  EXPECT_EQ(HostContent("KND2.$$$"), std::string(10, 'x'));
  ASSERT_EQ(DeleteFile("T:\\KND2.$$$").Error, 0);
  EXPECT_EQ(RenameFile("T:\\KND1.$$$", "T:\\KND1.MSG").Error, 0);
  EXPECT_EQ(GetAttributes("T:\\KND1.MSG").Error, 0);
  EXPECT_EQ(HostContent("KND1.MSG"), "part one");
}

// A temporary file's rename is done by a writer thread after the service answered. One that
// the host refuses (here a name too long for the host in UTF-8) is reported when the folder
// is settled, and none after it in the folder is done until then.
TEST_F(DosWriteBehindTest, ARenameThatFailsBehindIsReportedWhenTheFolderIsSettled) {
  HandleReply lock = LockFolder("T:\\");
  ASSERT_EQ(lock.Error, 0);
  for (const char* path : {"T:\\A.$$$", "T:\\B.$$$", "T:\\C.$$$"}) {
    uint16_t handle = CreateTemporary(path);
    WriteText(handle, path);
    ASSERT_EQ(CloseHandle(handle).Error, 0);
  }
  const std::string tooLong = std::string(130, '\x84') + ".MSG";
  EXPECT_EQ(LfnRenameFile("T:\\A.$$$", "T:\\A.MSG").Error, 0);
  EXPECT_EQ(LfnRenameFile("T:\\B.$$$", ("T:\\" + tooLong).c_str()).Error, 0);
  uint16_t third = LfnRenameFile("T:\\C.$$$", "T:\\C.MSG").Error;
  EXPECT_TRUE(third == 0 || third == ErrAccessDenied) << third;
  EXPECT_NE(SettleFolder(lock.Handle).Error, 0);
  EXPECT_EQ(HostNames(folder.Path()), (std::set<std::string>{"A.MSG", "B.$$$", "C.$$$"}));
  EXPECT_EQ(HostContent("A.MSG"), "T:\\A.$$$");
  // Settled, the folder's renames go on.
  EXPECT_EQ(SettleFolder(lock.Handle).Error, 0);
  EXPECT_EQ(LfnRenameFile("T:\\C.$$$", "T:\\C.MSG").Error, 0);
  EXPECT_EQ(SettleFolder(lock.Handle).Error, 0);
  EXPECT_EQ(HostContent("C.MSG"), "T:\\C.$$$");
  EXPECT_EQ(SettleFolder(0).Error, ErrInvalidHandle);
  // A failure that no settling took ends with the lock.
  uint16_t handle = CreateTemporary("T:\\D.$$$");
  ASSERT_EQ(CloseHandle(handle).Error, 0);
  EXPECT_EQ(LfnRenameFile("T:\\D.$$$", ("T:\\" + tooLong).c_str()).Error, 0);
  EXPECT_EQ(UnlockFolder(lock.Handle).Error, 0);
  EXPECT_EQ(LfnRenameFile("T:\\B.$$$", "T:\\B.MSG").Error, 0);
  EXPECT_EQ(GetAttributes("T:\\B.MSG").Error, 0);
  EXPECT_EQ(HostContent("B.MSG"), "T:\\B.$$$");
}

// A run's folder: made under its 8.3 name, refused where the name is taken, removed only
// when empty; a signal removes it after the run's files in it, and forgets it once removed.
TEST_F(DosWriteBehindTest, RunFoldersAreMadeRemovedAndLeftAtASignalOnlyEmpty) {
  folder.Write("frei.txt", "x");
  EXPECT_EQ(MakeTemporaryFolder("T:\\KND$1").Error, 0);
  EXPECT_TRUE(std::filesystem::is_directory(folder.Host("KND$1")));
  EXPECT_EQ(MakeTemporaryFolder("T:\\KND$1").Error, ErrAccessDenied);
  EXPECT_EQ(MakeTemporaryFolder("T:\\frei.txt").Error, ErrAccessDenied);
  EXPECT_EQ(MakeTemporaryFolder("T:\\fehlt\\KND$1").Error, ErrPathNotFound);
  uint16_t handle = CreateTemporary("T:\\KND$1\\KND1.$$$");
  WriteText(handle, "teil");
  ASSERT_EQ(CloseHandle(handle).Error, 0);
  EXPECT_EQ(RemoveDirectory("T:\\KND$1").Error, ErrAccessDenied);  // not empty
  EXPECT_EQ(RemoveDirectory("T:\\frei.txt").Error, ErrPathNotFound);
  EXPECT_EQ(RemoveDirectory("T:\\fehlt").Error, ErrPathNotFound);
  ASSERT_EQ(MakeTemporaryFolder("T:\\KND$2").Error, 0);
  ASSERT_EQ(RemoveDirectory("T:\\KND$2").Error, 0);
  folder.MakeFolder("KND$2");  // another's folder under the name: not the run's
  removal::RemoveNotedFiles();
  EXPECT_EQ(HostNames(folder.Path()), (std::set<std::string>{"KND$2", "frei.txt"}));
}

// A temporary file renamed out of a run's folder is linked under its new name, and its old
// name removed behind; an earlier file under the new name is replaced.
TEST_F(DosWriteBehindTest, ARenameOutOfARunFolderLeavesTheNewNameAndAnEmptyFolder) {
  folder.Write("KND2.MSG", "alt");
  HandleReply lock = LockFolder("T:\\");
  ASSERT_EQ(lock.Error, 0);
  ASSERT_EQ(MakeTemporaryFolder("T:\\KND$1").Error, 0);
  for (const char* path : {"T:\\KND$1\\KND1.$$$", "T:\\KND$1\\KND2.$$$"}) {
    uint16_t handle = CreateTemporary(path);
    WriteText(handle, path);
    ASSERT_EQ(CloseHandle(handle).Error, 0);
  }
  EXPECT_EQ(LfnRenameFile("T:\\KND$1\\KND1.$$$", "T:\\KND1.MSG").Error, 0);
  EXPECT_EQ(LfnRenameFile("T:\\KND$1\\KND2.$$$", "T:\\KND2.MSG").Error, 0);
  EXPECT_EQ(SettleFolder(lock.Handle).Error, 0);
  EXPECT_EQ(RemoveDirectory("T:\\KND$1").Error, 0);
  EXPECT_EQ(UnlockFolder(lock.Handle).Error, 0);
  EXPECT_EQ(HostNames(folder.Path()), (std::set<std::string>{"KND1.MSG", "KND2.MSG"}));
  EXPECT_EQ(HostContent("KND1.MSG"), "T:\\KND$1\\KND1.$$$");
  EXPECT_EQ(HostContent("KND2.MSG"), "T:\\KND$1\\KND2.$$$");
  EXPECT_EQ(GetAttributes("T:\\KND1.MSG").Error, 0);
  EXPECT_EQ(GetAttributes("T:\\KND$1").Error, ErrFileNotFound);
}

// The signals that end the program or that it handles reach the main thread, whose handlers
// restore the terminal and remove the temporary files; the writer thread blocks them.
TEST_F(DosWriteBehindTest, TheWriterThreadBlocksTheSignalsThatTheMainThreadHandles) {
  uint16_t handle = CreateTemporary("T:\\PART.$$$");
  WriteText(handle, "x");
  ASSERT_EQ(CloseHandle(handle).Error, 0);
  ASSERT_EQ(GetAttributes("T:\\PART.$$$").Error, 0);
  int others = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == std::to_string(getpid())) {
      continue;
    }
    std::ifstream status(task.path() / "status");
    std::string name, line, blocked;
    for (std::getline(status, line); status; std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) {
        name = line;
      }
      if (line.rfind("SigBlk:", 0) == 0) {
        blocked = line.substr(7);
      }
    }
    ++others;
    uint64_t mask = std::stoull(blocked, nullptr, 16);
    SCOPED_TRACE(name);
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGINT, SIGWINCH, SIGTSTP, SIGCONT}) {
      EXPECT_NE(mask & (uint64_t{1} << (signal - 1)), 0u) << "signal " << signal;
    }
  }
  EXPECT_GE(others, 1) << "the writer thread runs";
}

TEST_F(DosTest, AWriteOfNothingSetsTheSizeToThePosition) {
  folder.Write("cut.txt", "0123456789");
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

TEST_F(DosTest, FileTimeIsPackedLocalTime) {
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

TEST(DosTime, TimeOfDayComesFromTheMachineClock) {
  pc::ResetMachine();
  pc::Pc().FixedTime = pc::TimeOfDay{13, 45, 30, 99};
  TimeReply now = GetTime();
  EXPECT_EQ(now.Hours, 13);
  EXPECT_EQ(now.Minutes, 45);
  EXPECT_EQ(now.Seconds, 30);
  EXPECT_EQ(now.Hundredths, 99);
  pc::ResetMachine();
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

  TempFolder floppy;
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

// ---------------------------------------------------------------- long-name services

TEST_F(DosTest, VolumeInformationTellsWhetherADriveHasLongNames) {
  char name[32];
  std::memset(name, 'x', sizeof name);
  VolumeInfoReply reply = LfnVolumeInfo("T:\\", name, sizeof name);
  EXPECT_EQ(reply.Error, 0);
  EXPECT_EQ(reply.Flags & 0x4000, 0x4000);
  EXPECT_EQ(reply.Flags & 0x0002, 0x0002);  // case preserved
  EXPECT_EQ(reply.MaxNameLength, 255);
  EXPECT_EQ(reply.MaxPathLength, 260);
  EXPECT_STREQ(name, "VFAT");
  char tiny[3] = {'x', 'x', 'x'};
  EXPECT_EQ(LfnVolumeInfo("t:\\", tiny, sizeof tiny).Error, 0);
  EXPECT_EQ(std::string(tiny, 3), "VFA");
  EXPECT_EQ(LfnVolumeInfo("Q:\\", name, sizeof name).Error, ErrInvalidDrive);
  MountWithoutLongNames();
  EXPECT_EQ(LfnVolumeInfo("T:\\", name, sizeof name).Error, ErrNoLongNames);
}

TEST_F(DosTest, EveryLongNameServiceFailsOnADriveWithoutLongNames) {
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

TEST_F(DosTest, LongCreateOpenActions) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    LfnOpenReply reply = LfnCreateOpen(c.Path, c.Access, 0x20, c.Action);
    EXPECT_EQ(reply.Error, c.Error);
    if (c.Error != 0) {
      continue;
    }
    EXPECT_EQ(reply.ActionTaken, c.ActionTaken);
    if (*c.HostName) {
      WriteText(reply.Handle, "data");
    }
    CloseHandle(reply.Handle);
    if (*c.HostName) {
      EXPECT_EQ(HostContent(std::string("Out/") + c.HostName), "data");
    }
  }
  auto entries = drives::ListFolder(folder.Host("Out"));
  ASSERT_EQ(entries->size(), 1u);  // every case reached the one file
  EXPECT_EQ((*entries)[0].HostName, "My Report.doc");
}

TEST_F(DosTest, LongCreateRespectsReadOnlyFiles) {
  folder.Write("locked.txt", "keep");
  chmod(folder.Host("locked.txt").c_str(), 0444);
  EXPECT_EQ(LfnCreateOpen("T:\\locked.txt", 0x12, 0x20, 0x12).Error, ErrAccessDenied);
  EXPECT_EQ(LfnCreateOpen("T:\\locked.txt", 0x20, 0x20, 0x02).Error, ErrAccessDenied);
  LfnOpenReply reading = LfnCreateOpen("T:\\locked.txt", 0x20, 0x20, 0x01);
  EXPECT_EQ(reading.Error, 0);
  EXPECT_EQ(HostContent("locked.txt"), "keep");
  LfnOpenReply created = LfnCreateOpen("T:\\fresh.txt", 0x12, 0x21, 0x12);
  ASSERT_EQ(created.Error, 0);
  WriteText(created.Handle, "first");  // the handle of the create may still write
  CloseHandle(created.Handle);
  EXPECT_EQ(GetAttributes("T:\\fresh.txt").Attributes, 0x21);
}

TEST_F(DosTest, PathNamesInTheirThreeForms) {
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

TEST_F(DosTest, PathNameWritesNoMoreThanTheBufferHolds) {
  folder.Write("file.txt");
  char buffer[16];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(LfnGetPathName("T:\\file.txt", 2, buffer, 5).Error, 0);
  EXPECT_EQ(std::string(buffer, 6), "T:\\fix");
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(LfnGetPathName("T:\\file.txt", 2, buffer, 12).Error, 0);
  EXPECT_EQ(std::string(buffer, 12), std::string("T:\\file.txt\0", 12));
}

TEST_F(DosTest, LongOpenThenShortPathThenClassicCreateReachTheSameFile) {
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

TEST_F(DosTest, ShortPathRightAfterALongCreateNamesWhatIsThereNow) {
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
    if (std::string(c.Name) == "alias taken by a sibling") {
      root.Write("Out/Meine Nachricht 2.msg");  // holds MEINEN~1.MSG before the create
    }
    drives::DriveProperties properties;
    properties.HostFolder = root.Path();
    drives::MountDrive('T', properties);
    ASSERT_EQ(drives::Resolve("T:\\Out").Error, 0);
    LfnOpenReply created = LfnCreateOpen(c.Created, 0x12, 0x20, 0x12);
    ASSERT_EQ(created.Error, 0);
    CloseHandle(created.Handle);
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

TEST_F(DosTest, LongAttributesNameTheFolderOfATrailingDot) {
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

// ---------------------------------------------------------------- searches

struct Listed {
  std::string Name;
  uint8_t Attributes = 0;
  uint32_t Size = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  bool operator==(const Listed& other) const {
    return Name == other.Name && Attributes == other.Attributes;
  }
};

struct LongListed {
  std::string LongName;
  std::string ShortName;
  uint32_t Attributes = 0;
  uint32_t SizeHigh = 0;
  uint32_t SizeLow = 0;
  uint64_t WriteTime = 0;
};

uint32_t Read32(const uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

class DosSearchTest : public DosTest {
 protected:
  // Runs a whole classic search; `lastError` is the error that ended it.
  std::vector<Listed> Classic(const char* pattern, uint16_t mask, uint16_t* lastError = nullptr) {
    uint8_t area[43];
    SetTransferArea(area);
    std::vector<Listed> listed;
    Reply reply = FindFirst(pattern, mask);
    while (reply.Error == 0) {
      Listed entry;
      entry.Name = reinterpret_cast<const char*>(area + 30);
      entry.Attributes = area[21];
      entry.Time = static_cast<uint16_t>(area[22] | (area[23] << 8));
      entry.Date = static_cast<uint16_t>(area[24] | (area[25] << 8));
      entry.Size = Read32(area + 26);
      listed.push_back(entry);
      reply = FindNext();
    }
    if (lastError != nullptr) {
      *lastError = reply.Error;
    }
    return listed;
  }
  std::vector<std::string> ClassicNames(const char* pattern, uint16_t mask) {
    std::vector<std::string> names;
    for (const Listed& entry : Classic(pattern, mask)) {
      names.push_back(entry.Name);
    }
    return names;
  }

  std::vector<LongListed> Long(const char* pattern, uint8_t allowed, uint8_t required,
                               uint16_t* firstError = nullptr) {
    uint8_t data[LongFindDataSize];
    std::vector<LongListed> listed;
    LfnFindReply first = LfnFindFirst(pattern, allowed, required, 0, data);
    if (firstError != nullptr) {
      *firstError = first.Error;
    }
    if (first.Error != 0) {
      return listed;
    }
    Reply reply;
    do {
      LongListed entry;
      entry.Attributes = Read32(data);
      entry.WriteTime = Read32(data + 20) | (static_cast<uint64_t>(Read32(data + 24)) << 32);
      entry.SizeHigh = Read32(data + 28);
      entry.SizeLow = Read32(data + 32);
      entry.LongName = reinterpret_cast<const char*>(data + 44);
      entry.ShortName = reinterpret_cast<const char*>(data + 304);
      listed.push_back(entry);
      reply = LfnFindNext(first.Handle, 0, data);
    } while (reply.Error == 0);
    EXPECT_EQ(reply.Error, ErrNoMoreFiles);
    EXPECT_EQ(LfnFindClose(first.Handle).Error, 0);
    return listed;
  }
  std::vector<std::string> LongNames(const char* pattern, uint8_t allowed = 0x3F,
                                     uint8_t required = 0) {
    std::vector<std::string> names;
    for (const LongListed& entry : Long(pattern, allowed, required)) {
      names.push_back(entry.LongName);
    }
    return names;
  }
  using Names = std::vector<std::string>;
};

TEST_F(DosSearchTest, ClassicSearchListsAliasesWithTheirRecord) {
  folder.Write("Long File Name.txt", std::string(1234, 'x'));
  folder.Write("b.txt");
  folder.MakeFolder("Sub");
  std::vector<Listed> listed = Classic("T:\\*.*", 0x3F);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].Name, "LONGFI~1.TXT");
  EXPECT_EQ(listed[0].Attributes, 0x20);
  EXPECT_EQ(listed[0].Size, 1234u);
  EXPECT_EQ(listed[1].Name, "SUB");
  EXPECT_EQ(listed[1].Attributes, 0x10);
  EXPECT_EQ(listed[2].Name, "B.TXT");
  HandleReply opened = OpenFile("T:\\LONGFI~1.TXT", 0);
  FileTimeReply packed = GetFileDateTime(opened.Handle);
  EXPECT_EQ(listed[0].Time, packed.Time);
  EXPECT_EQ(listed[0].Date, packed.Date);
  EXPECT_NE(listed[0].Date, 0);
}

TEST_F(DosSearchTest, ClassicPatternsAreMatchedAsFileControlBlocks) {
  for (const char* name :
       {"readme.txt", "README", "notes.md", "a1.txt", "ab.txt", "abc.txt", "Long Name.text"}) {
    folder.Write(name);
  }
  struct Case {
    const char* Pattern;
    Names Expected;
  } cases[] = {
      {"T:\\*.*",
       {"LONGNA~1.TEX", "README", "A1.TXT", "AB.TXT", "ABC.TXT", "NOTES.MD", "README.TXT"}},
      {"T:\\*", {"README"}},  // a blank extension matches only names without one
      {"T:\\*.TXT", {"A1.TXT", "AB.TXT", "ABC.TXT", "README.TXT"}},
      {"T:\\a?.txt", {"A1.TXT", "AB.TXT"}},
      {"T:\\A??.*", {"A1.TXT", "AB.TXT", "ABC.TXT"}},
      {"T:\\LONG*.*", {"LONGNA~1.TEX"}},
      {"T:\\readme.txt", {"README.TXT"}},
      {"T:\\longna~1.tex", {"LONGNA~1.TEX"}},
      {"T:\\*.M?", {"NOTES.MD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Pattern);
    EXPECT_EQ(ClassicNames(c.Pattern, 0x3F), c.Expected);
  }
}

TEST_F(DosSearchTest, ClassicAttributeRules) {
  drives::DriveProperties properties;
  properties.VolumeLabel = "KANDRELDISK";
  Mount(properties);
  folder.Write("file.txt");
  folder.Write(".hidden");
  folder.Write("locked.txt");
  chmod(folder.Host("locked.txt").c_str(), 0444);
  folder.MakeFolder("Dir");
  folder.Write("Dir/inner.txt");
  struct Case {
    const char* Pattern;
    uint16_t Mask;
    Names Expected;
  } cases[] = {
      {"T:\\*.*", 0x00, {"FILE.TXT", "LOCKED.TXT"}},
      {"T:\\*.*", 0x01, {"FILE.TXT", "LOCKED.TXT"}},
      {"T:\\*.*", 0x02, {"HIDDEN~1", "FILE.TXT", "LOCKED.TXT"}},
      {"T:\\*.*", 0x10, {"DIR", "FILE.TXT", "LOCKED.TXT"}},
      {"T:\\*.*", 0x08, {"KANDRELD.ISK", "FILE.TXT", "LOCKED.TXT"}},
      {"T:\\*.*", 0x3F, {"KANDRELD.ISK", "HIDDEN~1", "DIR", "FILE.TXT", "LOCKED.TXT"}},
      {"T:\\DIR\\*.*", 0x3F, {".", "..", "INNER.TXT"}},  // no label outside the root
      {"T:\\DIR\\*.*", 0x00, {"INNER.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Pattern << " mask " << c.Mask);
    EXPECT_EQ(ClassicNames(c.Pattern, c.Mask), c.Expected);
  }
  std::vector<Listed> listed = Classic("T:\\*.*", 0x3F);
  EXPECT_EQ(listed[0].Attributes, 0x08);
  EXPECT_EQ(listed[1].Attributes, 0x22);
  EXPECT_EQ(listed[4].Attributes, 0x21);
}

TEST_F(DosSearchTest, ClassicSearchErrors) {
  folder.MakeFolder("Dir");
  folder.Write("Dir/file.txt");
  uint16_t lastError = 0;
  EXPECT_TRUE(Classic("T:\\Dir\\*.zip", 0x3F, &lastError).empty());
  EXPECT_EQ(lastError, ErrNoMoreFiles);
  EXPECT_TRUE(Classic("T:\\Dir\\missing.txt", 0x3F, &lastError).empty());
  EXPECT_EQ(lastError, ErrFileNotFound);
  EXPECT_TRUE(Classic("T:\\None\\*.*", 0x3F, &lastError).empty());
  EXPECT_EQ(lastError, ErrPathNotFound);
  EXPECT_TRUE(Classic("T:\\Dir\\file.txt\\*.*", 0x3F, &lastError).empty());
  EXPECT_EQ(lastError, ErrPathNotFound);
  EXPECT_TRUE(Classic("Q:\\*.*", 0x3F, &lastError).empty());
  EXPECT_EQ(lastError, ErrInvalidDrive);
  uint8_t area[43];
  SetTransferArea(area);
  ASSERT_EQ(FindFirst("T:\\Dir\\file.txt", 0).Error, 0);
  EXPECT_EQ(FindNext().Error, ErrNoMoreFiles);
  EXPECT_EQ(FindNext().Error, ErrNoMoreFiles);  // and it stays ended
}

TEST_F(DosSearchTest, TwoClassicSearchesRunSideBySideInTheirOwnAreas) {
  folder.Write("a.txt");
  folder.Write("b.txt");
  folder.MakeFolder("Dir");
  folder.Write("Dir/c.txt");
  uint8_t outer[43], inner[43];
  SetTransferArea(outer);
  ASSERT_EQ(FindFirst("T:\\*.TXT", 0).Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(outer + 30), "A.TXT");
  SetTransferArea(inner);
  ASSERT_EQ(FindFirst("T:\\DIR\\*.TXT", 0).Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(inner + 30), "C.TXT");
  SetTransferArea(outer);
  ASSERT_EQ(FindNext().Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(outer + 30), "B.TXT");
  EXPECT_EQ(FindNext().Error, ErrNoMoreFiles);
  SetTransferArea(inner);
  EXPECT_EQ(FindNext().Error, ErrNoMoreFiles);
}

TEST_F(DosSearchTest, LongSearchShowsLongNamesWithTheirCase) {
  folder.Write("Long File Name.txt", "12345");
  folder.Write("README.TXT");
  folder.Write("readme.md");
  folder.MakeFolder("Sub Folder");
  std::vector<LongListed> listed = Long("T:\\*.*", 0x3F, 0);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].LongName, "Long File Name.txt");
  EXPECT_EQ(listed[0].ShortName, "LONGFI~1.TXT");
  EXPECT_EQ(listed[0].SizeLow, 5u);
  EXPECT_EQ(listed[0].Attributes, 0x20u);
  EXPECT_EQ(listed[1].LongName, "README.TXT");
  EXPECT_EQ(listed[1].ShortName, "");  // the long name is its own 8.3 name
  EXPECT_EQ(listed[2].LongName, "Sub Folder");
  EXPECT_EQ(listed[2].Attributes, 0x10u);
  EXPECT_EQ(listed[3].LongName, "readme.md");
  EXPECT_EQ(listed[3].ShortName, "README.MD");
  struct stat info {};
  stat(folder.Host("Long File Name.txt").c_str(), &info);
  uint64_t fileTime = (static_cast<uint64_t>(info.st_mtim.tv_sec) + 11644473600u) * 10000000u +
                      static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
  EXPECT_EQ(listed[0].WriteTime, fileTime);
}

TEST_F(DosSearchTest, LongPatternsMatchLongNamesAndAliases) {
  for (const char* name : {"My Report.doc", "noext", "a.txt", "ab.txt", "Archive.tar.gz"}) {
    folder.Write(name);
  }
  struct Case {
    const char* Pattern;
    Names Expected;
  } cases[] = {
      {"T:\\*.*", {"Archive.tar.gz", "My Report.doc", "a.txt", "ab.txt", "noext"}},
      {"T:\\*", {"Archive.tar.gz", "My Report.doc", "a.txt", "ab.txt", "noext"}},
      {"T:\\*.DOC", {"My Report.doc"}},
      {"T:\\my*", {"My Report.doc"}},
      {"T:\\MYREPO~1.DOC", {"My Report.doc"}},
      {"T:\\?.txt", {"a.txt"}},
      {"T:\\*.gz", {"Archive.tar.gz"}},
      {"T:\\*.tar.*", {"Archive.tar.gz"}},
      {"T:\\noext.*", {"noext"}},
      {"T:\\*e*", {"Archive.tar.gz", "My Report.doc", "noext"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Pattern);
    EXPECT_EQ(LongNames(c.Pattern), c.Expected);
  }
}

TEST_F(DosSearchTest, LongAttributeRulesAndTheSpecialEntries) {
  drives::DriveProperties properties;
  properties.VolumeLabel = "MY DISK";
  Mount(properties);
  folder.Write("file.txt");
  folder.Write(".hidden");
  folder.MakeFolder("Dir");
  folder.Write("Dir/inner.txt");
  struct Case {
    const char* Pattern;
    uint8_t Allowed;
    uint8_t Required;
    Names Expected;
  } cases[] = {
      {"T:\\*", 0x00, 0, {"file.txt"}},
      {"T:\\*", 0x02, 0, {".hidden", "file.txt"}},
      {"T:\\*", 0x10, 0, {"Dir", "file.txt"}},
      {"T:\\*", 0x3F, 0, {"MY DISK", ".hidden", "Dir", "file.txt"}},
      {"T:\\*", 0x37, 0, {".hidden", "Dir", "file.txt"}},
      {"T:\\*", 0x3F, 0x10, {"Dir"}},
      {"T:\\*", 0x3F, 0x02, {".hidden"}},
      {"T:\\Dir\\*", 0x3F, 0, {".", "..", "inner.txt"}},
      {"T:\\Dir\\*", 0x3F, 0x10, {".", ".."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.Pattern << " " << int(c.Allowed) << "/" << int(c.Required));
    EXPECT_EQ(LongNames(c.Pattern, c.Allowed, c.Required), c.Expected);
  }
  EXPECT_EQ(Long("T:\\*", 0x3F, 0)[0].Attributes, 0x08u);
}

TEST_F(DosSearchTest, LongSearchErrorsAndHandles) {
  folder.Write("file.txt");
  uint16_t error = 0;
  Long("T:\\*.zip", 0x3F, 0, &error);
  EXPECT_EQ(error, ErrFileNotFound);
  Long("T:\\none\\*", 0x3F, 0, &error);
  EXPECT_EQ(error, ErrPathNotFound);
  Long("Q:\\*", 0x3F, 0, &error);
  EXPECT_EQ(error, ErrInvalidDrive);
  uint8_t data[LongFindDataSize];
  EXPECT_EQ(LfnFindNext(1, 0, data).Error, ErrInvalidHandle);
  EXPECT_EQ(LfnFindClose(1).Error, ErrInvalidHandle);
  std::vector<uint16_t> open;
  for (;;) {
    LfnFindReply reply = LfnFindFirst("T:\\*", 0x3F, 0, 0, data);
    if (reply.Error != 0) {
      EXPECT_EQ(reply.Error, ErrTooManyOpenFiles);
      break;
    }
    open.push_back(reply.Handle);
    ASSERT_LT(open.size(), 1000u);
  }
  EXPECT_GE(open.size(), 4u);
  EXPECT_EQ(LfnFindClose(open[1]).Error, 0);
  EXPECT_EQ(LfnFindClose(open[1]).Error, ErrInvalidHandle);
  EXPECT_EQ(LfnFindFirst("T:\\*", 0x3F, 0, 0, data).Handle, open[1]);
  ResetDos();
  EXPECT_EQ(LfnFindNext(open[0], 0, data).Error, ErrInvalidHandle);
}

TEST_F(DosSearchTest, NamesDosCannotHoldReachTheProgramOnlyByAlias) {
  folder.Write("line\nbreak.txt", "newline");
  folder.Write("say \"hi\".txt", "quote");
  std::vector<LongListed> listed = Long("T:\\*", 0x3F, 0);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].LongName, "LINE_B~1.TXT");
  EXPECT_EQ(listed[1].LongName, "SAY_HI~1.TXT");
  EXPECT_EQ(ClassicNames("T:\\*.*", 0x3F), (Names{"LINE_B~1.TXT", "SAY_HI~1.TXT"}));
  HandleReply opened = OpenFile("T:\\SAY_HI~1.TXT", 0);
  ASSERT_EQ(opened.Error, 0);
  EXPECT_EQ(ReadText(opened.Handle, 20), "quote");
  EXPECT_EQ(OpenFile("T:\\say \"hi\".txt", 0).Error, ErrFileNotFound);
  EXPECT_EQ(OpenFile("T:\\line\nbreak.txt", 0).Error, ErrFileNotFound);
}

TEST_F(DosSearchTest, DriveWithoutLongNamesListsAliasesInTheClassicSearch) {
  MountWithoutLongNames();
  folder.Write("Long File Name.txt");
  folder.Write("SHORT.TXT");
  EXPECT_EQ(ClassicNames("T:\\*.*", 0x3F), (Names{"LONGFI~1.TXT", "SHORT.TXT"}));
  EXPECT_EQ(GetAttributes("T:\\LONGFI~1.TXT").Error, 0);
}

TEST_F(DosSearchTest, SizesPastFourGibibytes) {
  int fd = open(folder.Host("huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (5LL << 30) + 7), 0);
  close(fd);
  std::vector<Listed> classic = Classic("T:\\*.*", 0x3F);
  ASSERT_EQ(classic.size(), 1u);
  EXPECT_EQ(classic[0].Size, 0xFFFFFFFFu);
  std::vector<LongListed> listed = Long("T:\\*", 0x3F, 0);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].SizeHigh, 1u);
  EXPECT_EQ(listed[0].SizeLow, 0x40000007u);
}

TEST_F(DosSearchTest, PipesAndSocketsAreNotListed) {
  folder.Write("real.txt");
  mkfifo(folder.Host("pipe").c_str(), 0644);
  symlink("pipe", folder.Host("link to pipe").c_str());
  EXPECT_EQ(LongNames("T:\\*"), (Names{"real.txt"}));
  EXPECT_EQ(ClassicNames("T:\\*.*", 0x3F), (Names{"REAL.TXT"}));
  EXPECT_EQ(GetAttributes("T:\\pipe").Error, ErrFileNotFound);
}

// What a folder holds reaches the program whether the host reports the folder's changes or
// only its folder times tell them.
class DosFreshnessTest : public DosSearchTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DosSearchTest::SetUp();
    drives::UseFolderWatch(GetParam() ? drives::WatchKind::HostReports
                                      : drives::WatchKind::FolderTimes);
  }
};

INSTANTIATE_TEST_SUITE_P(Reports, DosFreshnessTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& paramInfo) {
                           return paramInfo.param ? "Reported" : "FolderTimesOnly";
                         });

// A run's temporary files in either kind of folder: where only the folder's times tell its
// changes, each is made at its create, as a later lookup would otherwise find the folder
// changed by it; the series is committed whole in both.
TEST_P(DosFreshnessTest, TemporaryFilesAreCommittedWholeAndMadeAtOnceWhereOnlyTimesTell) {
  for (int n = 1; n <= 30; ++n) {
    const std::string name = "KND" + std::to_string(n) + ".$$$";
    HandleReply created = CreateNewFile(("T:\\" + name).c_str(), AttrTemporary);
    ASSERT_EQ(created.Error, 0) << name;
    if (!GetParam()) {
      EXPECT_TRUE(folder.Exists(name)) << name;
    }
    std::string text = "teil " + std::to_string(n);
    ASSERT_EQ(WriteHandle(created.Handle, text.data(), static_cast<uint16_t>(text.size())).Error,
              0);
    ASSERT_EQ(CloseHandle(created.Handle).Error, 0);
  }
  HandleReply lock = LockFolder("T:\\");
  ASSERT_EQ(lock.Error, 0);
  for (int n = 1; n <= 30; ++n) {
    const std::string from = "T:\\KND" + std::to_string(n) + ".$$$";
    const std::string to = "T:\\KND" + std::to_string(n) + ".MSG";
    ASSERT_EQ(LfnRenameFile(from.c_str(), to.c_str()).Error, 0) << from;
  }
  EXPECT_EQ(SettleFolder(lock.Handle).Error, 0);
  EXPECT_EQ(UnlockFolder(lock.Handle).Error, 0);
  Names expected;
  for (int n = 1; n <= 30; ++n) {
    const std::string name = "KND" + std::to_string(n) + ".MSG";
    expected.push_back(name);
    EXPECT_EQ(folder.Read(name), "teil " + std::to_string(n));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(LongNames("T:\\*"), expected);
}

TEST_P(DosFreshnessTest, ListingsAreStableAndSeeChangesFromOutside) {
  folder.Write("b.txt");
  folder.Write("a.txt");
  EXPECT_EQ(LongNames("T:\\*"), (Names{"a.txt", "b.txt"}));
  EXPECT_EQ(LongNames("T:\\*"), (Names{"a.txt", "b.txt"}));
  folder.Write("c.txt");
  unlink(folder.Host("a.txt").c_str());
  EXPECT_EQ(LongNames("T:\\*"), (Names{"b.txt", "c.txt"}));
  EXPECT_EQ(ClassicNames("T:\\*.*", 0), (Names{"B.TXT", "C.TXT"}));
  folder.Write("d.txt");
  EXPECT_EQ(ClassicNames("T:\\*.*", 0), (Names{"B.TXT", "C.TXT", "D.TXT"}));
  EXPECT_EQ(OpenFile("T:\\D.TXT", 0).Error, 0);
  EXPECT_EQ(OpenFile("T:\\A.TXT", 0).Error, ErrFileNotFound);
}

// File systems that keep whole seconds (or FAT's two) give two changes within one second the
// same folder time; the second change must still be seen.
TEST_P(DosFreshnessTest, ChangesWithinOneWholeSecondFolderTimeAreSeen) {
  auto stampWholeSecond = [&](time_t second) {
    timespec times[2] = {{second, 0}, {second, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.Path().c_str(), times, 0), 0);
  };
  time_t second = time(nullptr);
  folder.Write("a.txt");
  stampWholeSecond(second);
  EXPECT_EQ(LongNames("T:\\*"), (Names{"a.txt"}));
  folder.Write("b.txt");
  stampWholeSecond(second);
  EXPECT_EQ(OpenFile("T:\\b.txt", 0).Error, 0);
  EXPECT_EQ(LongNames("T:\\*"), (Names{"a.txt", "b.txt"}));
  folder.Write("c.txt");
  stampWholeSecond(second);
  EXPECT_EQ(ClassicNames("T:\\*.*", 0), (Names{"A.TXT", "B.TXT", "C.TXT"}));
}

TEST_P(DosFreshnessTest, OurOwnCreatesAndChangesFromOutsideAreBothSeen) {
  LfnOpenReply created = LfnCreateOpen("T:\\Our Own File.txt", 0x12, 0x20, 0x12);
  ASSERT_EQ(created.Error, 0);
  CloseHandle(created.Handle);
  folder.Write("outside.txt");  // quite likely within the same tick of the host clock
  EXPECT_EQ(OpenFile("T:\\outside.txt", 0).Error, 0);
  EXPECT_EQ(LongNames("T:\\*"), (Names{"Our Own File.txt", "outside.txt"}));
  HandleReply classic = CreateFile("T:\\CLASSIC.TXT", 0);
  ASSERT_EQ(classic.Error, 0);
  folder.Write("later.txt");
  EXPECT_EQ(LongNames("T:\\*"),
            (Names{"CLASSIC.TXT", "Our Own File.txt", "later.txt", "outside.txt"}));
}

TEST_P(DosFreshnessTest, RemovalsFromOutsideAmidOurCreatesAreSeenAtOnce) {
  char alias[80] = {};
  for (int i = 0; i < 40; ++i) {
    std::string name = "T:\\Ours " + std::to_string(i) + ".txt";
    LfnOpenReply created = LfnCreateOpen(name.c_str(), 0x12, 0x20, 0x12);
    ASSERT_EQ(created.Error, 0);
    CloseHandle(created.Handle);
    if (i == 20) {
      ASSERT_EQ(LfnGetPathName("T:\\Ours 10.txt", 1, alias, sizeof alias).Error, 0);
      ASSERT_EQ(unlink(folder.Host("Ours 10.txt").c_str()), 0);
    }
  }
  EXPECT_STREQ(alias, "T:\\OURS10~1.TXT");
  EXPECT_EQ(GetAttributes("T:\\Ours 10.txt").Error, ErrFileNotFound);
  EXPECT_EQ(OpenFile(alias, 0).Error, ErrFileNotFound);
  EXPECT_EQ(LongNames("T:\\Ours 1*").size(), 10u);  // 1 and 11 to 19
}

// With the host's reports a name made from outside in the midst of our own creates is found
// at once by any of its names, its alias too.
TEST_F(DosSearchTest, ReportedChangesFromOutsideAreFoundAtOnceByAnyName) {
  if (!drives::FolderIsReported(folder.Path())) {
    GTEST_SKIP() << "the host gives no reports of this folder's changes";
  }
  for (int i = 0; i < 40; ++i) {
    std::string name = "T:\\KND" + std::to_string(i) + ".MSG";
    HandleReply created = CreateFile(name.c_str(), 0);
    ASSERT_EQ(created.Error, 0);
    CloseHandle(created.Handle);
    if (i == 20) {
      folder.Write("Made Outside.txt", "outside");
    }
  }
  HandleReply byAlias = OpenFile("T:\\MADEOU~1.TXT", 0);
  ASSERT_EQ(byAlias.Error, 0);
  EXPECT_EQ(ReadText(byAlias.Handle, 10), "outside");
  CloseHandle(byAlias.Handle);
  EXPECT_EQ(GetAttributes("T:\\MADE OUTSIDE.TXT").Error, 0);
  EXPECT_EQ(GetAttributes("T:\\KND39.MSG").Error, 0);
  mkdir(folder.Host("Inner Folder").c_str(), 0755);
  EXPECT_EQ(GetAttributes("T:\\INNERF~1").Attributes, AttrDirectory);
}

TEST_F(DosSearchTest, ASearchWalksTheFolderAsItWasAtFindFirst) {
  folder.Write("a.txt");
  folder.Write("b.txt");
  folder.Write("c.txt");
  uint8_t data[LongFindDataSize];
  LfnFindReply first = LfnFindFirst("T:\\*", 0x3F, 0, 0, data);
  ASSERT_EQ(first.Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(data + 44), "a.txt");
  folder.Write("aa.txt");
  ASSERT_EQ(LfnFindNext(first.Handle, 0, data).Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(data + 44), "b.txt");
  ASSERT_EQ(LfnFindNext(first.Handle, 0, data).Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(data + 44), "c.txt");
  EXPECT_EQ(LfnFindNext(first.Handle, 0, data).Error, ErrNoMoreFiles);
  LfnFindClose(first.Handle);
}

// The names are those of find first; what the host says of an entry is asked when the search
// reaches it, so that a search that stops early asks nothing of the rest of a big folder.
TEST_F(DosSearchTest, ASearchTellsEachEntryAsTheHostHasItWhenItReachesIt) {
  folder.Write("a.txt", "a");
  folder.Write("b.txt", "b");
  folder.Write("c.txt", "c");
  uint8_t data[LongFindDataSize];
  LfnFindReply first = LfnFindFirst("T:\\*", 0x3F, 0, 0, data);
  ASSERT_EQ(first.Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(data + 44), "a.txt");
  std::remove(folder.Host("b.txt").c_str());
  folder.Write("c.txt", "grown");
  ASSERT_EQ(LfnFindNext(first.Handle, 0, data).Error, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(data + 44), "c.txt");
  EXPECT_EQ(data[32], 5) << "the size c.txt has now";
  EXPECT_EQ(LfnFindNext(first.Handle, 0, data).Error, ErrNoMoreFiles);
  LfnFindClose(first.Handle);
}

TEST_P(DosFreshnessTest, AliasesStayWithTheirNamesWhenOthersAreRenamed) {
  folder.Write("long name a.txt", "a");
  folder.Write("long name b.txt", "b");
  EXPECT_EQ(ClassicNames("T:\\*.*", 0), (Names{"LONGNA~1.TXT", "LONGNA~2.TXT"}));
  rename(folder.Host("long name a.txt").c_str(), folder.Host("long name c.txt").c_str());
  std::vector<LongListed> listed = Long("T:\\*", 0x3F, 0);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].LongName, "long name b.txt");
  EXPECT_EQ(listed[0].ShortName, "LONGNA~2.TXT");
  EXPECT_EQ(listed[1].LongName, "long name c.txt");
  EXPECT_EQ(listed[1].ShortName, "LONGNA~3.TXT");  // ~1 belonged to a name now gone
  EXPECT_EQ(OpenFile("T:\\LONGNA~1.TXT", 0).Error, ErrFileNotFound);
  rename(folder.Host("long name c.txt").c_str(), folder.Host("long name a.txt").c_str());
  EXPECT_EQ(ClassicNames("T:\\*.*", 0), (Names{"LONGNA~1.TXT", "LONGNA~2.TXT"}));
  HandleReply opened = OpenFile("T:\\LONGNA~2.TXT", 0);
  EXPECT_EQ(ReadText(opened.Handle, 5), "b");
}

TEST_F(DosSearchTest, AFolderOfAHundredThousandEntriesWorks) {
  constexpr int Count = 100000;
  for (int i = 0; i < Count; ++i) {
    char name[40];
    snprintf(name, sizeof name, "entry number %06d.txt", i);
    int fd = open(folder.Host(name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  // Every name shares one alias basis, so the last one carries the highest number.
  drives::Resolved last = drives::Resolve("T:\\entry number 099999.txt");
  ASSERT_EQ(last.Error, 0);
  EXPECT_EQ(last.Found->Alias, "E~100000.TXT");
  EXPECT_EQ(drives::Resolve("T:\\ENTRYN~1.TXT").Found->HostName, "entry number 000000.txt");
  EXPECT_EQ(drives::Resolve("T:\\ENTR~500.TXT").Found->HostName, "entry number 000499.txt");

  LfnOpenReply created = LfnCreateOpen("T:\\Entry Number New.txt", 0x12, 0x20, 0x12);
  ASSERT_EQ(created.Error, 0);
  EXPECT_EQ(created.ActionTaken, 2);
  CloseHandle(created.Handle);
  char shortPath[80];
  ASSERT_EQ(LfnGetPathName("T:\\Entry Number New.txt", 1, shortPath, sizeof shortPath).Error, 0);
  EXPECT_STREQ(shortPath, "T:\\E~100001.TXT");
  HandleReply classic = CreateFile("T:\\NEWEST.TXT", 0);
  ASSERT_EQ(classic.Error, 0);
  CloseHandle(classic.Handle);
  EXPECT_EQ(GetAttributes("T:\\newest.txt").Error, 0);
  EXPECT_EQ(OpenFile("T:\\entry number 054321.txt", 0).Error, 0);

  uint8_t area[43];
  SetTransferArea(area);
  ASSERT_EQ(FindFirst("T:\\*.*", 0).Error, 0);
  int listed = 1;
  while (FindNext().Error == 0) {
    ++listed;
  }
  EXPECT_EQ(listed, Count + 2);
}

// Counts the looks the machine gives its host while the program works.
class PollCounter : public pc::Host {
 public:
  explicit PollCounter(int& polls) : polls_(polls) {}
  void Idle(pc::Machine&) override {}
  void Poll(pc::Machine&) override { ++polls_; }

 private:
  int& polls_;
};

// A program that only reads and writes files still lets the host keep its display current.
TEST_F(DosTest, FileServicesGiveTheHostALookWhileWorkRuns) {
  int polls = 0;
  pc::ResetMachine(std::make_unique<PollCounter>(polls));
  uint16_t handle = Create("T:\\WORK.BIN");
  EXPECT_EQ(polls, 1);
  WriteText(handle, "data");
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(SeekHandle(handle, 0, 0).Error, 0);
  EXPECT_EQ(ReadText(handle, 4), "data");
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(CloseHandle(handle).Error, 0);
  LfnOpenReply created = LfnCreateOpen("T:\\Long name.bin", 2, 0, 0x10);
  EXPECT_EQ(created.Error, 0);
  EXPECT_EQ(polls, 4);
  EXPECT_EQ(CloseHandle(created.Handle).Error, 0);
  pc::ResetMachine();
}

// --- creating new files, renaming, locks and temporary marks

TEST_F(DosTest, CreateNewOnlyNeverTouchesWhatStandsUnderTheName) {
  folder.Write("victim.txt", "meins");
  folder.Write("KND1.MSG", "alt");
  std::filesystem::create_symlink(folder.Host("victim.txt"), folder.Host("KND2.MSG"));
  std::filesystem::create_symlink(folder.Host("fehlt.txt"), folder.Host("KND3.MSG"));
  for (const char* name : {"T:\\KND1.MSG", "T:\\knd1.msg", "T:\\KND2.MSG", "T:\\KND3.MSG"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CreateNewFile(name, 0).Error, ErrFileExists);
    EXPECT_EQ(LfnCreateOpen(name, 0x12, 0x20, 0x10).Error, ErrFileExists);
  }
  EXPECT_EQ(HostContent("victim.txt"), "meins");
  EXPECT_EQ(HostContent("KND1.MSG"), "alt");
  EXPECT_FALSE(std::filesystem::exists(folder.Host("fehlt.txt")));
  HandleReply created = CreateNewFile("T:\\KND4.$$$", 0);
  ASSERT_EQ(created.Error, 0);
  WriteText(created.Handle, "neu");
  EXPECT_EQ(CloseHandle(created.Handle).Error, 0);
  EXPECT_EQ(HostContent("KND4.$$$"), "neu");
}

TEST_F(DosTest, RenameReplacesTheTargetAndLeavesExactlyTheNewName) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    uint16_t error;
    std::set<std::string> names;  // afterwards
  };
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
    std::filesystem::remove_all(folder.Path());
    std::filesystem::create_directory(folder.Path());
    folder.Write("victim.txt", "meins");
    folder.Write("KND1.$$$", "neu");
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

TEST_F(DosTest, ClassicRenameWorksWithoutLongNamesAndStaysOnItsDrive) {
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

TEST_F(DosTest, FolderLockIsExclusiveUntilItIsGivenBack) {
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

TEST_F(DosTest, TemporaryFilesAreRemovedAtASignalUntilTheyAreRenamedOrRemoved) {
  folder.Write("other.txt", "x");
  folder.Write("KND4.$$$", "of another");
  for (const char* path : {"T:\\KND1.$$$", "T:\\KND2.$$$"}) {
    HandleReply created = CreateNewFile(path, AttrTemporary);
    ASSERT_EQ(created.Error, 0);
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
  removal::RemoveNotedFiles();
  EXPECT_EQ(HostNames(folder.Path()),
            (std::set<std::string>{"KND1.MSG", "KND2.$$$", "KND4.$$$", "other.txt"}));
}

// A temporary file is made by the writer threads after its create was answered. Where a link
// the folder does not list stands under the name, that create fails: the handle's next write
// or close reports it, or else the folder's next rename, and neither a signal, a removal nor a
// rename of the run touches the link.
TEST_F(DosTest, TemporaryCreateThatFindsAnUnlistedLinkFailsAtTheCloseAndLeavesTheLink) {
  std::filesystem::create_symlink(folder.Host("fehlt.txt"), folder.Host("KND2.$$$"));
  for (bool writeBehind : {true, false}) {
    SCOPED_TRACE(writeBehind);
    SetWriteBehind(writeBehind);
    HandleReply first = CreateNewFile("T:\\KND1.$$$", AttrTemporary);
    ASSERT_EQ(first.Error, 0);
    WriteText(first.Handle, "teil 1");
    HandleReply second = CreateNewFile("T:\\KND2.$$$", AttrTemporary);
    if (second.Error == 0) {
      WriteHandle(second.Handle, "teil 2", 6);
      CloseHandle(second.Handle);
    } else {
      EXPECT_EQ(second.Error, ErrFileExists);
    }
    EXPECT_EQ(CloseHandle(first.Handle).Error, 0);
    EXPECT_NE(LfnRenameFile("T:\\KND2.$$$", "T:\\KND2.MSG").Error, 0);
    EXPECT_NE(LfnDeleteFile("T:\\KND2.$$$").Error, 0);
    removal::RemoveNotedFiles();
    EXPECT_TRUE(std::filesystem::is_symlink(folder.Host("KND2.$$$")));
    EXPECT_FALSE(std::filesystem::exists(folder.Host("KND1.$$$")));
    EXPECT_FALSE(std::filesystem::exists(folder.Host("KND2.MSG")));
    EXPECT_FALSE(std::filesystem::exists(folder.Host("fehlt.txt")));
    ResetDos();
  }
}

TEST_F(DosTest, ATemporaryCreateMarksTheCreatedFileAndNoOtherOne) {
  LfnOpenReply first = LfnCreateOpen("T:\\Teil eins.$$$", 0x12, 0x20 | AttrTemporary, 0x10);
  ASSERT_EQ(first.Error, 0);
  EXPECT_EQ(CloseHandle(first.Handle).Error, 0);
  LfnOpenReply second = LfnCreateOpen("T:\\Teil zwei.$$$", 0x12, 0x20, 0x10);
  ASSERT_EQ(second.Error, 0);
  EXPECT_EQ(CloseHandle(second.Handle).Error, 0);
  EXPECT_EQ(LfnRenameFile("T:\\Teil zwei.$$$", "T:\\Teil zwei.msg").Error, 0);
  removal::RemoveNotedFiles();
  EXPECT_EQ(HostNames(folder.Path()), (std::set<std::string>{"Teil zwei.msg"}));
}

TEST_F(DosTest, ARenameSeesWhatChangedOutsideJustBeforeIt) {
  folder.Write("a.txt", "a");
  ASSERT_EQ(LfnRenameFile("T:\\a.txt", "T:\\b.txt").Error, 0);
  folder.Write("ziel.txt", "of another");
  chmod(folder.Host("ziel.txt").c_str(), 0444);
  EXPECT_EQ(LfnRenameFile("T:\\b.txt", "T:\\ziel.txt").Error, ErrAccessDenied);
  ASSERT_EQ(unlink(folder.Host("b.txt").c_str()), 0);
  EXPECT_EQ(LfnRenameFile("T:\\b.txt", "T:\\c.txt").Error, ErrFileNotFound);
}

TEST_F(DosTest, IdentityTellsTwoNamesOfOneFileFromTwoFiles) {
  folder.Write("a.txt", "a");
  folder.Write("b.txt", "a");
  std::filesystem::create_hard_link(folder.Host("a.txt"), folder.Host("hard.txt"));
  std::filesystem::create_symlink(folder.Host("a.txt"), folder.Host("link.txt"));
  IdentityReply a = GetPathIdentity("T:\\a.txt", false);
  ASSERT_EQ(a.Error, 0);
  auto same = [&](const IdentityReply& other) {
    return other.Error == 0 && other.Device == a.Device && other.Inode == a.Inode;
  };
  EXPECT_TRUE(same(GetPathIdentity("T:\\hard.txt", false)));
  EXPECT_TRUE(same(GetPathIdentity("T:\\link.txt", true)));
  EXPECT_FALSE(same(GetPathIdentity("T:\\link.txt", false)));
  EXPECT_FALSE(same(GetPathIdentity("T:\\b.txt", false)));
  HandleReply opened = OpenFile("T:\\link.txt", 0);
  ASSERT_EQ(opened.Error, 0);
  EXPECT_TRUE(same(GetHandleIdentity(opened.Handle)));
  EXPECT_EQ(CloseHandle(opened.Handle).Error, 0);
}

}  // namespace
}  // namespace kandrel::platform::dos
