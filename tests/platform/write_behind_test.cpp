#include "platform/write_behind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/cpu_share.h"
#include "platform/temporaries.h"
#include "support/fuse_mount.h"
#include "support/host_tools.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"

namespace kandrel::platform::write_behind {
namespace {

using test_support::RandomBytes;
using test_support::TempFolder;

Outcome NewOutcome() {
  return std::make_shared<std::atomic<int>>(0);
}

Job WriteJob(int fd, unsigned lane, int64_t at, const std::string& bytes, const Outcome& result) {
  Job job;
  job.Fd = fd;
  job.Lane = lane;
  job.At = at;
  job.Bytes.assign(bytes.begin(), bytes.end());
  job.Result = result;
  return job;
}

Job CloseJob(int fd, unsigned lane, const Outcome& result) {
  Job job;
  job.Fd = fd;
  job.Lane = lane;
  job.Closes = true;
  job.Result = result;
  return job;
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The lane of a file in a folder of its own, as a run's files in their folders take turns.
unsigned NextLane() {
  static int folders = 0;
  return LaneFor("/folder-of-its-own/" + std::to_string(folders++));
}

std::set<unsigned> LanesHandedOut(int count) {
  std::set<unsigned> lanes;
  for (int n = 0; n < count; ++n) {
    lanes.insert(NextLane());
  }
  return lanes;
}

std::set<unsigned> LanesUpTo(unsigned count) {
  std::set<unsigned> lanes;
  for (unsigned n = 0; n < count; ++n) {
    lanes.insert(n);
  }
  return lanes;
}

bool IsClosed(int fd) {
  errno = 0;
  return fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

class WriteBehindTest : public testing::Test {
 protected:
  void TearDown() override {
    ResetWriteBehind();
    temporaries::ResetRemovals();
  }

  int OpenNew(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << path;
    return fd;
  }

  TempFolder folder;
};

// Files on different threads, each given many jobs that overwrite each other's bytes, their
// hand-overs interleaved: each file ends as its jobs in the order given leave it, and its
// last job closes it.
TEST_F(WriteBehindTest, TheJobsOfAFileAreDoneInTheOrderGiven) {
  struct File {
    int Fd;
    unsigned Lane;
    Outcome Result;
    std::string Model;
  };
  std::vector<File> files;
  for (int n = 0; n < 3; ++n) {
    files.push_back({OpenNew(folder.Host("file" + std::to_string(n))), NextLane(), NewOutcome(),
                     std::string()});
  }
  uint32_t seed = 1;
  for (size_t round = 0; round < 96; ++round) {
    for (File& file : files) {
      size_t at = (round * 7 % 5) * 3000;
      std::string bytes = RandomBytes(4096 + round * 13, ++seed);
      file.Model.resize(std::max(file.Model.size(), at + bytes.size()), '\0');
      file.Model.replace(at, bytes.size(), bytes);
      Submit(WriteJob(file.Fd, file.Lane, static_cast<int64_t>(at), bytes, file.Result));
    }
  }
  for (const File& file : files) {
    Submit(CloseJob(file.Fd, file.Lane, file.Result));
  }
  WaitIdle();
  for (size_t n = 0; n < files.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(IsClosed(files[n].Fd));
    EXPECT_EQ(files[n].Result->load(), 0);
    std::string written = folder.Read("file" + std::to_string(n));
    EXPECT_EQ(written.size(), files[n].Model.size());
    EXPECT_TRUE(written == files[n].Model);
  }
}

// A file's first job creates it: only under a free name, never through a link that stands
// there, whatever flags it was given. A create that finds the name taken leaves what stands
// there, is kept in the file's outcome, keeps the later jobs of the file from doing anything,
// leaves the noted file unmade, and is kept with the folder once the file's close job came.
TEST_F(WriteBehindTest, ACreateJobMakesOnlyANewFileAndNeverFollowsALink) {
  enum class Stands { Nothing, File, LinkToMissing, LinkToFile, Folder };
  const struct {
    const char* what;
    Stands stands;
    int error;
  } cases[] = {
      {"a free name", Stands::Nothing, 0},
      {"a file", Stands::File, EEXIST},
      {"a link to a missing file", Stands::LinkToMissing, EEXIST},
      {"a link to a file", Stands::LinkToFile, EEXIST},
      {"a folder", Stands::Folder, EEXIST},
  };
  const std::string name = "KND1.$$$";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder place;
    const std::string path = place.Host(name);
    switch (c.stands) {
      case Stands::Nothing:
        break;
      case Stands::File:
        place.Write(name, "was there");
        break;
      case Stands::LinkToMissing:
        std::filesystem::create_symlink(place.Host("missing"), path);
        break;
      case Stands::LinkToFile:
        place.Write("target", "target");
        std::filesystem::create_symlink(place.Host("target"), path);
        break;
      case Stands::Folder:
        place.MakeFolder(name);
        break;
    }
    temporaries::Ticket ticket = 0;
    ASSERT_TRUE(temporaries::NoteUnmade(place.Path(), name, ticket));
    MadeFd made = std::make_shared<std::atomic<int>>(-1);
    Outcome result = NewOutcome();
    unsigned lane = NextLane();
    Job create = WriteJob(-1, lane, 0, "neu", result);
    create.Made = made;
    // Flags that would follow a link and take an existing file: the job must not.
    create.Creates = std::make_shared<const Create>(Create{path, O_WRONLY | O_CREAT, 0644, ticket});
    Submit(std::move(create));
    Job more = WriteJob(-1, lane, 3, "+mehr", result);
    more.Made = made;
    Submit(std::move(more));
    Job close = CloseJob(-1, lane, result);
    close.Made = made;
    close.HostFolder = place.Path();
    close.HostName = name;
    Submit(std::move(close));
    WaitIdle();

    EXPECT_EQ(result->load(), c.error);
    EXPECT_EQ(temporaries::IsUnmade(place.Path(), name), c.error != 0);
    EXPECT_EQ(HasFailedFileIn(place.Path()), c.error != 0);
    switch (c.stands) {
      case Stands::Nothing:
        EXPECT_GE(made->load(), 0);
        EXPECT_EQ(place.Read(name), "neu+mehr");
        break;
      case Stands::File:
        EXPECT_EQ(place.Read(name), "was there");
        break;
      case Stands::LinkToMissing:
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_FALSE(place.Exists("missing"));
        break;
      case Stands::LinkToFile:
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(place.Read("target"), "target");
        break;
      case Stands::Folder:
        EXPECT_TRUE(std::filesystem::is_directory(path));
        EXPECT_TRUE(std::filesystem::is_empty(path));
        break;
    }
    if (c.error != 0) {
      EXPECT_EQ(made->load(), -1);
      ForgetFailedFile(place.Path(), name);
      EXPECT_FALSE(HasFailedFileIn(place.Path()));
    }
    temporaries::ResetRemovals();
  }
}

// Once a signal is removing the noted files, a create handed over after it makes nothing
// that the signal would have had to remove.
TEST_F(WriteBehindTest, NoCreateIsDoneOnceASignalRemovesTheNotedFiles) {
  folder.Write("KND1.$$$", "made before");
  ASSERT_TRUE(temporaries::Note(folder.Path(), "KND1.$$$"));
  temporaries::Ticket ticket = 0;
  ASSERT_TRUE(temporaries::NoteUnmade(folder.Path(), "KND2.$$$", ticket));
  temporaries::RemoveNotedFiles();
  MadeFd made = std::make_shared<std::atomic<int>>(-1);
  Outcome result = NewOutcome();
  Job create = WriteJob(-1, NextLane(), 0, "late", result);
  create.Made = made;
  create.Creates = std::make_shared<const Create>(
      Create{folder.Host("KND2.$$$"), O_WRONLY | O_CREAT | O_EXCL, 0644, ticket});
  Submit(std::move(create));
  WaitIdle();
  EXPECT_NE(result->load(), 0);
  EXPECT_EQ(made->load(), -1);
  EXPECT_TRUE(NamesIn(folder.Path()).empty());
}

// Many MiB on every file thread, and renames in and across folders: once the wait returns,
// every file holds all its bytes, and after WaitIdle every rename is done and every old name
// of a file linked across is gone.
TEST_F(WriteBehindTest, AWaitReturnsOnlyOnceTheJobsHandedOverAreDone) {
  const struct {
    const char* what;
    std::function<void()> wait;
    bool renamesDone;
  } cases[] = {
      {"WaitIdle", WaitIdle, true},
      {"WaitFilesIdle", WaitFilesIdle, false},
  };
  const std::string block = RandomBytes(1 << 20, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder files;
    TempFolder from;
    TempFolder to;
    std::vector<int> fds;
    for (int n = 0; n < 4; ++n) {
      int fd = OpenNew(files.Host("big" + std::to_string(n)));
      unsigned lane = NextLane();
      for (int k = 0; k < 6; ++k) {
        Submit(WriteJob(fd, lane, int64_t{k} << 20, block, NewOutcome()));
      }
      fds.push_back(fd);
    }
    for (int n = 0; n < 40; ++n) {
      from.Write("r" + std::to_string(n), std::to_string(n));
    }
    for (int n = 0; n < 40; ++n) {
      const std::string old = "r" + std::to_string(n);
      const std::string target = n % 2 == 1 ? to.Path() : from.Path();
      SubmitRename({from.Host(old), target + "/m" + std::to_string(n), target, from.Path()});
    }
    c.wait();
    if (c.renamesDone) {
      std::set<std::string> inFrom;
      std::set<std::string> inTo;
      for (int n = 0; n < 40; ++n) {
        (n % 2 == 1 ? inTo : inFrom).insert("m" + std::to_string(n));
      }
      EXPECT_EQ(NamesIn(from.Path()), inFrom);
      EXPECT_EQ(NamesIn(to.Path()), inTo);
      EXPECT_EQ(to.Read("m39"), "39");
    }
    for (int n = 0; n < 4; ++n) {
      std::string written = files.Read("big" + std::to_string(n));
      EXPECT_EQ(written.size(), 6u << 20) << n;
      EXPECT_TRUE(written.substr(5 << 20) == block) << n;
    }
    WaitIdle();
    for (int fd : fds) {
      close(fd);
    }
  }
}

// Renames that each need the one before them, in a folder and across folders (made as a link
// and a removal behind), some over names that stand: all done, in the order given, each
// replacing what stood under its new name.
TEST_F(WriteBehindTest, RenamesAreDoneInTheOrderGivenAndReplaceTheNewName) {
  TempFolder a;
  TempFolder b;
  a.Write("first", "eins");
  a.Write("x", "neu");
  a.Write("y", "alt");
  a.Write("p", "p neu");
  b.Write("q", "q alt");
  const struct {
    TempFolder& from;
    const char* fromName;
    TempFolder& to;
    const char* toName;
  } renames[] = {
      {a, "first", a, "b"}, {a, "b", a, "c"}, {a, "c", b, "d"}, {b, "d", b, "e"},
      {b, "e", a, "f"},     {a, "x", a, "y"}, {a, "p", b, "q"},
  };
  for (const auto& r : renames) {
    SubmitRename({r.from.Host(r.fromName), r.to.Host(r.toName), r.to.Path(), r.from.Path()});
  }
  std::vector<std::string> folders;
  EXPECT_EQ(TakeRenameFailure(folders), 0);
  EXPECT_TRUE(folders.empty());
  EXPECT_EQ(NamesIn(a.Path()), (std::set<std::string>{"f", "y"}));
  EXPECT_EQ(NamesIn(b.Path()), (std::set<std::string>{"q"}));
  EXPECT_EQ(a.Read("f"), "eins");
  EXPECT_EQ(a.Read("y"), "neu");
  EXPECT_EQ(b.Read("q"), "p neu");
}

// On a file system that offers no links (vfat and exFAT through FUSE here; the kernel's own
// drivers refuse a link too), a rename across folders, made elsewhere as a link and a removal
// behind, is a rename: none fails, and each part lands under its new name.
TEST_F(WriteBehindTest, WhereNoLinkIsOfferedARenameAcrossFoldersIsARename) {
  for (test_support::FuseKind kind :
       {test_support::FuseKind::Vfat, test_support::FuseKind::Exfat}) {
    test_support::FuseMount mount(kind);
    if (!mount.Mounted()) {
      GTEST_SKIP() << mount.Reason();
    }
    SCOPED_TRACE(mount.Label());
    const std::string a = mount.Path() + "/KND$1";
    const std::string b = mount.Path() + "/IMPORT";
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    test_support::WriteHostFile(a + "/KND1.$$$", "eins");
    test_support::WriteHostFile(a + "/KND2.$$$", "zwei");
    test_support::WriteHostFile(b + "/KND2.MSG", "alt");
    SubmitRename({a + "/KND1.$$$", b + "/KND1.MSG", b, a});
    SubmitRename({a + "/KND2.$$$", b + "/KND2.MSG", b, a});  // over a name that stands
    SubmitRename({b + "/KND1.MSG", a + "/ZURUECK", a, b});
    std::vector<std::string> folders;
    EXPECT_EQ(TakeRenameFailure(folders), 0);
    EXPECT_TRUE(folders.empty());
    EXPECT_EQ(NamesIn(a), (std::set<std::string>{"ZURUECK"}));
    EXPECT_EQ(NamesIn(b), (std::set<std::string>{"KND2.MSG"}));
    EXPECT_EQ(test_support::ReadHostFile(a + "/ZURUECK"), "eins");
    EXPECT_EQ(test_support::ReadHostFile(b + "/KND2.MSG"), "zwei");
  }
}

// A failed rename stops the later renames into its folder, and into the old name's folder
// for one across folders, while other folders go on. TakeRenameFailure gives the first
// failure and every folder of one once, then nothing; the folders' renames go on after it.
TEST_F(WriteBehindTest, OnceARenameInAFolderFailedNoLaterOneThereIsDone) {
  TempFolder a, b, c, d, e;
  a.Write("a", "1");
  b.Write("a", "2");
  c.Write("c", "3");
  d.Write("d", "4");
  e.Write("f", "5");
  e.Write("dir/inside", "6");
  auto rename = [](TempFolder& from, const char* fromName, TempFolder& to, const char* toName) {
    SubmitRename({from.Host(fromName), to.Host(toName), to.Path(), from.Path()});
  };
  rename(a, "missing", a, "x");  // fails: ENOENT
  rename(a, "a", a, "b");        // not done
  rename(b, "a", b, "b");        // done
  rename(c, "missing", d, "x");  // fails across: both folders
  rename(d, "d", d, "e");        // not done
  rename(c, "c", c, "cc");       // not done
  rename(e, "f", e, "dir");      // fails: EISDIR
  WaitIdle();
  for (const TempFolder* failed : {&a, &c, &d, &e}) {
    EXPECT_TRUE(HasFailedFileIn(failed->Path())) << failed->Path();
  }
  EXPECT_FALSE(HasFailedFileIn(b.Path()));
  EXPECT_EQ(NamesIn(a.Path()), (std::set<std::string>{"a"}));
  EXPECT_EQ(NamesIn(b.Path()), (std::set<std::string>{"b"}));
  EXPECT_EQ(NamesIn(c.Path()), (std::set<std::string>{"c"}));
  EXPECT_EQ(NamesIn(d.Path()), (std::set<std::string>{"d"}));
  EXPECT_EQ(NamesIn(e.Path()), (std::set<std::string>{"f", "dir"}));

  std::vector<std::string> folders;
  EXPECT_EQ(TakeRenameFailure(folders), ENOENT);
  std::sort(folders.begin(), folders.end());
  std::vector<std::string> expected = {a.Path(), c.Path(), d.Path(), e.Path()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folders, expected);
  for (const TempFolder* failed : {&a, &c, &d, &e}) {
    EXPECT_FALSE(HasFailedFileIn(failed->Path())) << failed->Path();
  }
  folders.clear();
  EXPECT_EQ(TakeRenameFailure(folders), 0);
  EXPECT_TRUE(folders.empty());

  rename(a, "a", a, "b");
  rename(d, "d", d, "e");
  WaitIdle();
  EXPECT_EQ(NamesIn(a.Path()), (std::set<std::string>{"b"}));
  EXPECT_EQ(NamesIn(d.Path()), (std::set<std::string>{"e"}));
}

// The count of file threads is kept between one and four, the folders take turns over exactly
// that many (the files of one folder on one), and a change first waits for the jobs handed
// over before it. ResetWriteBehind gives the count at start: one less than the cores, in the
// same bounds.
TEST_F(WriteBehindTest, SetFileThreadsKeepsTheCountInItsBoundsAndWaitsFirst) {
  const struct {
    unsigned asked;
    unsigned lanes;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {1000, 4}};
  const std::string block = RandomBytes(4 << 20, 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    TempFolder place;
    int fd = OpenNew(place.Host("big"));
    Submit(WriteJob(fd, NextLane(), 0, block, NewOutcome()));
    SetFileThreads(c.asked);
    EXPECT_TRUE(place.Read("big") == block);
    close(fd);
    EXPECT_EQ(LanesHandedOut(16), LanesUpTo(c.lanes));
    unsigned lane = LaneFor(place.Path());
    EXPECT_EQ(LanesHandedOut(3).size(), std::min(3u, c.lanes));
    EXPECT_EQ(LaneFor(place.Path()), lane);
  }
  // At start: one less than the CPUs the process may use, at least one.
  ResetWriteBehind();
  unsigned cpus = cpu_share::ProcessCpus();
  EXPECT_EQ(LanesHandedOut(16), LanesUpTo(std::clamp(cpus > 1 ? cpus - 1 : 1, 1u, 4u)));
}

}  // namespace
}  // namespace kandrel::platform::write_behind
