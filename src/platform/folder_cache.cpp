#include "platform/folder_cache.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/alias_rule.h"
#include "platform/cp437.h"
#include "platform/dos_codes.h"
#include "platform/folder_names.h"
#include "platform/folder_watch.h"
#include "platform/host_files.h"
#include "platform/host_path.h"

namespace kandrel::platform::drives {

namespace {

struct FolderCache final : WatchedFolder {
  bool Holds(std::string_view hostName) const override {
    return Names->FindHost(hostName) != FolderNames::None;
  }

  std::shared_ptr<FolderNames> Names = std::make_shared<FolderNames>();
  bool Scanned = false;
  timespec Mtime{};
  // The folder changed so shortly before its modification time was taken that a further
  // change may not move that time (the host stamps times with a coarse clock). Then every
  // listing scans again, a lookup that misses looks at the host, and the first access after
  // `VerifyAt` scans again.
  bool Racy = false;
  timespec VerifyAt{};
  bool ReadOnlyMount = false;  // as the last scan found the folder's file system
};

}  // namespace

// The names and kinds of a folder's entries at one moment, read from its names as a search
// takes them; the rest of an entry is asked of the host then.
struct FolderListing::Snapshot {
  std::string HostFolder;
  bool ReadOnlyMount = false;  // as the folder's last scan found it
  std::shared_ptr<const NamesListing> Names;

  std::optional<Entry> At(size_t index, bool namesOnly, bool waitingAliases = true) const;
};

namespace {

std::map<std::pair<uint64_t, uint64_t>, std::shared_ptr<FolderCache>> folderCaches;

std::unique_ptr<FolderWatch>& WatchInUse() {
  static std::unique_ptr<FolderWatch> watch = MakeFolderWatch(WatchKind::HostReports);
  return watch;
}

FolderWatch& Watcher() {
  return *WatchInUse();
}

// The folder that the latest freshness check was for, and its cache: a create that follows
// its lookup at once need not ask the host which folder that was.
struct CheckedFolder {
  std::string HostFolder;
  FolderCache* Cache = nullptr;
};
CheckedFolder lastChecked;
int momentDepth = 0;
std::vector<CheckedFolder> momentFolders;  // the folders checked within the living OneMoment

void StartWatch(WatchKind kind) {
  WatchInUse() = MakeFolderWatch(kind);
  if (momentDepth > 0) {
    Watcher().BeginMoment();
  }
}

FolderIdentity IdentityOf(const host::Status& status) {
  return FolderIdentity{status.Device, status.Inode};
}

// Longer than a tick of the coarse clock the host stamps file times with; a time without a
// fraction of a second comes from a file system that keeps whole seconds (or FAT's two).
constexpr int64_t RacyMarginNanoseconds = 25'000'000;
constexpr int64_t CoarseRacyMarginNanoseconds = 2'000'000'000;

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

timespec AddMargin(timespec t, int64_t margin = RacyMarginNanoseconds) {
  t.tv_sec += static_cast<time_t>(margin / 1'000'000'000);
  t.tv_nsec += static_cast<long>(margin % 1'000'000'000);
  while (t.tv_nsec >= 1'000'000'000) {
    t.tv_nsec -= 1'000'000'000;
    ++t.tv_sec;
  }
  return t;
}

// The moment after which no change can share the folder time `mtime` any more.
timespec Settled(const timespec& mtime) {
  return AddMargin(mtime, mtime.tv_nsec == 0 ? CoarseRacyMarginNanoseconds : RacyMarginNanoseconds);
}

bool IsSet(const timespec& t) {
  return t.tv_sec != 0 || t.tv_nsec != 0;
}

// Only files and folders are listed; sockets, pipes, devices and broken links are not.
bool IsListable(const std::string& hostFolder, std::string_view name, unsigned char type) {
  if (type == DT_DIR || type == DT_REG) {
    return true;
  }
  if (type != DT_LNK && type != DT_UNKNOWN) {
    return false;
  }
  host::Status status = host::Files().StatusOfPath(JoinHost(hostFolder, name), true);
  return status.Error == 0 && (status.IsFolder() || status.IsRegularFile());
}

NameKind KindOf(unsigned char type) {
  return type == DT_DIR ? NameKind::Folder : type == DT_REG ? NameKind::File : NameKind::Ask;
}

// When a racy cache is checked by a scan again: once the folder's time is safely past, but
// not sooner than ten times the scan took, so that checks of a big folder that keeps
// changing cost a tenth of the time at most.
timespec VerifyTime(const timespec& mtime, const timespec& scanStart) {
  timespec now = Now();
  int64_t took =
      (now.tv_sec - scanStart.tv_sec) * 1'000'000'000LL + (now.tv_nsec - scanStart.tv_nsec);
  int64_t wait = std::max<int64_t>(took * 10, 0);
  timespec later{now.tv_sec + static_cast<time_t>(wait / 1'000'000'000),
                 now.tv_nsec + static_cast<long>(wait % 1'000'000'000)};
  if (later.tv_nsec >= 1'000'000'000) {
    later.tv_nsec -= 1'000'000'000;
    ++later.tv_sec;
  }
  timespec settled = Settled(mtime);
  return Before(later, settled) ? settled : later;
}

bool IsRacy(const timespec& mtime, const timespec& now) {
  return !Before(Settled(mtime), now);
}

bool Exact(const FolderCache& cache) {
  return cache.Scanned && cache.IsKnown();
}

void Scan(FolderCache& cache, const std::string& hostFolder, const host::Status& folderStatus) {
  const timespec& mtime = folderStatus.WriteTime;
  Watcher().Watch(cache, hostFolder, IdentityOf(folderStatus));
  cache.Stale = false;
  const timespec scanStart = Now();
  host::HostFiles& files = host::Files();
  std::vector<host::ListedName> listed;
  bool readOnlyMount = false;
  if (files.ListFolder(hostFolder, listed) == 0) {
    readOnlyMount = files.OnReadOnlyMount(hostFolder);
  }
  std::vector<ScannedName> scanned;
  scanned.reserve(listed.size());
  for (const host::ListedName& name : listed) {
    if (IsListable(hostFolder, name.Name, name.Kind)) {
      scanned.push_back(ScannedName{name.Name, KindOf(name.Kind)});
    }
  }
  cache.Names->TakeScan(std::move(scanned));
  cache.ReadOnlyMount = readOnlyMount;
  cache.Scanned = true;
  cache.Mtime = mtime;
  cache.Racy = !cache.IsReported() && IsRacy(mtime, scanStart);
  cache.VerifyAt = cache.Racy ? VerifyTime(mtime, scanStart) : timespec{};
}

enum class Use { Lookup, Listing, Rescan };

// The exact cache of a trusted path, with the reports up to this moment taken; nullptr when
// the host has to be asked.
FolderCache* TrustedCache(const std::string& hostFolder) {
  // The watch hands back only the folders the caches gave it.
  auto* trusted = static_cast<FolderCache*>(Watcher().TrustedFolder(hostFolder));
  return trusted != nullptr && Exact(*trusted) ? trusted : nullptr;
}

void NoteChecked(const std::string& hostFolder, FolderCache& cache) {
  if (lastChecked.Cache != &cache || lastChecked.HostFolder != hostFolder) {
    lastChecked = CheckedFolder{hostFolder, &cache};
  }
  if (momentDepth > 0 &&
      std::none_of(momentFolders.begin(), momentFolders.end(), [&](const CheckedFolder& checked) {
        return checked.HostFolder == hostFolder;
      })) {
    momentFolders.push_back(lastChecked);
  }
}

// The cache of a host folder, current with the folder's content; nullptr when the path is
// no folder.
FolderCache* CurrentCache(const std::string& hostFolder, Use use) {
  if (momentDepth > 0 && use != Use::Rescan) {
    for (const CheckedFolder& checked : momentFolders) {
      if (checked.HostFolder == hostFolder && Exact(*checked.Cache)) {
        lastChecked = checked;
        return checked.Cache;
      }
    }
  }
  if (use != Use::Rescan) {
    if (FolderCache* trusted = TrustedCache(hostFolder)) {
      NoteChecked(hostFolder, *trusted);
      return trusted;
    }
  }
  host::Status info = host::Files().StatusOfPath(hostFolder, true);
  if (info.Error != 0 || !info.IsFolder()) {
    return nullptr;
  }
  std::shared_ptr<FolderCache>& slot = folderCaches[{info.Device, info.Inode}];
  if (!slot) {
    slot = std::make_shared<FolderCache>();
  }
  FolderCache& cache = *slot;
  Watcher().TakeReportsOfMoment();
  NoteChecked(hostFolder, cache);
  if (Exact(cache) && use != Use::Rescan) {
    cache.Mtime = info.WriteTime;
    Watcher().TrustPath(hostFolder, cache, IdentityOf(info));
    return &cache;
  }
  if (!cache.Scanned || cache.Stale || !SameTime(cache.Mtime, info.WriteTime) ||
      use == Use::Rescan || (use == Use::Listing && cache.Racy) ||
      (IsSet(cache.VerifyAt) && !Before(Now(), cache.VerifyAt))) {
    Scan(cache, hostFolder, info);
  }
  Watcher().TrustPath(hostFolder, cache, IdentityOf(info));
  return &cache;
}

struct Identity {
  uid_t User = 0;
  std::vector<gid_t> Groups;
};

const Identity& Me() {
  static const Identity me = [] {
    Identity identity;
    identity.User = geteuid();
    identity.Groups.push_back(getegid());
    int count = getgroups(0, nullptr);
    if (count > 0) {
      std::vector<gid_t> more(static_cast<size_t>(count));
      count = getgroups(count, more.data());
      more.resize(static_cast<size_t>(std::max(count, 0)));
      identity.Groups.insert(identity.Groups.end(), more.begin(), more.end());
    }
    return identity;
  }();
  return me;
}

// Whether the user may write the entry, from its permission bits. The superuser may write
// anything, but a file without any write permission still counts as read-only for DOS.
bool MayWrite(const host::Status& status) {
  const Identity& me = Me();
  if (me.User == 0) {
    return (status.Mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  }
  if (status.Owner == me.User) {
    return (status.Mode & S_IWUSR) != 0;
  }
  if (std::find(me.Groups.begin(), me.Groups.end(), status.Group) != me.Groups.end()) {
    return (status.Mode & S_IWGRP) != 0;
  }
  return (status.Mode & S_IWOTH) != 0;
}

// The entry with its names and kind, nothing asked of the host.
Entry EntryOfNames(const NamesView& names) {
  Entry entry;
  entry.HostName = names.HostName;
  entry.LongName = names.LongName;
  entry.Alias = names.Alias;
  entry.Attributes = names.Kind == NameKind::Folder ? dos::AttrDirectory : dos::AttrArchive;
  if (entry.HostName[0] == '.') {
    entry.Attributes |= dos::AttrHidden;
  }
  return entry;
}

// The entry with what the host says of it now; none when it is gone, or neither a file nor a
// folder any more.
std::optional<Entry> EntryOf(const std::string& hostFolder, bool readOnlyMount,
                             const NamesView& names) {
  host::Status status = host::Files().StatusOfPath(JoinHost(hostFolder, names.HostName), true);
  if (status.Error != 0) {
    return std::nullopt;
  }
  bool isDirectory = status.IsFolder();
  if (!isDirectory && !status.IsRegularFile()) {
    return std::nullopt;
  }
  Entry entry;
  entry.HostName = names.HostName;
  entry.LongName = names.LongName;
  entry.Alias = names.Alias;
  entry.Attributes = isDirectory ? dos::AttrDirectory : dos::AttrArchive;
  if (readOnlyMount || !MayWrite(status)) {
    entry.Attributes |= dos::AttrReadOnly;
  }
  if (entry.HostName[0] == '.') {
    entry.Attributes |= dos::AttrHidden;
  }
  entry.Size = isDirectory ? 0 : status.Size;
  entry.WriteTime = status.WriteTime;
  entry.AccessTime = status.AccessTime;
  entry.CreationTime = status.BirthTime;
  return entry;
}

// An entry by DOS name. A miss in a racy cache asks the host whether the name is there
// after all (made from outside in the same clock tick) and then scans again.
uint32_t LookUp(const std::string& hostFolder, std::string_view dosName, bool longNames,
                FolderCache** holder) {
  FolderCache* cache = CurrentCache(hostFolder, Use::Lookup);
  if (cache == nullptr) {
    return FolderNames::None;
  }
  uint32_t number = cache->Names->Find(dosName, longNames);
  if (number == FolderNames::None && cache->Racy &&
      host::Files().StatusOfPath(JoinHost(hostFolder, cp437::ToUtf8(dosName)), false).Error == 0) {
    cache = CurrentCache(hostFolder, Use::Rescan);
    number = cache == nullptr ? FolderNames::None : cache->Names->Find(dosName, longNames);
  }
  *holder = cache;
  return number;
}

}  // namespace

void ResetFolderCaches() {
  StartWatch(WatchKind::HostReports);
  lastChecked = CheckedFolder{};
  momentFolders.clear();
  folderCaches.clear();
}

void UseFolderWatch(WatchKind kind) {
  StartWatch(kind);
  for (auto& [identity, cache] : folderCaches) {
    cache->Watch = -1;
    cache->Stale = true;
  }
}

Lookup FindEntry(const std::string& hostFolder, std::string_view dosName, bool longNames,
                 bool namesOnly) {
  FolderCache* cache = nullptr;
  uint32_t number = LookUp(hostFolder, dosName, longNames, &cache);
  Lookup lookup;
  lookup.FolderKnown = cache != nullptr && Exact(*cache);
  if (number == FolderNames::None) {
    return lookup;
  }
  NamesView names = cache->Names->At(number);
  // An exact cache knows that the entry is there, and its names and kind are all it holds.
  if (namesOnly && lookup.FolderKnown && names.Kind != NameKind::Ask) {
    lookup.Found = EntryOfNames(names);
  } else {
    lookup.Found = EntryOf(hostFolder, cache->ReadOnlyMount, names);
  }
  return lookup;
}

Lookup EntryOfHostName(const std::string& hostFolder, std::string_view hostName) {
  FolderCache* cache = CurrentCache(hostFolder, Use::Lookup);
  Lookup lookup;
  if (cache == nullptr) {
    return lookup;
  }
  lookup.FolderKnown = Exact(*cache);
  uint32_t number = cache->Names->FindHost(hostName);
  if (number != FolderNames::None) {
    lookup.Found = EntryOf(hostFolder, cache->ReadOnlyMount, cache->Names->At(number));
  }
  return lookup;
}

std::optional<Entry> NamesOfHostName(const std::string& hostFolder, std::string_view hostName) {
  FolderCache* cache = CurrentCache(hostFolder, Use::Lookup);
  uint32_t number = cache == nullptr ? FolderNames::None : cache->Names->FindHost(hostName);
  if (number == FolderNames::None) {
    return std::nullopt;
  }
  return EntryOfNames(cache->Names->At(number));
}

std::shared_ptr<const std::vector<Entry>> ListFolder(const std::string& hostFolder) {
  auto entries = std::make_shared<std::vector<Entry>>();
  FolderCache* cache = CurrentCache(hostFolder, Use::Listing);
  if (cache == nullptr) {
    return entries;
  }
  FolderNames& names = *cache->Names;
  names.HandOutAll();
  entries->reserve(names.Size());
  bool readOnlyMount = host::Files().OnReadOnlyMount(hostFolder);
  for (uint32_t number : names.AllInOrder()) {
    if (std::optional<Entry> entry = EntryOf(hostFolder, readOnlyMount, names.At(number))) {
      entries->push_back(std::move(*entry));
    }
  }
  return entries;
}

std::optional<Entry> FolderListing::Snapshot::At(size_t index, bool namesOnly,
                                                 bool waitingAliases) const {
  NamesView names = Names->At(index, waitingAliases);
  std::optional<Entry> entry = namesOnly && names.Kind != NameKind::Ask
                                   ? EntryOfNames(names)
                                   : EntryOf(HostFolder, ReadOnlyMount, names);
  // The copy of a listing whose folder changed leaves the aliases that still waited to the
  // folder's names.
  if (entry && names.Alias.empty() && waitingAliases) {
    entry->Alias = Names->WaitingAlias(entry->HostName);
  }
  return entry;
}

FolderListing::FolderListing(std::shared_ptr<const Snapshot> snapshot)
    : snapshot_(std::move(snapshot)) {}

size_t FolderListing::Size() const {
  return snapshot_ && snapshot_->Names ? snapshot_->Names->Size() : 0;
}

std::optional<Entry> FolderListing::NamesAt(size_t index) const {
  return snapshot_->At(index, true);
}

std::optional<Entry> FolderListing::NamesWithoutWaitingAlias(size_t index) const {
  return snapshot_->At(index, true, false);
}

std::optional<Entry> FolderListing::EntryAt(size_t index) const {
  return snapshot_->At(index, false);
}

FolderListing ListFolderNames(const std::string& hostFolder) {
  auto listing = std::make_shared<FolderListing::Snapshot>();
  listing->HostFolder = hostFolder;
  if (FolderCache* cache = CurrentCache(hostFolder, Use::Listing)) {
    listing->ReadOnlyMount = cache->ReadOnlyMount;
    listing->Names = cache->Names->Listing();
  }
  return FolderListing(std::move(listing));
}

namespace {

// After a change of our own to a folder whose cache was current: the folder's new time is
// that change, unless the host's coarse clock leaves it in doubt.
void TakeOwnChange(FolderCache& cache, const host::Status& folderStatus) {
  if (cache.IsReported()) {
    return;  // the report of the change tells it
  }
  cache.Mtime = folderStatus.WriteTime;
  timespec now = Now();
  cache.Racy = cache.Racy || IsRacy(cache.Mtime, now);
  if (cache.Racy && !IsSet(cache.VerifyAt)) {
    timespec settled = Settled(cache.Mtime);
    cache.VerifyAt = Before(now, settled) ? settled : AddMargin(now);
  }
}

// The cache of a folder our own change went to; nullptr when it was never scanned. A folder
// whose reports tell its changes is taken as the lookup before the change found it, and
// `folderStatus` stays unset.
FolderCache* ScannedCache(const std::string& hostFolder, host::Status& folderStatus) {
  if (lastChecked.Cache != nullptr && lastChecked.Cache->IsReported() &&
      lastChecked.Cache->Scanned && lastChecked.HostFolder == hostFolder) {
    return lastChecked.Cache;
  }
  for (const CheckedFolder& checked : momentFolders) {
    if (checked.HostFolder == hostFolder && checked.Cache->IsReported() && checked.Cache->Scanned) {
      return checked.Cache;
    }
  }
  folderStatus = host::Files().StatusOfPath(hostFolder, true);
  if (folderStatus.Error != 0) {
    return nullptr;
  }
  auto found = folderCaches.find({folderStatus.Device, folderStatus.Inode});
  if (found == folderCaches.end() || !found->second->Scanned) {
    return nullptr;
  }
  return found->second.get();
}

// Keeps the folder's cache current after our own create of a name of the kind given (Ask:
// whatever the host says it is); the name's alias, empty when the folder has no cache yet.
std::string NoteOwnCreate(const std::string& hostFolder, const std::string& hostName,
                          NameKind kind) {
  host::Status folderStatus;
  FolderCache* found = ScannedCache(hostFolder, folderStatus);
  if (found == nullptr) {
    return {};
  }
  FolderCache& cache = *found;
  FolderNames& names = *cache.Names;
  uint32_t number = names.FindHost(hostName);
  if (number == FolderNames::None) {
    if (kind == NameKind::Ask && !IsListable(hostFolder, hostName, DT_UNKNOWN)) {
      return {};
    }
    names.Add(hostName, kind);
    number = names.FindHost(hostName);
  }
  // The create came right after a lookup in this folder, which brought the cache up to
  // date; the folder's new time is our own change.
  TakeOwnChange(cache, folderStatus);
  return number == FolderNames::None ? std::string() : std::string(names.At(number).Alias);
}

}  // namespace

std::string NoteCreated(const std::string& hostFolder, const std::string& hostName,
                        bool isRegularFile) {
  return NoteOwnCreate(hostFolder, hostName, isRegularFile ? NameKind::File : NameKind::Ask);
}

void NoteFolderMade(const std::string& hostFolder, const std::string& hostName) {
  NoteOwnCreate(hostFolder, hostName, NameKind::Folder);
}

void NoteRemoved(const std::string& hostFolder, const std::string& hostName) {
  host::Status folderStatus;
  FolderCache* found = ScannedCache(hostFolder, folderStatus);
  if (found == nullptr) {
    return;
  }
  FolderCache& cache = *found;
  uint32_t number = cache.Names->FindHost(hostName);
  if (number != FolderNames::None) {
    // The alias stays with its host name (nothing is renumbered).
    cache.Names->Remove(number, true);
  }
  TakeOwnChange(cache, folderStatus);
}

void NoteRenamed(const std::string& fromFolder, const std::string& fromName,
                 const std::string& toFolder, const std::string& toName) {
  host::Status fromStatus;
  if (FolderCache* from = ScannedCache(fromFolder, fromStatus)) {
    uint32_t number = from->Names->FindHost(fromName);
    if (number != FolderNames::None) {
      from->Names->Remove(number, false);
    }
    TakeOwnChange(*from, fromStatus);
  }
  host::Status toStatus;
  FolderCache* cache = ScannedCache(toFolder, toStatus);
  if (cache != nullptr && cache->IsReported()) {
    cache->OwnMovesIn.insert(toName);
  }
  NoteCreated(toFolder, toName, true);
}

std::vector<Entry> EntriesNamed(const std::string& hostFolder, std::string_view dosName,
                                bool longNames) {
  std::vector<Entry> entries;
  FolderCache* cache = nullptr;
  if (LookUp(hostFolder, dosName, longNames, &cache) == FolderNames::None || cache == nullptr) {
    return entries;
  }
  FolderNames& names = *cache->Names;
  for (uint32_t number : names.AllNamed(dosName, longNames)) {
    if (std::optional<Entry> entry = EntryOf(hostFolder, cache->ReadOnlyMount, names.At(number))) {
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

OneMoment::OneMoment() {
  if (momentDepth++ == 0) {
    Watcher().BeginMoment();
  }
}

OneMoment::~OneMoment() {
  if (--momentDepth == 0) {
    momentFolders.clear();
    Watcher().EndMoment();
  }
}

bool FolderIsReported(const std::string& hostFolder) {
  FolderCache* cache = CurrentCache(hostFolder, Use::Lookup);
  return cache != nullptr && cache->IsReported();
}

void NoteFolderChanged(const std::string& hostFolder) {
  host::Status status = host::Files().StatusOfPath(hostFolder, true);
  if (status.Error != 0) {
    return;
  }
  auto found = folderCaches.find({status.Device, status.Inode});
  if (found != folderCaches.end()) {
    found->second->Stale = true;
  }
}

}  // namespace kandrel::platform::drives
