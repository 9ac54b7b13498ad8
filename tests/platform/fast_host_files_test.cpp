// The fast host files under the DOS services: a run's temporary files written, closed and
// renamed by the writer threads, and their failures reported where DOS reports them.
#include <gtest/gtest.h>

#include "platform/dos_fixture.h"

namespace kandrel::platform::dos {
namespace {

// The handle buffers: a host write that fails after the handle took the bytes.
class DosHandleBufferTest : public DosFixture {};

// After a write-behind failed, the handle's next write takes nothing and its close fails;
// another file's handle goes on as before.
TEST_F(DosHandleBufferTest, AFailedWriteBehindIsReportedAtTheNextWriteAndAtTheClose) {
  uint16_t failing = Create("T:\\FAILING.TXT");
  uint16_t other = Create("T:\\OTHER.TXT");
  // Write-outs of 2048 bytes, as the program makes them, until the buffer is nearly full.
  for (size_t held = 0; held < BufferedFile::WriteGather - 100;) {
    size_t chunk = std::min<size_t>(2048, BufferedFile::WriteGather - 100 - held);
    WriteText(failing, std::string(chunk, 'f'));
    held += chunk;
  }
  CountReply next;
  {
    test_support::FileSizeLimit limit(1000);
    // The buffer cannot take these bytes as well: what it holds goes to the host, which
    // refuses part of it.
    next = WriteHandle(failing, std::string(200, 'g').data(), 200);
  }
  EXPECT_EQ(next.Error, 0);
  EXPECT_EQ(next.Count, 0) << "the disk took nothing more";
  EXPECT_EQ(WriteHandle(failing, "h", 1).Count, 0);
  WriteText(other, "fine");
  EXPECT_EQ(CloseHandle(failing).Error, ErrAccessDenied);
  EXPECT_EQ(CloseHandle(other).Error, 0);
  EXPECT_EQ(HostContent("FAILING.TXT"), std::string(1000, 'f'));
  EXPECT_EQ(HostContent("OTHER.TXT"), "fine");
}

class DosWriteBehindTest : public DosFixture {
 protected:
  // The writer lanes whatever the CPUs of the machine: a single one starts none.
  void SetUp() override {
    DosFixture::SetUp();
    host::Levers levers;
    levers.LaneCount = 2;
    host::UseHostFiles(host::Kind::Fast, levers);
  }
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
// is synced, and none after it in the folder is done until then.
TEST_F(DosWriteBehindTest, ARenameThatFailsBehindIsReportedWhenTheFolderIsSynced) {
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
  EXPECT_NE(SyncFolder(lock.Handle).Error, 0);
  EXPECT_EQ(HostNames(folder.Path()), (std::set<std::string>{"A.MSG", "B.$$$", "C.$$$"}));
  EXPECT_EQ(HostContent("A.MSG"), "T:\\A.$$$");
  // Settled, the folder's renames go on.
  EXPECT_EQ(SyncFolder(lock.Handle).Error, 0);
  EXPECT_EQ(LfnRenameFile("T:\\C.$$$", "T:\\C.MSG").Error, 0);
  EXPECT_EQ(SyncFolder(lock.Handle).Error, 0);
  EXPECT_EQ(HostContent("C.MSG"), "T:\\C.$$$");
  EXPECT_EQ(SyncFolder(0).Error, ErrInvalidHandle);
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
  temporaries::RemoveNotedFiles();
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
  EXPECT_EQ(SyncFolder(lock.Handle).Error, 0);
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

}  // namespace
}  // namespace kandrel::platform::dos
