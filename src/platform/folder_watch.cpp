#include "platform/folder_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <unordered_map>

namespace kandrel::platform::drives {

namespace {

constexpr uint32_t ReportedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// File systems whose reports tell every change: the local ones. A network or user-space file
// system reports only the changes made through this machine's kernel, if any.
bool ReportsEveryChange(const std::string& hostFolder) {
  static constexpr uint32_t local[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0x01021994,  // tmpfs
      0x858458F6,  // ramfs
      0xF2F52010,  // f2fs
      0x4D44,      // vfat
      0x2011BAB0,  // exfat
      0x5346544E,  // ntfs
      0x2FC12FC1,  // zfs
      0x3153464A,  // jfs
      0x52654973,  // reiserfs
  };
  struct statfs info {};
  if (statfs(hostFolder.c_str(), &info) != 0) {
    return false;
  }
  auto type = static_cast<uint32_t>(info.f_type);
  return std::find(std::begin(local), std::end(local), type) != std::end(local);
}

// The host's queue of reports (an inotify instance) outlives the watches: closing one that had
// watches takes the host up to tens of milliseconds, while removing the watches takes
// microseconds, and every reset of the caches ends a watch. A watch takes the kept queue, empty,
// or opens one while another watch holds it (one a test makes beside the caches' own); it gives
// its queue back empty at its end, and a queue that is not kept then is closed.
struct KeptQueue {
  int Queue = -1;   // -1: none kept
  pid_t Owner = 0;  // the process that opened it: a child shares its parent's queue
};

KeptQueue& Kept() {
  static KeptQueue kept;
  return kept;
}

int TakeQueue() {
  KeptQueue& kept = Kept();
  int queue = kept.Queue;
  kept.Queue = -1;
  if (queue >= 0 && kept.Owner == getpid()) {
    return queue;
  }
  if (queue >= 0) {
    close(queue);  // the parent's, which only the parent may empty
  }
  return inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

void KeepQueue(int queue) {
  KeptQueue& kept = Kept();
  if (kept.Queue >= 0) {
    close(queue);
    return;
  }
  kept.Queue = queue;
  kept.Owner = getpid();
}

bool PathNames(const std::string& path, const FolderIdentity& identity) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && info.st_dev == identity.Device &&
         info.st_ino == identity.Inode;
}

// Where the host reports names made, removed and moved in the watched folders. A report the
// cache already agrees with (our own creates and removals) changes nothing; any other makes
// the next use of the folder scan it again. Without reports (the host has none to give, or no
// more watches) the folder's time and the racy rules keep a cache current.
//
// Which folder a path names is known without asking the host while nothing on the way can
// have changed: every folder from the root down is watched, the path holds no link, and since
// the host was asked no report named a folder on the way, none was lost and the mount table
// stayed as it was. Any of these moves the generation on, and each path is asked again.
class ReportedWatch final : public FolderWatch {
 public:
  ReportedWatch() = default;
  ReportedWatch(const ReportedWatch&) = delete;
  ReportedWatch& operator=(const ReportedWatch&) = delete;
  ~ReportedWatch() override {
    if (fd_ >= 0 && owner_ == getpid()) {
      EndWatches();
      KeepQueue(fd_);
    } else if (fd_ >= 0) {
      close(fd_);  // inherited over a fork: the watches are the parent's
    }
    if (mountTable_ >= 0) {
      close(mountTable_);
    }
  }

  void Watch(WatchedFolder& folder, const std::string& hostFolder,
             const FolderIdentity& identity) override {
    if (folder.Watch >= 0 || !ReportsEveryChange(hostFolder)) {
      return;
    }
    if (fd_ == -1) {
      fd_ = TakeQueue();
      fd_ = fd_ < 0 ? -2 : fd_;
      owner_ = getpid();
    }
    if (fd_ < 0) {
      return;
    }
    int watch = inotify_add_watch(fd_, hostFolder.c_str(), ReportedChanges | IN_ONLYDIR);
    if (watch < 0) {
      return;
    }
    // The watch must be on the folder the cache stands for.
    if (!PathNames(hostFolder, identity) || byWatch_.count(watch) != 0) {
      inotify_rm_watch(fd_, watch);
      return;
    }
    folder.Watch = watch;
    byWatch_[watch] = &folder;
  }

  // One read of the reports tells the changes of every watched folder up to this moment.
  void TakeReportsOfMoment() override {
    if (!withinMoment_ || !momentHasReports_) {
      TakeReports();
      momentHasReports_ = withinMoment_;
    }
  }

  void BeginMoment() override { withinMoment_ = true; }

  void EndMoment() override {
    withinMoment_ = false;
    momentHasReports_ = false;
  }

  // Asked again after the way is watched, so that no change after the ask goes unreported.
  void TrustPath(const std::string& hostFolder, WatchedFolder& folder,
                 const FolderIdentity& identity) override {
    const uint64_t generation = generation_;
    trusted_.erase(hostFolder);
    auto refused = refused_.find(hostFolder);
    if (!folder.IsKnown() || (refused != refused_.end() && refused->second == generation)) {
      return;
    }
    if (!WatchTheWay(hostFolder)) {
      refused_[hostFolder] = generation;
    } else if (PathNames(hostFolder, identity)) {
      trusted_[hostFolder] = Trusted{&folder, generation};
    }
  }

  WatchedFolder* TrustedFolder(const std::string& hostFolder) override {
    auto found = trusted_.find(hostFolder);
    if (found == trusted_.end()) {
      return nullptr;
    }
    TakeReportsOfMoment();
    const Trusted& trusted = found->second;
    return trusted.Generation == generation_ && trusted.Folder->IsKnown() ? trusted.Folder
                                                                          : nullptr;
  }

 private:
  struct Trusted {
    WatchedFolder* Folder = nullptr;
    uint64_t Generation = 0;
  };

  // A report of a name that trusted paths go through, or of a watch on their way that ended.
  void TakeReportOnTheWay(const inotify_event& event) {
    auto way = onTheWay_.find(event.wd);
    if (way == onTheWay_.end()) {
      return;
    }
    if ((event.mask & IN_IGNORED) != 0) {
      onTheWay_.erase(way);
      ++generation_;
    } else if (way->second.count(std::string_view(event.name, strnlen(event.name, event.len))) !=
               0) {
      ++generation_;
    }
  }

  void TakeReport(const inotify_event& event) {
    TakeReportOnTheWay(event);
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      ++generation_;
      for (auto& [watch, folder] : byWatch_) {
        folder->Stale = true;
      }
      return;
    }
    auto found = byWatch_.find(event.wd);
    if (found == byWatch_.end()) {
      return;
    }
    WatchedFolder& folder = *found->second;
    if ((event.mask & IN_IGNORED) != 0) {
      // The folder is gone, or its file system: its time alone has to tell from now on.
      folder.Watch = -1;
      folder.Stale = true;
      byWatch_.erase(found);
      return;
    }
    std::string_view name(event.name, strnlen(event.name, event.len));
    bool added = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
    bool known = folder.Holds(name);
    // A name moved in may stand for another kind of entry than the name it replaced, unless
    // the move was our own. Our move from another folder done as a link reports a create.
    bool ownMove = false;
    if ((event.mask & (IN_MOVED_TO | IN_CREATE)) != 0 && !folder.OwnMovesIn.empty()) {
      auto own = folder.OwnMovesIn.find(std::string(name));
      ownMove = own != folder.OwnMovesIn.end();
      if (ownMove) {
        folder.OwnMovesIn.erase(own);
      }
    }
    if (added != known || ((event.mask & IN_MOVED_TO) != 0 && !ownMove)) {
      folder.Stale = true;
    }
  }

  // Ends every watch of the queue, then reads away what the queue still holds (their last
  // reports, the host's note of each end, an overflow): the next watch to take the queue finds
  // it empty, and no report of these folders is taken for one of its own. A report the host
  // queues later still names one of these watches, and the host numbers new watches onward.
  void EndWatches() {
    std::set<int> watches;
    for (const auto& [watch, folder] : byWatch_) {
      watches.insert(watch);
    }
    for (const auto& [watch, names] : onTheWay_) {
      watches.insert(watch);
    }
    for (int watch : watches) {
      inotify_rm_watch(fd_, watch);
    }
    alignas(inotify_event) char buffer[8 * (sizeof(inotify_event) + NAME_MAX + 1)];
    while (read(fd_, buffer, sizeof buffer) > 0) {
    }
  }

  // Whether the mount table changed since the last look; true when that cannot be told.
  bool MountTableChanged() {
    pollfd table{mountTable_, POLLPRI, 0};
    return mountTable_ < 0 || poll(&table, 1, 0) != 0;
  }

  void TakeReports() {
    if (fd_ < 0) {
      return;
    }
    if (!trusted_.empty() && MountTableChanged()) {
      ++generation_;
    }
    constexpr size_t LargestReport = sizeof(inotify_event) + NAME_MAX + 1;
    alignas(inotify_event) char buffer[8 * LargestReport];
    for (;;) {
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) {
        return;
      }
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        TakeReport(*event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      // A read that left room for another report found none waiting.
      if (got + static_cast<ssize_t>(LargestReport) <= static_cast<ssize_t>(sizeof buffer)) {
        return;
      }
    }
  }

  // Watches every folder on the way to `hostFolder` for changes of the names the path goes
  // through; false where one cannot be watched, or the path holds a link.
  bool WatchTheWay(const std::string& hostFolder) {
    if (mountTable_ == -1) {
      mountTable_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
      mountTable_ = mountTable_ < 0 ? -2 : mountTable_;
    }
    char real[PATH_MAX];
    if (fd_ < 0 || mountTable_ < 0 || realpath(hostFolder.c_str(), real) == nullptr ||
        hostFolder != real) {
      return false;
    }
    for (size_t slash = 0; slash < hostFolder.size();) {
      size_t next = std::min(hostFolder.find('/', slash + 1), hostFolder.size());
      std::string parent = slash == 0 ? "/" : hostFolder.substr(0, slash);
      int watch = ReportsEveryChange(parent)
                      ? inotify_add_watch(fd_, parent.c_str(), ReportedChanges | IN_ONLYDIR)
                      : -1;
      if (watch < 0) {
        return false;
      }
      onTheWay_[watch].insert(hostFolder.substr(slash + 1, next - slash - 1));
      slash = next;
    }
    return true;
  }

  int fd_ = -1;      // the queue of reports; -1: not taken yet; -2: the host gives none
  pid_t owner_ = 0;  // the process that took it
  std::unordered_map<int, WatchedFolder*> byWatch_;
  uint64_t generation_ = 1;
  std::unordered_map<std::string, Trusted> trusted_;
  // Paths found untrustworthy (a link on the way, a folder that cannot be watched), by the
  // generation they were found in: not tried again before a change on some way.
  std::unordered_map<std::string, uint64_t> refused_;
  // By watch: the names in that folder that trusted paths go through.
  std::unordered_map<int, std::set<std::string, std::less<>>> onTheWay_;
  int mountTable_ = -1;  // -1: not opened yet; -2: the host gives no reports of its changes
  bool withinMoment_ = false;
  bool momentHasReports_ = false;  // the reports were read within the moment
};

// No reports: no folder is known, no path trusted.
class TimesOnlyWatch final : public FolderWatch {
 public:
  void Watch(WatchedFolder&, const std::string&, const FolderIdentity&) override {}
  void TakeReportsOfMoment() override {}
  void BeginMoment() override {}
  void EndMoment() override {}
  void TrustPath(const std::string&, WatchedFolder&, const FolderIdentity&) override {}
  WatchedFolder* TrustedFolder(const std::string&) override { return nullptr; }
};

}  // namespace

std::unique_ptr<FolderWatch> MakeFolderWatch(WatchKind kind) {
  if (kind == WatchKind::FolderTimes) {
    return std::make_unique<TimesOnlyWatch>();
  }
  return std::make_unique<ReportedWatch>();
}

}  // namespace kandrel::platform::drives
