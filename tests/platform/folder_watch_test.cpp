#include "platform/folder_watch.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/folder_cache.h"
#include "support/temp_drive.h"
#include "support/temp_folder.h"

namespace kandrel::platform::drives {
namespace {

using test_support::TempFolder;

// A cache as the watch sees it: the names it holds.
class HeldNames final : public WatchedFolder {
 public:
  bool Holds(std::string_view hostName) const override {
    return Names.count(std::string(hostName)) != 0;
  }
  std::set<std::string> Names;
};

FolderIdentity IdentityOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return FolderIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// The folder's path with every link on its way followed, as a trusted path has to be.
std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

const char* NameOf(WatchKind kind) {
  return kind == WatchKind::HostReports ? "HostReports" : "FolderTimes";
}

TEST(FolderWatchTest, ReportsMakeStaleOnlyTheChangesTheCacheDoesNotHold) {
  struct Case {
    const char* Name;
    std::vector<std::string> Before;  // files in the folder before the watch
    std::set<std::string> Held;       // what the cache holds when the change is reported
    std::set<std::string> OwnMovesIn;
    std::function<void(const TempFolder&)> Change;
    bool Stale;
  } cases[] = {
      {"a name made from outside",
       {},
       {},
       {},
       [](const TempFolder& f) { f.Write("new.txt"); },
       true},
      {"a name the cache made itself",
       {},
       {"ours.txt"},
       {},
       [](const TempFolder& f) { f.Write("ours.txt"); },
       false},
      {"a name the cache took out itself",
       {"old.txt"},
       {},
       {},
       [](const TempFolder& f) { unlink(f.Host("old.txt").c_str()); },
       false},
      {"a name removed from outside",
       {"old.txt"},
       {"old.txt"},
       {},
       [](const TempFolder& f) { unlink(f.Host("old.txt").c_str()); },
       true},
      {"a name moved in by a rename of our own",
       {"from.tmp"},
       {"to.txt"},
       {"to.txt"},
       [](const TempFolder& f) { rename(f.Host("from.tmp").c_str(), f.Host("to.txt").c_str()); },
       false},
      {"a name moved in from outside over a name the cache holds",
       {"from.tmp", "to.txt"},
       {"to.txt"},
       {},
       [](const TempFolder& f) { rename(f.Host("from.tmp").c_str(), f.Host("to.txt").c_str()); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder folder;
    for (const std::string& name : c.Before) {
      folder.Write(name);
    }
    std::unique_ptr<FolderWatch> watch = MakeFolderWatch(WatchKind::HostReports);
    HeldNames cache;
    watch->Watch(cache, folder.Path(), IdentityOf(folder.Path()));
    if (!cache.IsReported()) {
      GTEST_SKIP() << "the host gives no reports of this folder's changes";
    }
    watch->TakeReportsOfMoment();
    ASSERT_TRUE(cache.IsKnown());
    cache.Names = c.Held;
    cache.OwnMovesIn.insert(c.OwnMovesIn.begin(), c.OwnMovesIn.end());
    c.Change(folder);
    watch->TakeReportsOfMoment();
    EXPECT_EQ(cache.Stale, c.Stale);
    EXPECT_EQ(cache.IsKnown(), !c.Stale);
    EXPECT_TRUE(cache.IsReported());
    EXPECT_TRUE(cache.OwnMovesIn.empty());  // the report of an own move is taken once
  }
}

TEST(FolderWatchTest, AFolderThatGoesIsNoLongerReported) {
  TempFolder folder;
  folder.MakeFolder("Sub");
  std::unique_ptr<FolderWatch> watch = MakeFolderWatch(WatchKind::HostReports);
  HeldNames cache;
  watch->Watch(cache, folder.Host("Sub"), IdentityOf(folder.Host("Sub")));
  if (!cache.IsReported()) {
    GTEST_SKIP() << "the host gives no reports of this folder's changes";
  }
  ASSERT_EQ(rmdir(folder.Host("Sub").c_str()), 0);
  watch->TakeReportsOfMoment();
  EXPECT_FALSE(cache.IsReported());
  EXPECT_TRUE(cache.Stale);
}

// More reports than the host's queue holds (fs.inotify.max_queued_events) from renames in the
// folder, made by one name moved to and fro; false when the limit cannot be read.
bool OverflowTheQueue(const TempFolder& folder, const std::string& relative) {
  FILE* limitFile = fopen("/proc/sys/fs/inotify/max_queued_events", "r");
  long limit = 0;
  if (limitFile == nullptr || fscanf(limitFile, "%ld", &limit) != 1 || limit <= 0) {
    if (limitFile != nullptr) {
      fclose(limitFile);
    }
    return false;
  }
  fclose(limitFile);
  folder.Write(relative + "/to");
  const std::string to = folder.Host(relative + "/to");
  const std::string fro = folder.Host(relative + "/fro");
  for (long renames = 0; renames <= limit / 2; ++renames) {  // two reports each
    EXPECT_EQ(rename(renames % 2 == 0 ? to.c_str() : fro.c_str(),
                     renames % 2 == 0 ? fro.c_str() : to.c_str()),
              0);
  }
  return true;
}

// A reset of the caches ends their watch and makes a new one, which takes over the host's
// queue of reports: no report of the old watch's folders, whether it still waited in the
// queue at the end or came after it, is taken for a folder of the new watch, while the new
// folder's own reports come.
TEST(FolderWatchTest, AWatchMadeAfterAnotherEndedTakesNoneOfItsReports) {
  auto makeAndRemove = [](const TempFolder& f) {
    f.Write("Old/gone.txt");
    EXPECT_EQ(unlink(f.Host("Old/gone.txt").c_str()), 0);
    return true;
  };
  auto nothing = [](const TempFolder&) { return true; };
  struct Case {
    const char* Name;
    const char* NewFolder;  // the new watch's folder: Old, the old watch's, with a new cache
    std::function<bool(const TempFolder&)> BeforeTheEnd;  // false: the case cannot be made
    std::function<bool(const TempFolder&)> AfterTheEnd;
  } cases[] = {
      {"another folder; a name made and removed before the end, one made after", "New",
       makeAndRemove,
       [](const TempFolder& f) {
         f.Write("Old/after.txt");
         return true;
       }},
      {"the same folder anew; a name made and removed before the end", "Old", makeAndRemove,
       nothing},
      {"another folder; the queue overflowed before the end", "New",
       [](const TempFolder& f) { return OverflowTheQueue(f, "Old"); }, nothing},
      {"another folder; more changes after the end than the queue holds", "New", nothing,
       [](const TempFolder& f) { return OverflowTheQueue(f, "Old"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder folder;
    folder.MakeFolder("Old");
    folder.MakeFolder("New");
    {
      std::unique_ptr<FolderWatch> watch = MakeFolderWatch(WatchKind::HostReports);
      HeldNames cache;
      watch->Watch(cache, folder.Host("Old"), IdentityOf(folder.Host("Old")));
      if (!cache.IsReported()) {
        GTEST_SKIP() << "the host gives no reports of this folder's changes";
      }
      if (!c.BeforeTheEnd(folder)) {
        GTEST_SKIP() << "the host's queue limit cannot be read";
      }
    }
    std::unique_ptr<FolderWatch> watch = MakeFolderWatch(WatchKind::HostReports);
    HeldNames cache;  // what the folder holds now
    const std::string path = folder.Host(c.NewFolder);
    watch->Watch(cache, path, IdentityOf(path));
    ASSERT_TRUE(cache.IsReported());
    ASSERT_TRUE(c.AfterTheEnd(folder));
    watch->TakeReportsOfMoment();
    EXPECT_TRUE(cache.IsKnown()) << "a report of the old watch was taken for the new folder";
    folder.Write(std::string(c.NewFolder) + "/own.txt");
    watch->TakeReportsOfMoment();
    EXPECT_TRUE(cache.Stale) << "the new folder's own report did not come";
  }
}

// A child made by fork shares its parent's queue of reports: watches that end in the child,
// and one it makes and ends of its own, leave the parent's watch and its reports alone.
TEST(FolderWatchTest, AWatchEndedInAChildLeavesTheParentItsReports) {
  TempFolder folder;
  std::unique_ptr<FolderWatch> watch = MakeFolderWatch(WatchKind::HostReports);
  HeldNames cache;
  watch->Watch(cache, folder.Path(), IdentityOf(folder.Path()));
  if (!cache.IsReported()) {
    GTEST_SKIP() << "the host gives no reports of this folder's changes";
  }
  pid_t child = fork();
  if (child == 0) {
    watch.reset();
    std::unique_ptr<FolderWatch> own = MakeFolderWatch(WatchKind::HostReports);
    HeldNames ownCache;
    own->Watch(ownCache, folder.Path(), IdentityOf(folder.Path()));
    own.reset();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  folder.Write("made after the child.txt");
  watch->TakeReportsOfMoment();
  EXPECT_TRUE(cache.IsReported());
  EXPECT_TRUE(cache.Stale) << "the parent's report did not come";
}

TEST(FolderWatchTest, AWatchIsOnlyForTheFolderThePathNamesNow) {
  TempFolder folder;
  folder.MakeFolder("Sub");
  FolderIdentity before = IdentityOf(folder.Host("Sub"));
  ASSERT_EQ(rename(folder.Host("Sub").c_str(), folder.Host("Old").c_str()), 0);
  folder.MakeFolder("Sub");
  std::unique_ptr<FolderWatch> watch = MakeFolderWatch(WatchKind::HostReports);
  HeldNames cache;
  watch->Watch(cache, folder.Host("Sub"), before);
  EXPECT_FALSE(cache.IsReported());
}

TEST(FolderWatchTest, WithinAMomentTheReportsAreReadOnce) {
  TempFolder folder;
  std::unique_ptr<FolderWatch> watch = MakeFolderWatch(WatchKind::HostReports);
  HeldNames cache;
  watch->Watch(cache, folder.Path(), IdentityOf(folder.Path()));
  if (!cache.IsReported()) {
    GTEST_SKIP() << "the host gives no reports of this folder's changes";
  }
  watch->BeginMoment();
  watch->TakeReportsOfMoment();
  folder.Write("made within.txt");
  watch->TakeReportsOfMoment();
  EXPECT_FALSE(cache.Stale) << "a change after the moment's first look";
  watch->EndMoment();
  watch->TakeReportsOfMoment();
  EXPECT_TRUE(cache.Stale);
  // Outside a moment every call reads them.
  cache.Stale = false;
  folder.Write("made outside.txt");
  watch->TakeReportsOfMoment();
  EXPECT_TRUE(cache.Stale);
}

// A trusted path names its folder until a change on its way: a name on the way made, moved or
// removed, or a change in the folder that the cache does not hold.
TEST(FolderWatchTest, ATrustedPathIsTrustedUntilItsWayChanges) {
  struct Case {
    const char* Name;
    std::function<void(const TempFolder&)> Change;
    bool StillTrusted;
  } cases[] = {
      {"nothing", [](const TempFolder&) {}, true},
      {"a file made beside the way", [](const TempFolder& f) { f.Write("A/other.txt"); }, true},
      {"a file made in the folder that the cache holds",
       [](const TempFolder& f) { f.Write("A/B/held.txt"); }, true},
      {"a file made in the folder from outside",
       [](const TempFolder& f) { f.Write("A/B/new.txt"); }, false},
      {"the folder moved aside",
       [](const TempFolder& f) {
         rename(f.Host("A/B").c_str(), f.Host("A/B2").c_str());
         f.MakeFolder("A/B");
       },
       false},
      {"a folder on the way moved aside",
       [](const TempFolder& f) {
         rename(f.Host("A").c_str(), f.Host("A2").c_str());
         f.MakeFolder("A/B");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder folder;
    folder.MakeFolder("A/B");
    const std::string path = RealPath(folder.Host("A/B"));
    std::unique_ptr<FolderWatch> watch = MakeFolderWatch(WatchKind::HostReports);
    HeldNames cache;
    cache.Names = {"held.txt"};
    watch->Watch(cache, path, IdentityOf(path));
    if (!cache.IsReported()) {
      GTEST_SKIP() << "the host gives no reports of this folder's changes";
    }
    watch->TrustPath(path, cache, IdentityOf(path));
    ASSERT_EQ(watch->TrustedFolder(path), &cache);
    c.Change(folder);
    EXPECT_EQ(watch->TrustedFolder(path), c.StillTrusted ? &cache : nullptr);
    EXPECT_EQ(watch->TrustedFolder(path + "/"), nullptr);  // only the path trusted itself
  }
}

TEST(FolderWatchTest, NoPathThroughALinkAndNoFolderWithoutReportsIsTrusted) {
  TempFolder folder;
  folder.MakeFolder("A/B");
  const std::string real = RealPath(folder.Host("A/B"));
  ASSERT_EQ(symlink(real.c_str(), folder.Host("L").c_str()), 0);
  const std::string link = RealPath(folder.Path()) + "/L";
  for (WatchKind kind : {WatchKind::HostReports, WatchKind::FolderTimes}) {
    SCOPED_TRACE(NameOf(kind));
    std::unique_ptr<FolderWatch> watch = MakeFolderWatch(kind);
    HeldNames cache;
    watch->Watch(cache, real, IdentityOf(real));
    watch->TrustPath(link, cache, IdentityOf(link));
    EXPECT_EQ(watch->TrustedFolder(link), nullptr);
    watch->TrustPath(real, cache, IdentityOf(real));
    EXPECT_EQ(watch->TrustedFolder(real),
              kind == WatchKind::HostReports && cache.IsReported() ? &cache : nullptr);
  }
}

TEST(FolderWatchTest, TheFolderTimesWatchReportsNothing) {
  TempFolder folder;
  std::unique_ptr<FolderWatch> watch = MakeFolderWatch(WatchKind::FolderTimes);
  HeldNames cache;
  watch->Watch(cache, folder.Path(), IdentityOf(folder.Path()));
  EXPECT_FALSE(cache.IsReported());
  EXPECT_FALSE(cache.IsKnown());
  watch->BeginMoment();
  folder.Write("new.txt");
  watch->TakeReportsOfMoment();
  watch->EndMoment();
  EXPECT_FALSE(cache.Stale);
  EXPECT_FALSE(cache.IsKnown());
}

// ---------------------------------------------------------------- through the drives

class WatchedDrivesTest : public test_support::TempDriveTest,
                          public ::testing::WithParamInterface<WatchKind> {
 protected:
  void SetUp() override {
    TempDriveTest::SetUp();
    UseFolderWatch(GetParam());
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, WatchedDrivesTest,
                         ::testing::Values(WatchKind::HostReports, WatchKind::FolderTimes),
                         [](const ::testing::TestParamInfo<WatchKind>& paramInfo) {
                           return NameOf(paramInfo.param);
                         });

// Lookups in a folder whose way the host reports need not ask the host which folder the path
// names; once a folder on the way moved aside and another took its place, whichever folder
// of the way it was (the drive's own folder and those above it too, or one a link on the way
// leads to), the next lookup finds what the new folder holds.
TEST_P(WatchedDrivesTest, AFolderPutInPlaceOfOneOnTheWayIsSeenAtTheNextLookup) {
  const struct {
    const char* dosFolder;   // the folder looked in
    const char* hostFolder;  // where it is on the host, below the test's folder
    const char* movedAside;  // the folder of the way that another one replaces
  } cases[] = {
      {"T:\\W1\\B\\C", "W1/B/C", "W1/B/C"},
      {"T:\\W2\\B\\C", "W2/B/C", "W2/B"},
      {"T:\\W3\\B\\C", "W3/B/C", "W3"},
      {"U:\\C", "W4/B/C", "W4/B"},  // U: is the folder W4/B
      {"U:\\C", "W4/B/C", "W4"},
      {"T:\\W5\\L", "W5/Z", "W5/Z"},  // W5/L is a link to W5/Z
  };
  folder.MakeFolder("W4/B");
  platform::drives::DriveProperties properties;
  properties.HostFolder = folder.Host("W4/B");
  MountDrive('U', properties);
  folder.MakeFolder("W5/Z");
  ASSERT_EQ(symlink(folder.Host("W5/Z").c_str(), folder.Host("W5/L").c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.movedAside) + " moved aside");
    const std::string dos = c.dosFolder;
    folder.Write(std::string(c.hostFolder) + "/ALT.TXT", "alt");
    for (int look = 0; look < 3; ++look) {
      ASSERT_TRUE(Resolve(dos + "\\ALT.TXT").Found.has_value());
    }
    ASSERT_EQ(
        rename(folder.Host(c.movedAside).c_str(), (folder.Host(c.movedAside) + " alt").c_str()), 0);
    folder.Write(std::string(c.hostFolder) + "/NEU.TXT", "neu");
    EXPECT_TRUE(Resolve(dos + "\\NEU.TXT").Found.has_value());
    EXPECT_FALSE(Resolve(dos + "\\ALT.TXT").Found.has_value());
    ASSERT_EQ(std::system(("rm -rf '" + folder.Host(c.hostFolder) + "' '" +
                           folder.Host(c.movedAside) + " alt'")
                              .c_str()),
              0);
  }
}

// In a mount table of its own: lookups in T:\\M\\B, then a file system mounted on M, then
// lookups again. 0 when the second lookups found the mounted folder, 1 when they did not, 2
// when this process may not have a mount table of its own.
int LookupsAcrossAMount(const test_support::TempFolder& folder, WatchKind kind) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return 2;
  }
  // What the drives knew came from the mount table this process had before.
  test_support::ResetDrivesAndDos();
  UseFolderWatch(kind);
  test_support::MountTempFolder('T', folder);
  for (int look = 0; look < 3; ++look) {
    if (!Resolve("T:\\M\\B\\ALT.TXT").Found) {
      return 1;
    }
  }
  if (mount("kandrel-test", folder.Host("M").c_str(), "tmpfs", 0, nullptr) != 0) {
    return 2;
  }
  folder.Write("M/B/NEU.TXT", "neu");
  return Resolve("T:\\M\\B\\NEU.TXT").Found && !Resolve("T:\\M\\B\\ALT.TXT").Found ? 0 : 1;
}

// A file system mounted on a folder of the way changes which folder the path names, though no
// folder reports a change: the next lookup finds what the mounted folder holds.
TEST_P(WatchedDrivesTest, AFolderMountedOnTheWayIsSeenAtTheNextLookup) {
  folder.Write("M/B/ALT.TXT", "alt");
  pid_t child = fork();
  if (child == 0) {
    _exit(LookupsAcrossAMount(folder, GetParam()));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) {
    GTEST_SKIP() << "no mount table of its own for this process";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kandrel::platform::drives
