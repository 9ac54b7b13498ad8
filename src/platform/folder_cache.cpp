#include "platform/folder_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/alias_rule.h"
#include "platform/cp437.h"
#include "platform/dos_codes.h"
#include "platform/host_path.h"
#include "platform/paged_block.h"

namespace kandrel::platform::drives {

namespace {

// A folder entry as the cache keeps it: its names packed into the folder's name block; size,
// times and attributes are read afresh from the host whenever an entry is handed out. A
// folder of thousands of entries costs a few dozen bytes an entry.
struct Item {
  uint32_t HostAt = 0;        // the host name in `FolderCache::Names`, a zero byte behind it
  uint32_t LongAt = 0;        // the code page 437 long name; HostAt when it has the same bytes
  uint32_t AliasAt = 0;       // the alias; LongAt when it has the same bytes, as 'KND1.MSG' has
  uint8_t HostSize = 0;       // a host name has at most 255 bytes, its long name no more
  uint8_t LongSize = 0;       // 0: the host name has no DOS long name
  uint8_t AliasSize = 0;      // 0 while the name waits for its numbered alias
  bool OwnAlias : 1 = false;  // the alias is the name's own upper-cased form
  uint8_t Kind : 2 = 0;       // KindAsk, KindFile or KindFolder
};

// What the folder's listing said an entry is. A link (or an entry the listing does not say)
// is asked of the host each time: its target can change without a change in the folder.
enum : uint8_t { KindAsk = 0, KindFile = 1, KindFolder = 2 };

// Item numbers by one of their names. The names stay in the items, so a slot costs 4 bytes;
// open addressing with linear probing, never more than three quarters full.
class ItemIndex {
 public:
  static constexpr uint32_t None = UINT32_MAX;

  void Clear() {
    slots_.clear();
    count_ = 0;
  }

  void Reserve(size_t count) {
    size_t size = 16;
    while (size * 3 < count * 4 + 4) {
      size *= 2;
    }
    slots_ = std::vector<uint32_t>(size, None);  // a smaller index gives its room back
    count_ = 0;
  }

  /// Hands `visit` the items of the hash's cluster until it returns true.
  template <typename Visit>
  void Probe(uint32_t hash, Visit visit) const {
    if (slots_.empty()) {
      return;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask; slots_[at] != None; at = (at + 1) & mask) {
      if (visit(slots_[at])) {
        return;
      }
    }
  }

  /// `hashOf` gives the hash of an item already in the index, for growing.
  template <typename HashOf>
  void Insert(uint32_t hash, uint32_t item, HashOf hashOf) {
    if ((count_ + 1) * 4 > slots_.size() * 3) {
      std::vector<uint32_t> old = std::move(slots_);
      slots_.assign(old.empty() ? 16 : old.size() * 2, None);
      for (uint32_t kept : old) {
        if (kept != None) {
          Place(hashOf(kept), kept);
        }
      }
    }
    Place(hash, item);
    ++count_;
  }

  /// Takes `item` out, moving later members of its cluster back so that no probe stops short
  /// of them; `hashOf` gives the hash of an item in the index.
  template <typename HashOf>
  void Erase(uint32_t hash, uint32_t item, HashOf hashOf) {
    if (slots_.empty()) {
      return;
    }
    const size_t mask = slots_.size() - 1;
    size_t hole = hash & mask;
    while (slots_[hole] != item) {
      if (slots_[hole] == None) {
        return;
      }
      hole = (hole + 1) & mask;
    }
    for (size_t next = (hole + 1) & mask; slots_[next] != None; next = (next + 1) & mask) {
      size_t home = hashOf(slots_[next]) & mask;
      // The member may fill the hole unless its home lies after the hole, up to itself.
      bool homeAfterHole =
          hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      if (!homeAfterHole) {
        slots_[hole] = slots_[next];
        hole = next;
      }
    }
    slots_[hole] = None;
    --count_;
  }

  /// The item numbered `from` is numbered `to` from now on.
  void Renumber(uint32_t hash, uint32_t from, uint32_t to) {
    if (slots_.empty()) {
      return;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask; slots_[at] != None; at = (at + 1) & mask) {
      if (slots_[at] == from) {
        slots_[at] = to;
        return;
      }
    }
  }

 private:
  void Place(uint32_t hash, uint32_t item) {
    const size_t mask = slots_.size() - 1;
    size_t at = hash & mask;
    while (slots_[at] != None) {
      at = (at + 1) & mask;
    }
    slots_[at] = item;
  }

  std::vector<uint32_t> slots_;
  size_t count_ = 0;
};

// Item numbers put in byte order of their host names only as far as they are read: the first
// `sorted_` stand in order and none after them sorts before them. A search that stops after
// the first few hundred entries of a big folder sorts little more than those.
class LazyOrder {
 public:
  void Reset(std::vector<uint32_t> numbers) {
    numbers_ = std::move(numbers);
    sorted_ = 0;
  }
  size_t Size() const { return numbers_.size(); }

  /// The number at `position` in byte order; `less` compares two item numbers by host name.
  template <typename Less>
  uint32_t At(size_t position, Less less) {
    if (position >= sorted_) {
      SortThrough(position, less);
    }
    return numbers_[position];
  }

  /// The numbers from `start` on, in no particular order.
  std::vector<uint32_t> From(size_t start) const {
    return {numbers_.begin() + static_cast<ptrdiff_t>(std::min(start, numbers_.size())),
            numbers_.end()};
  }

  /// The item numbered `from` is numbered `to` from now on; only positions from `start` on
  /// are still read.
  void Renumber(size_t start, uint32_t from, uint32_t to) {
    auto found = std::find(numbers_.begin() + static_cast<ptrdiff_t>(start), numbers_.end(), from);
    if (found != numbers_.end()) {
      *found = to;
    }
  }

 private:
  // Each step sorts at least as many again as are sorted, so a walk through all of them
  // costs about one sort.
  template <typename Less>
  void SortThrough(size_t position, Less less) {
    size_t step = std::max<size_t>(sorted_, 1024);
    size_t end = std::min(numbers_.size(), std::max(position + 1, sorted_ + step));
    auto first = numbers_.begin() + static_cast<ptrdiff_t>(sorted_);
    auto last = numbers_.begin() + static_cast<ptrdiff_t>(end);
    if (end < numbers_.size()) {
      std::nth_element(first, last, numbers_.end(), less);
    }
    std::sort(first, last, less);
    sorted_ = end;
  }

  std::vector<uint32_t> numbers_;
  size_t sorted_ = 0;
};

struct AliasRecord {
  std::string HostName;
  bool Own = false;  // the alias is the holder's own upper-cased name
};

struct FolderCache : std::enable_shared_from_this<FolderCache> {
  FolderCache() = default;
  FolderCache(const FolderCache&) = delete;
  FolderCache& operator=(const FolderCache&) = delete;
  ~FolderCache();
  bool Scanned = false;

  timespec Mtime{};
  // The folder changed so shortly before its modification time was taken that a further
  // change may not move that time (the host stamps times with a coarse clock). Then every
  // listing scans again, a lookup that misses looks at the host, and the first access after
  // `VerifyAt` scans again.
  bool Racy = false;
  timespec VerifyAt{};
  bool ReadOnlyMount = false;  // as the last scan found the folder's file system
  // The host's reports of the folder's changes, watched since before the last scan: while
  // they agree with the cache it is exact, whatever the folder's time says.
  int Watch = -1;
  bool Stale = false;        // a report the cache does not agree with came in
  PagedBlock<char> Names;    // the names of all items, one after the other
  size_t DeadNameBytes = 0;  // bytes of Names that no item uses any more
  PagedBlock<Item> Items;    // in no particular order
  ItemIndex ByHost;
  ItemIndex ByLongName;  // by the upper-cased long name: exact and caseless matches alike
  ItemIndex ByAlias;
  // Aliases of names that vanished during the run: they stay handed out (a numbered one for
  // good, an own one while nobody else takes it), and a name that comes back takes its own.
  // The names present hold theirs in their items.
  std::unordered_map<std::string, AliasRecord> GoneAliasHolders;
  std::unordered_map<std::string, std::string> GoneAliasOfHost;
  // Lowest number that may still be free, by alias basis.
  std::unordered_map<std::string, int> NextNumber;
  // Names our own renames moved in whose reports have not come yet.
  std::unordered_multiset<std::string> OwnMovesIn;
  // The names of the last scan that wait for a numbered alias. They get them in byte order of
  // their host names, as far as someone asks for one of them: the same aliases as handing
  // them all out at the scan, but a look at the first entries of a big folder hands out few.
  // Whatever could be swayed by the ones still waiting hands them all out first.
  // Right after a scan it is `Order` itself, names with an alias skipped; once an item goes,
  // only the names that still wait.
  std::shared_ptr<LazyOrder> Waiting = std::make_shared<LazyOrder>();
  bool WaitingHoldsOthers = false;  // `Waiting` may hold names that have their alias
  size_t WaitingAt = 0;             // the positions before it have their aliases
  size_t WaitingCount = 0;          // the names without an alias yet
  // All item numbers in byte order of their host names, as far as someone read them; kept
  // while no item comes or goes, and shared by the folder's listing and its waiting names, so
  // that the names are put in order once.
  std::shared_ptr<LazyOrder> Order;
  // The folder's listing while no item comes or goes: every listing taken meanwhile reads the
  // cache itself. A change gives the listing a copy of the names it had.
  std::shared_ptr<FolderListing::Snapshot> Listing;
};

}  // namespace

// The names and kinds of a folder's entries at one moment, put in byte order as far as a
// search reads them: the folder's cache itself while no item comes or goes, then a copy of its
// names and items. The aliases that still wait come from the folder's cache when an entry is
// read.
struct FolderListing::Snapshot {
  std::string HostFolder;
  FolderCache* Shared = nullptr;  // the cache, while its items are the listing's
  FolderCache Own;                // only the names, the items and the mount's read-only state
  std::shared_ptr<FolderCache> Live;
  std::shared_ptr<LazyOrder> Order = std::make_shared<LazyOrder>();

  const FolderCache& Source() const { return Shared != nullptr ? *Shared : Own; }
  uint32_t NumberAt(size_t index) const;
  std::optional<Entry> At(size_t index, bool namesOnly) const;
};

namespace {

// Held by the listings taken of a cache too, which ask it for the aliases still waiting.
std::map<std::pair<dev_t, ino_t>, std::shared_ptr<FolderCache>> folderCaches;

// Where the host reports names made, removed and moved in the cached folders. A report the
// cache already agrees with (our own creates and removals) changes nothing; any other makes
// the next use of the folder scan it again. Without reports (the host has none to give, or no
// more watches) the folder's time and the racy rules keep a cache current.
struct FolderReports {
  bool Wanted = true;
  int Fd = -1;  // -1: not opened yet; -2: the host gives none
  std::unordered_map<int, FolderCache*> ByWatch;
};
FolderReports reports;
constexpr uint32_t ReportedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Which folder a path names is known without asking the host while nothing on the way can
// have changed: every folder from the root down is watched, the path holds no link, and since
// the host was asked no report named a folder on the way, none was lost and the mount table
// stayed as it was. Any of these moves the generation on, and each path is asked again.
struct PathTrust {
  struct Trusted {
    FolderCache* Cache = nullptr;
    uint64_t Generation = 0;
  };
  uint64_t Generation = 1;
  std::unordered_map<std::string, Trusted> Paths;
  // Paths found untrustworthy (a link on the way, a folder that cannot be watched), by the
  // generation they were found in: not tried again before a change on some way.
  std::unordered_map<std::string, uint64_t> Refused;
  // By watch: the names in that folder that trusted paths go through.
  std::unordered_map<int, std::set<std::string, std::less<>>> OnTheWay;
  int MountTable = -1;  // -1: not opened yet; -2: the host gives no reports of its changes
};
PathTrust trust;

// The folder that the latest freshness check was for, and its cache: a create that follows
// its lookup at once need not ask the host which folder that was.
struct CheckedFolder {
  std::string HostFolder;
  FolderCache* Cache = nullptr;
  bool ThisMoment = false;  // checked within the OneMoment that still lives
};
CheckedFolder lastChecked;
int momentDepth = 0;
std::vector<CheckedFolder> momentFolders;  // the folders checked within the living OneMoment
bool momentHasReports = false;             // the host's reports were read within it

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
bool IsListable(int folderFd, const char* name, unsigned char type) {
  if (type == DT_DIR || type == DT_REG) {
    return true;
  }
  if (type != DT_LNK && type != DT_UNKNOWN) {
    return false;
  }
  struct stat info {};
  return fstatat(folderFd, name, &info, 0) == 0 && (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode));
}

uint8_t KindOf(unsigned char type) {
  return type == DT_DIR ? KindFolder : type == DT_REG ? KindFile : KindAsk;
}

uint32_t HashName(std::string_view name, bool caseless) {
  uint32_t hash = 2166136261u;
  for (char c : name) {
    hash = (hash ^ static_cast<uint8_t>(caseless ? UpperAsciiChar(c) : c)) * 16777619u;
  }
  return hash;
}

bool SameWithoutCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAsciiChar(a[i]) != UpperAsciiChar(b[i])) {
      return false;
    }
  }
  return true;
}

std::string_view HostNameOf(const FolderCache& cache, const Item& item) {
  return {cache.Names.data() + item.HostAt, item.HostSize};
}

std::string_view LongNameOf(const FolderCache& cache, const Item& item) {
  return {cache.Names.data() + item.LongAt, item.LongSize};
}

std::string_view AliasOf(const FolderCache& cache, const Item& item) {
  return {cache.Names.data() + item.AliasAt, item.AliasSize};
}

/// `alias` must not lie in `names`.
void SetAlias(PagedBlock<char>& names, Item& item, std::string_view alias, bool own) {
  alias = alias.substr(0, LongestAlias);
  item.AliasSize = static_cast<uint8_t>(alias.size());
  item.OwnAlias = own;
  if (TextOf(names).substr(item.LongAt, item.LongSize) == alias) {
    item.AliasAt = item.LongAt;
  } else if (TextOf(names).substr(item.HostAt, item.HostSize) == alias) {
    item.AliasAt = item.HostAt;
  } else {
    item.AliasAt = static_cast<uint32_t>(names.size());
    AppendText(names, alias);
  }
}

bool IsAscii(std::string_view name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

/// Appends the host name (with its zero byte) and the long name it has to the folder's name
/// block; gives the item, not yet indexed.
Item PackItem(PagedBlock<char>& names, std::string_view hostName) {
  Item item;
  item.HostAt = static_cast<uint32_t>(names.size());
  item.HostSize = static_cast<uint8_t>(std::min<size_t>(hostName.size(), 255));
  hostName = hostName.substr(0, item.HostSize);
  names.MakeRoom(2 * hostName.size() + 1);
  AppendText(names, hostName);
  names.push_back('\0');
  // An ASCII name is its own code page 437 form: no conversion, nothing to copy.
  if (IsAscii(hostName)) {
    if (!hostName.empty() && QualifiesAsLongName(hostName)) {
      item.LongAt = item.HostAt;
      item.LongSize = item.HostSize;
    }
    return item;
  }
  std::optional<std::string> converted = LongNameOfHostName(hostName);
  if (converted) {
    item.LongSize = static_cast<uint8_t>(converted->size());
    if (TextOf(names).substr(item.HostAt, item.HostSize) == *converted) {
      item.LongAt = item.HostAt;
    } else {
      item.LongAt = static_cast<uint32_t>(names.size());
      AppendText(names, *converted);
    }
  }
  return item;
}

// An item whose long name is its host name is found by its host name through the long-name
// index, and one whose alias is its own upper-cased long name by its alias too: most names of
// a folder (all of a run's parts) are of that kind, and cost one index slot, not three.
bool HostInLongIndex(const Item& item) {
  return item.LongSize != 0 && item.LongAt == item.HostAt;
}

bool AliasInLongIndex(const FolderCache& cache, const Item& item) {
  return item.OwnAlias && item.LongSize != 0 &&
         SameWithoutCase(LongNameOf(cache, item), AliasOf(cache, item));
}

uint32_t FindHost(const FolderCache& cache, std::string_view hostName) {
  uint32_t found = ItemIndex::None;
  cache.ByHost.Probe(HashName(hostName, false), [&](uint32_t number) {
    if (HostNameOf(cache, cache.Items[number]) != hostName) {
      return false;
    }
    found = number;
    return true;
  });
  if (found == ItemIndex::None) {
    cache.ByLongName.Probe(HashName(hostName, true), [&](uint32_t number) {
      const Item& item = cache.Items[number];
      if (!HostInLongIndex(item) || HostNameOf(cache, item) != hostName) {
        return false;
      }
      found = number;
      return true;
    });
  }
  return found;
}

uint32_t FindAlias(const FolderCache& cache, std::string_view alias) {
  uint32_t found = ItemIndex::None;
  cache.ByAlias.Probe(HashName(alias, false), [&](uint32_t number) {
    if (AliasOf(cache, cache.Items[number]) != alias) {
      return false;
    }
    found = number;
    return true;
  });
  if (found == ItemIndex::None) {
    cache.ByLongName.Probe(HashName(alias, true), [&](uint32_t number) {
      const Item& item = cache.Items[number];
      if (item.AliasSize == 0 || AliasOf(cache, item) != alias || !AliasInLongIndex(cache, item)) {
        return false;
      }
      found = number;
      return true;
    });
  }
  return found;
}

void IndexAlias(FolderCache& cache, uint32_t number) {
  if (AliasInLongIndex(cache, cache.Items[number])) {
    return;
  }
  cache.ByAlias.Insert(
      HashName(AliasOf(cache, cache.Items[number]), false), number,
      [&cache](uint32_t kept) { return HashName(AliasOf(cache, cache.Items[kept]), false); });
}

void IndexNames(FolderCache& cache, uint32_t number) {
  const Item& item = cache.Items[number];
  if (!HostInLongIndex(item)) {
    cache.ByHost.Insert(HashName(HostNameOf(cache, item), false), number, [&cache](uint32_t kept) {
      return HashName(HostNameOf(cache, cache.Items[kept]), false);
    });
  }
  if (item.LongSize != 0) {
    cache.ByLongName.Insert(
        HashName(LongNameOf(cache, item), true), number,
        [&cache](uint32_t kept) { return HashName(LongNameOf(cache, cache.Items[kept]), true); });
  }
}

// The bytes of the name block that only this item uses.
size_t NameBytesOf(const Item& item) {
  bool ownLong = item.LongSize != 0 && item.LongAt != item.HostAt;
  bool ownAlias = item.AliasSize != 0 && item.AliasAt != item.HostAt &&
                  !(item.LongSize != 0 && item.AliasAt == item.LongAt);
  return item.HostSize + 1u + (ownLong ? item.LongSize : 0u) + (ownAlias ? item.AliasSize : 0u);
}

// Copies the names the items use into a block of their own, so that a folder whose names
// come and go (a run's temporary files renamed one by one) keeps a block the size of what it
// holds. Item numbers stay, so the indexes stay as they are.
void CompactNames(FolderCache& cache) {
  PagedBlock<char> names;
  names.reserve(cache.Names.size() - cache.DeadNameBytes);
  auto copy = [&](uint32_t at, uint8_t size) {
    auto placed = static_cast<uint32_t>(names.size());
    names.Append(cache.Names.data() + at, size);
    return placed;
  };
  for (Item& item : cache.Items) {
    uint32_t hostAt = copy(item.HostAt, item.HostSize);
    names.push_back('\0');
    // Without a long name the long name's place means nothing: it is put on the host name.
    bool hasLong = item.LongSize != 0;
    uint32_t longAt =
        hasLong && item.LongAt != item.HostAt ? copy(item.LongAt, item.LongSize) : hostAt;
    if (item.AliasSize != 0) {
      item.AliasAt = item.AliasAt == item.HostAt              ? hostAt
                     : hasLong && item.AliasAt == item.LongAt ? longAt
                                                              : copy(item.AliasAt, item.AliasSize);
    }
    item.HostAt = hostAt;
    item.LongAt = longAt;
  }
  cache.Names = std::move(names);
  cache.DeadNameBytes = 0;
}

void DetachListing(FolderCache& cache);
void RebuildIndexes(FolderCache& cache);

// Before an item goes, the waiting names alone stay in `Waiting`, which can then follow the
// renumbering.
void KeepOnlyWaiting(FolderCache& cache) {
  if (!cache.WaitingHoldsOthers) {
    return;
  }
  std::vector<uint32_t> waiting;
  if (cache.WaitingCount != 0) {
    waiting = cache.Waiting->From(cache.WaitingAt);
    std::erase_if(waiting, [&cache](uint32_t n) { return cache.Items[n].AliasSize != 0; });
  }
  cache.Waiting = std::make_shared<LazyOrder>();
  cache.Waiting->Reset(std::move(waiting));
  cache.WaitingHoldsOthers = false;
  cache.WaitingAt = 0;
}

// Takes an item out of the folder: the last item takes its number, so that nothing else is
// renumbered or indexed again. Its alias is handed out already.
void RemoveItem(FolderCache& cache, uint32_t number) {
  DetachListing(cache);
  KeepOnlyWaiting(cache);
  auto hostHash = [&cache](uint32_t kept) {
    return HashName(HostNameOf(cache, cache.Items[kept]), false);
  };
  auto longHash = [&cache](uint32_t kept) {
    return HashName(LongNameOf(cache, cache.Items[kept]), true);
  };
  auto aliasHash = [&cache](uint32_t kept) {
    return HashName(AliasOf(cache, cache.Items[kept]), false);
  };
  const Item& gone = cache.Items[number];
  if (!HostInLongIndex(gone)) {
    cache.ByHost.Erase(hostHash(number), number, hostHash);
  }
  if (gone.LongSize != 0) {
    cache.ByLongName.Erase(longHash(number), number, longHash);
  }
  if (gone.AliasSize != 0 && !AliasInLongIndex(cache, gone)) {
    cache.ByAlias.Erase(aliasHash(number), number, aliasHash);
  }
  auto last = static_cast<uint32_t>(cache.Items.size() - 1);
  if (number != last) {
    const Item& moved = cache.Items[last];
    if (!HostInLongIndex(moved)) {
      cache.ByHost.Renumber(hostHash(last), last, number);
    }
    if (moved.LongSize != 0) {
      cache.ByLongName.Renumber(longHash(last), last, number);
    }
    if (moved.AliasSize != 0 && !AliasInLongIndex(cache, moved)) {
      cache.ByAlias.Renumber(aliasHash(last), last, number);
    }
    cache.DeadNameBytes += NameBytesOf(cache.Items[number]);
    cache.Items[number] = moved;
    if (moved.AliasSize == 0) {
      cache.Waiting->Renumber(cache.WaitingAt, last, number);
    }
  } else {
    cache.DeadNameBytes += NameBytesOf(gone);
  }
  cache.Items.pop_back();
  // Compacted once an eighth is dead: each byte is copied a few times at most.
  if (cache.DeadNameBytes > 4096 && cache.DeadNameBytes * 8 > cache.Names.size()) {
    CompactNames(cache);
  }
  // A folder that empties (a run's folder as its files move out) gives its room back, so
  // that the folders they move to take it over; each item is indexed again a few times at most.
  if (cache.Items.capacity() > 1024 && cache.Items.size() * 4 < cache.Items.capacity()) {
    cache.Items.shrink_to_fit();
    RebuildIndexes(cache);
  }
}

void RebuildIndexes(FolderCache& cache) {
  size_t byHost = 0;
  size_t byAlias = 0;
  for (const Item& item : cache.Items) {
    byHost += HostInLongIndex(item) ? 0 : 1;
    byAlias += item.AliasSize == 0 || AliasInLongIndex(cache, item) ? 0 : 1;
  }
  cache.ByHost.Reserve(byHost);
  cache.ByLongName.Reserve(cache.Items.size());
  cache.ByAlias.Reserve(byAlias);
  for (uint32_t number = 0; number < cache.Items.size(); ++number) {
    IndexNames(cache, number);
    if (cache.Items[number].AliasSize != 0) {
      IndexAlias(cache, number);
    }
  }
}

class AliasBook {
 public:
  explicit AliasBook(FolderCache& cache) : cache_(cache) {}

  bool IsTaken(const std::string& alias) const {
    if (FindAlias(cache_, alias) != ItemIndex::None) {
      return true;
    }
    // A vanished name gives its own name back; a numbered alias stays spent for the run so
    // that nobody reaches another file through an alias handed out before.
    auto gone = cache_.GoneAliasHolders.find(alias);
    return gone != cache_.GoneAliasHolders.end() && !gone->second.Own;
  }

  // A name that vanished and came back takes the alias it had, when it still holds it.
  bool TakeRemembered(Item& item, const std::string& hostName) {
    auto remembered = cache_.GoneAliasOfHost.find(hostName);
    if (remembered == cache_.GoneAliasOfHost.end()) {
      return false;
    }
    auto record = cache_.GoneAliasHolders.find(remembered->second);
    if (record == cache_.GoneAliasHolders.end() || record->second.HostName != hostName) {
      return false;
    }
    SetAlias(cache_.Names, item, remembered->second, record->second.Own);
    cache_.GoneAliasHolders.erase(record);
    cache_.GoneAliasOfHost.erase(remembered);
    return true;
  }

  // Keeps the alias of a name that is gone from the folder for the rest of the run.
  void Remember(const Item& item) {
    if (item.AliasSize == 0) {
      return;
    }
    std::string alias(AliasOf(cache_, item));
    std::string hostName(HostNameOf(cache_, item));
    cache_.GoneAliasOfHost[hostName] = alias;
    cache_.GoneAliasHolders[alias] = AliasRecord{std::move(hostName), item.OwnAlias};
  }

  /// Whether the name would take its own alias, one without a tilde, so that no numbered
  /// alias can be the same.
  bool TakesOwnWithoutTilde(uint32_t number) const {
    bool inexact = false;
    std::string upper = UpperAscii(NameForAlias(cache_.Items[number], inexact));
    return !inexact && upper.find('~') == std::string::npos && IsValidShortName(upper) &&
           !IsTaken(upper);
  }

  /// The name's own alias when it has one that is free, or held by a name of the same scan
  /// that comes later in byte order (`ownOfScan`), which then waits for a numbered one: of the
  /// names of a scan with the same own form, the first in byte order takes it.
  void AssignOwn(uint32_t number, std::vector<bool>& ownOfScan) {
    const Item& item = cache_.Items[number];
    if (item.LongSize > LongestAlias) {
      return;
    }
    bool inexact = false;
    std::string upper = UpperAscii(NameForAlias(item, inexact));
    if (inexact || !IsValidShortName(upper)) {
      return;
    }
    uint32_t holder = FindAlias(cache_, upper);
    if (holder != ItemIndex::None) {
      if (!ownOfScan[holder] ||
          HostNameOf(cache_, cache_.Items[holder]) < HostNameOf(cache_, item)) {
        return;
      }
      auto aliasHash = [this](uint32_t kept) {
        return HashName(AliasOf(cache_, cache_.Items[kept]), false);
      };
      if (!AliasInLongIndex(cache_, cache_.Items[holder])) {
        cache_.ByAlias.Erase(aliasHash(holder), holder, aliasHash);
      }
      cache_.Items[holder].AliasSize = 0;
      cache_.Items[holder].OwnAlias = false;
      ownOfScan[holder] = false;
    } else if (IsTaken(upper)) {
      return;
    }
    Record(number, upper, true);
    ownOfScan[number] = true;
  }

  void Assign(uint32_t number, bool ownOnly) {
    bool inexact = false;
    std::string name = NameForAlias(cache_.Items[number], inexact);
    std::string upper = UpperAscii(name);
    bool own = !inexact && IsValidShortName(upper) && !IsTaken(upper);
    if (ownOnly && !own) {
      return;
    }
    std::string alias = own ? upper
                            : AssignAlias(
                                  name, true, [this](const std::string& a) { return IsTaken(a); },
                                  &cache_.NextNumber);
    Record(number, alias, own);
  }

 private:
  std::string NameForAlias(const Item& item, bool& inexact) const {
    if (item.LongSize != 0) {
      return std::string(LongNameOf(cache_, item));
    }
    std::string_view hostName = HostNameOf(cache_, item);
    std::optional<std::string> exact = cp437::FromUtf8(hostName);
    inexact = !exact.has_value();
    return exact ? *exact : cp437::FromUtf8Lossy(hostName, '_');
  }

  void Record(uint32_t number, const std::string& alias, bool own) {
    // Only an own alias whose holder vanished can be taken over.
    auto previous = cache_.GoneAliasHolders.find(alias);
    if (previous != cache_.GoneAliasHolders.end()) {
      cache_.GoneAliasOfHost.erase(previous->second.HostName);
      cache_.GoneAliasHolders.erase(previous);
    }
    SetAlias(cache_.Names, cache_.Items[number], alias, own);
    IndexAlias(cache_, number);
  }

  FolderCache& cache_;
};

bool HasWaiting(const FolderCache& cache) {
  return cache.WaitingCount != 0 && cache.WaitingAt < cache.Waiting->Size();
}

// Hands out the numbered aliases that wait, in byte order, up to the host name `through`
// (all of them without it).
void HandOut(FolderCache& cache, const std::optional<std::string>& through) {
  AliasBook book(cache);
  auto less = [&cache](uint32_t a, uint32_t b) {
    return HostNameOf(cache, cache.Items[a]) < HostNameOf(cache, cache.Items[b]);
  };
  while (HasWaiting(cache)) {
    uint32_t number = cache.Waiting->At(cache.WaitingAt, less);
    if (through && HostNameOf(cache, cache.Items[number]) > *through) {
      return;
    }
    ++cache.WaitingAt;
    if (cache.Items[number].AliasSize == 0) {
      book.Assign(number, false);
      --cache.WaitingCount;
    }
  }
}

void HandOutAll(FolderCache& cache) {
  if (HasWaiting(cache)) {
    HandOut(cache, std::nullopt);
  }
}

// The item with its alias handed out.
const Item& WithAlias(FolderCache& cache, uint32_t number) {
  if (cache.Items[number].AliasSize == 0) {
    HandOut(cache, std::string(HostNameOf(cache, cache.Items[number])));
  }
  return cache.Items[number];
}

uint32_t NumberOf(const FolderCache& cache, const Item* item) {
  return static_cast<uint32_t>(item - cache.Items.data());
}

// The holder of an alias a caller asks for. Only a numbered alias has a tilde, and only
// those can still wait.
uint32_t FindAskedAlias(FolderCache& cache, std::string_view alias) {
  if (alias.find('~') != std::string_view::npos) {
    HandOutAll(cache);
  }
  return FindAlias(cache, alias);
}

// Before a name leaves the folder: its alias is handed out, to be kept for the run; an own
// alias with a tilde could have kept a waiting name off that number, so they all get theirs.
void HandOutBeforeRemoval(FolderCache& cache, uint32_t number) {
  const Item& item = WithAlias(cache, number);
  if (item.OwnAlias && AliasOf(cache, item).find('~') != std::string_view::npos) {
    HandOutAll(cache);
  }
}

// Before an item comes or goes: a listing that reads the cache takes a copy of the names it
// had, and the order of all items is made again when next needed.
void DetachListing(FolderCache& cache) {
  cache.Order.reset();
  std::shared_ptr<FolderListing::Snapshot> listing = std::move(cache.Listing);
  if (!listing || listing.use_count() == 1) {
    return;
  }
  listing->Own.Names = cache.Names;
  listing->Own.Items = cache.Items;
  listing->Own.ReadOnlyMount = cache.ReadOnlyMount;
  listing->Shared = nullptr;
  if (HasWaiting(cache)) {
    listing->Live = cache.shared_from_this();
  }
}

/// Adds a name that is new to the folder, with its alias.
void AddItem(FolderCache& cache, const std::string& hostName, uint8_t kind) {
  DetachListing(cache);
  cache.Items.push_back(PackItem(cache.Names, hostName));
  cache.Items.back().Kind = kind;
  auto number = static_cast<uint32_t>(cache.Items.size() - 1);
  IndexNames(cache, number);
  AliasBook book(cache);
  // A new name comes after every name that waits, unless its alias cannot touch theirs.
  if (HasWaiting(cache) && !book.TakesOwnWithoutTilde(number)) {
    HandOutAll(cache);
  }
  if (book.TakeRemembered(cache.Items[number], hostName)) {
    IndexAlias(cache, number);
  } else {
    book.Assign(number, false);
  }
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

bool IsReadOnlyMount(int folderFd);

bool Exact(const FolderCache& cache) {
  return cache.Scanned && cache.Watch >= 0 && !cache.Stale;
}

void StopReports() {
  if (reports.Fd >= 0) {
    close(reports.Fd);
  }
  reports.Fd = -1;
  reports.ByWatch.clear();
  trust.Paths.clear();
  trust.Refused.clear();
  trust.OnTheWay.clear();
  ++trust.Generation;
  if (trust.MountTable >= 0) {
    close(trust.MountTable);
  }
  trust.MountTable = -1;
}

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

// Asks for reports on the folder before it is scanned, so that no change after the scan's
// start goes unreported. The watch must be on the folder the cache stands for.
void Watch(FolderCache& cache, const std::string& hostFolder, const struct stat& folderInfo) {
  if (cache.Watch >= 0 || !reports.Wanted || !ReportsEveryChange(hostFolder)) {
    return;
  }
  if (reports.Fd == -1) {
    reports.Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    reports.Fd = reports.Fd < 0 ? -2 : reports.Fd;
  }
  if (reports.Fd < 0) {
    return;
  }
  int watch = inotify_add_watch(reports.Fd, hostFolder.c_str(), ReportedChanges | IN_ONLYDIR);
  struct stat watched {};
  if (watch < 0) {
    return;
  }
  if (stat(hostFolder.c_str(), &watched) != 0 || watched.st_dev != folderInfo.st_dev ||
      watched.st_ino != folderInfo.st_ino || reports.ByWatch.count(watch) != 0) {
    inotify_rm_watch(reports.Fd, watch);
    return;
  }
  cache.Watch = watch;
  reports.ByWatch[watch] = &cache;
}

// A report of a name that trusted paths go through, or of a watch on their way that ended.
void TakeReportOnTheWay(const inotify_event& event) {
  auto way = trust.OnTheWay.find(event.wd);
  if (way == trust.OnTheWay.end()) {
    return;
  }
  if ((event.mask & IN_IGNORED) != 0) {
    trust.OnTheWay.erase(way);
    ++trust.Generation;
  } else if (way->second.count(std::string_view(event.name, strnlen(event.name, event.len))) != 0) {
    ++trust.Generation;
  }
}

void TakeReport(const inotify_event& event) {
  TakeReportOnTheWay(event);
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    ++trust.Generation;
    for (auto& [watch, cache] : reports.ByWatch) {
      cache->Stale = true;
    }
    return;
  }
  auto found = reports.ByWatch.find(event.wd);
  if (found == reports.ByWatch.end()) {
    return;
  }
  FolderCache& cache = *found->second;
  if ((event.mask & IN_IGNORED) != 0) {
    // The folder is gone, or its file system: its time alone has to tell from now on.
    cache.Watch = -1;
    cache.Stale = true;
    reports.ByWatch.erase(found);
    return;
  }
  std::string_view name(event.name, strnlen(event.name, event.len));
  bool added = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
  bool known = FindHost(cache, name) != ItemIndex::None;
  // A name moved in may stand for another kind of entry than the name it replaced, unless
  // the move was our own. Our move from another folder done as a link reports a create.
  bool ownMove = false;
  if ((event.mask & (IN_MOVED_TO | IN_CREATE)) != 0 && !cache.OwnMovesIn.empty()) {
    auto own = cache.OwnMovesIn.find(std::string(name));
    ownMove = own != cache.OwnMovesIn.end();
    if (ownMove) {
      cache.OwnMovesIn.erase(own);
    }
  }
  if (added != known || ((event.mask & IN_MOVED_TO) != 0 && !ownMove)) {
    cache.Stale = true;
  }
}

// Whether the mount table changed since the last look; true when that cannot be told.
bool MountTableChanged() {
  pollfd table{trust.MountTable, POLLPRI, 0};
  return trust.MountTable < 0 || poll(&table, 1, 0) != 0;
}

void TakeReports() {
  if (reports.Fd < 0) {
    return;
  }
  if (!trust.Paths.empty() && MountTableChanged()) {
    ++trust.Generation;
  }
  constexpr size_t LargestReport = sizeof(inotify_event) + NAME_MAX + 1;
  alignas(inotify_event) char buffer[8 * LargestReport];
  for (;;) {
    ssize_t got = read(reports.Fd, buffer, sizeof buffer);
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

void Scan(FolderCache& cache, const std::string& hostFolder, const struct stat& folderInfo) {
  const timespec& mtime = folderInfo.st_mtim;
  // The names of the scan before hand theirs out first, as they came before.
  HandOutAll(cache);
  DetachListing(cache);
  Watch(cache, hostFolder, folderInfo);
  cache.Stale = false;
  const timespec scanStart = Now();
  // The names as the folder lists them, one after the other: where each is, and its kind.
  struct Span {
    uint32_t At;
    uint16_t Size;
    uint8_t Kind;
  };
  std::string listed;
  std::vector<Span> spans;
  bool readOnlyMount = false;
  if (DIR* folder = opendir(hostFolder.c_str())) {
    int folderFd = dirfd(folder);
    readOnlyMount = IsReadOnlyMount(folderFd);
    while (dirent* entry = readdir(folder)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == ".." || !IsListable(folderFd, entry->d_name, entry->d_type)) {
        continue;
      }
      spans.push_back(Span{static_cast<uint32_t>(listed.size()), static_cast<uint16_t>(name.size()),
                           KindOf(entry->d_type)});
      listed.append(name);
    }
    closedir(folder);
  }
  auto nameAt = [&listed](const Span& span) {
    return std::string_view(listed).substr(span.At, span.Size);
  };

  PagedBlock<char> names;
  names.reserve(listed.size() + spans.size());
  PagedBlock<Item> items;
  items.reserve(spans.size());
  std::vector<bool> stillThere(cache.Items.size());
  for (const auto& span : spans) {
    std::string_view hostName = nameAt(span);
    Item item = PackItem(names, hostName);
    item.Kind = span.Kind;
    // A name the cache knew keeps its alias.
    uint32_t known = cache.Scanned ? FindHost(cache, hostName) : ItemIndex::None;
    if (known != ItemIndex::None) {
      const Item& before = cache.Items[known];
      SetAlias(names, item, AliasOf(cache, before), before.OwnAlias);
      stillThere[known] = true;
    }
    items.push_back(item);
  }
  AliasBook book(cache);
  for (size_t number = 0; number < stillThere.size(); ++number) {
    if (!stillThere[number]) {
      book.Remember(cache.Items[number]);
    }
  }
  listed = std::string();
  cache.Names = std::move(names);
  cache.DeadNameBytes = 0;
  cache.Items = std::move(items);
  std::vector<uint32_t> fresh;
  for (uint32_t number = 0; number < cache.Items.size(); ++number) {
    Item& item = cache.Items[number];
    if (item.AliasSize == 0 && !book.TakeRemembered(item, std::string(HostNameOf(cache, item)))) {
      fresh.push_back(number);
    }
  }
  RebuildIndexes(cache);
  std::vector<bool> ownOfScan(cache.Items.size());
  for (uint32_t number : fresh) {
    book.AssignOwn(number, ownOfScan);
  }
  std::erase_if(fresh, [&cache](uint32_t number) { return cache.Items[number].AliasSize != 0; });
  std::vector<uint32_t> all(cache.Items.size());
  std::iota(all.begin(), all.end(), 0);
  cache.Order = std::make_shared<LazyOrder>();
  cache.Order->Reset(std::move(all));
  cache.Waiting = cache.Order;
  cache.WaitingHoldsOthers = true;
  cache.WaitingAt = 0;
  cache.WaitingCount = fresh.size();
  cache.ReadOnlyMount = readOnlyMount;
  cache.Scanned = true;
  cache.Mtime = mtime;
  cache.Racy = cache.Watch < 0 && IsRacy(mtime, scanStart);
  cache.VerifyAt = cache.Racy ? VerifyTime(mtime, scanStart) : timespec{};
}

enum class Use { Lookup, Listing, Rescan };

// One read of the reports tells the changes of every watched folder up to this moment.
void TakeReportsOfMoment() {
  if (momentDepth == 0 || !momentHasReports) {
    TakeReports();
    momentHasReports = momentDepth > 0;
  }
}

// Watches every folder on the way to `hostFolder` for changes of the names the path goes
// through; false where one cannot be watched, or the path holds a link.
bool WatchTheWay(const std::string& hostFolder) {
  if (trust.MountTable == -1) {
    trust.MountTable = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    trust.MountTable = trust.MountTable < 0 ? -2 : trust.MountTable;
  }
  char real[PATH_MAX];
  if (reports.Fd < 0 || trust.MountTable < 0 || realpath(hostFolder.c_str(), real) == nullptr ||
      hostFolder != real) {
    return false;
  }
  for (size_t slash = 0; slash < hostFolder.size();) {
    size_t next = std::min(hostFolder.find('/', slash + 1), hostFolder.size());
    std::string parent = slash == 0 ? "/" : hostFolder.substr(0, slash);
    int watch = ReportsEveryChange(parent)
                    ? inotify_add_watch(reports.Fd, parent.c_str(), ReportedChanges | IN_ONLYDIR)
                    : -1;
    if (watch < 0) {
      return false;
    }
    trust.OnTheWay[watch].insert(hostFolder.substr(slash + 1, next - slash - 1));
    slash = next;
  }
  return true;
}

// Trusts the path to name the folder of `cache` from now on, while its way stays unchanged:
// asked again after the way is watched, so that no change after the ask goes unreported.
void TrustPath(const std::string& hostFolder, FolderCache& cache, const struct stat& info) {
  const uint64_t generation = trust.Generation;
  trust.Paths.erase(hostFolder);
  auto refused = trust.Refused.find(hostFolder);
  if (!Exact(cache) || (refused != trust.Refused.end() && refused->second == generation)) {
    return;
  }
  struct stat again {};
  if (!WatchTheWay(hostFolder)) {
    trust.Refused[hostFolder] = generation;
  } else if (stat(hostFolder.c_str(), &again) == 0 && again.st_dev == info.st_dev &&
             again.st_ino == info.st_ino) {
    trust.Paths[hostFolder] = PathTrust::Trusted{&cache, generation};
  }
}

// The exact cache of a trusted path, with the reports up to this moment taken; nullptr when
// the host has to be asked.
FolderCache* TrustedCache(const std::string& hostFolder) {
  auto found = trust.Paths.find(hostFolder);
  if (found == trust.Paths.end()) {
    return nullptr;
  }
  TakeReportsOfMoment();
  const PathTrust::Trusted& trusted = found->second;
  return trusted.Generation == trust.Generation && Exact(*trusted.Cache) ? trusted.Cache : nullptr;
}

void NoteChecked(const std::string& hostFolder, FolderCache& cache) {
  if (lastChecked.Cache != &cache || lastChecked.HostFolder != hostFolder) {
    lastChecked = CheckedFolder{hostFolder, &cache};
  }
  lastChecked.ThisMoment = momentDepth > 0;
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
  struct stat info {};
  if (stat(hostFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return nullptr;
  }
  std::shared_ptr<FolderCache>& slot = folderCaches[{info.st_dev, info.st_ino}];
  if (!slot) {
    slot = std::make_shared<FolderCache>();
  }
  FolderCache& cache = *slot;
  TakeReportsOfMoment();
  NoteChecked(hostFolder, cache);
  if (Exact(cache) && use != Use::Rescan) {
    cache.Mtime = info.st_mtim;
    TrustPath(hostFolder, cache, info);
    return &cache;
  }
  if (!cache.Scanned || cache.Stale || !SameTime(cache.Mtime, info.st_mtim) || use == Use::Rescan ||
      (use == Use::Listing && cache.Racy) ||
      (IsSet(cache.VerifyAt) && !Before(Now(), cache.VerifyAt))) {
    Scan(cache, hostFolder, info);
  }
  TrustPath(hostFolder, cache, info);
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
bool MayWrite(const struct statx& info) {
  const Identity& me = Me();
  if (me.User == 0) {
    return (info.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  }
  if (info.stx_uid == me.User) {
    return (info.stx_mode & S_IWUSR) != 0;
  }
  if (std::find(me.Groups.begin(), me.Groups.end(), info.stx_gid) != me.Groups.end()) {
    return (info.stx_mode & S_IWGRP) != 0;
  }
  return (info.stx_mode & S_IWOTH) != 0;
}

timespec TimeOf(const statx_timestamp& stamp) {
  return {static_cast<time_t>(stamp.tv_sec), static_cast<long>(stamp.tv_nsec)};
}

bool IsReadOnlyMount(int folderFd) {
  struct statvfs info {};
  return fstatvfs(folderFd, &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

// `at` and `path` as statx takes them: the folder and the host name, or AT_FDCWD and the
// whole host path.
std::optional<Entry> EntryOf(int at, const char* path, bool readOnlyMount, const FolderCache& cache,
                             const Item& item) {
  struct statx info {};
  constexpr unsigned wanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE |
                              STATX_ATIME | STATX_MTIME | STATX_BTIME;
  if (statx(at, path, 0, wanted, &info) != 0) {
    return std::nullopt;
  }
  bool isDirectory = S_ISDIR(info.stx_mode);
  if (!isDirectory && !S_ISREG(info.stx_mode)) {
    return std::nullopt;
  }
  Entry entry;
  entry.HostName = HostNameOf(cache, item);
  entry.LongName = LongNameOf(cache, item);
  entry.Alias = AliasOf(cache, item);
  entry.Attributes = isDirectory ? dos::AttrDirectory : dos::AttrArchive;
  if (readOnlyMount || !MayWrite(info)) {
    entry.Attributes |= dos::AttrReadOnly;
  }
  if (entry.HostName[0] == '.') {
    entry.Attributes |= dos::AttrHidden;
  }
  entry.Size = isDirectory ? 0 : info.stx_size;
  entry.WriteTime = TimeOf(info.stx_mtime);
  entry.AccessTime = TimeOf(info.stx_atime);
  bool hasBirth = (info.stx_mask & STATX_BTIME) != 0;
  entry.CreationTime = TimeOf(hasBirth ? info.stx_btime : info.stx_mtime);
  return entry;
}

std::optional<Entry> EntryOf(const std::string& hostFolder, const FolderCache& cache,
                             const Item& item) {
  std::string path = JoinHost(hostFolder, HostNameOf(cache, item));
  return EntryOf(AT_FDCWD, path.c_str(), cache.ReadOnlyMount, cache, item);
}

// The entry with its names and kind, nothing asked of the host.
Entry NamesOf(const FolderCache& cache, const Item& item) {
  Entry entry;
  entry.HostName = HostNameOf(cache, item);
  entry.LongName = LongNameOf(cache, item);
  entry.Alias = AliasOf(cache, item);
  entry.Attributes = item.Kind == KindFolder ? dos::AttrDirectory : dos::AttrArchive;
  if (entry.HostName[0] == '.') {
    entry.Attributes |= dos::AttrHidden;
  }
  return entry;
}

// By long name, exact match first (of several, the first host name in byte order), then by
// alias, then by long name without case (again the first host name in byte order).
const Item* FindItem(FolderCache& cache, std::string_view dosName, bool longNames) {
  const Item* exact = nullptr;
  const Item* caseless = nullptr;
  auto earlier = [&cache](const Item* best, const Item& item) {
    return best == nullptr || HostNameOf(cache, item) < HostNameOf(cache, *best);
  };
  if (longNames) {
    cache.ByLongName.Probe(HashName(dosName, true), [&](uint32_t number) {
      const Item& item = cache.Items[number];
      std::string_view longName = LongNameOf(cache, item);
      if (longName == dosName) {
        exact = earlier(exact, item) ? &item : exact;
      } else if (SameWithoutCase(longName, dosName)) {
        caseless = earlier(caseless, item) ? &item : caseless;
      }
      return false;
    });
  }
  if (exact != nullptr) {
    return exact;
  }
  if (dosName.size() <= LongestAlias) {
    uint32_t number = FindAskedAlias(cache, UpperAscii(dosName));
    if (number != ItemIndex::None) {
      return &cache.Items[number];
    }
  }
  return caseless;
}

// An entry by DOS name. A miss in a racy cache asks the host whether the name is there
// after all (made from outside in the same clock tick) and then scans again.
const Item* LookUp(const std::string& hostFolder, std::string_view dosName, bool longNames,
                   FolderCache** holder) {
  FolderCache* cache = CurrentCache(hostFolder, Use::Lookup);
  if (cache == nullptr) {
    return nullptr;
  }
  const Item* item = FindItem(*cache, dosName, longNames);
  struct stat info {};
  if (item == nullptr && cache->Racy &&
      lstat(JoinHost(hostFolder, cp437::ToUtf8(dosName)).c_str(), &info) == 0) {
    cache = CurrentCache(hostFolder, Use::Rescan);
    item = cache == nullptr ? nullptr : FindItem(*cache, dosName, longNames);
  }
  *holder = cache;
  return item;
}

}  // namespace

void ResetFolderCaches() {
  StopReports();
  reports.Wanted = true;
  lastChecked = CheckedFolder{};
  momentFolders.clear();
  momentHasReports = false;
  folderCaches.clear();
}

std::optional<Entry> FindEntry(const std::string& hostFolder, std::string_view dosName,
                               bool longNames, bool namesOnly) {
  FolderCache* cache = nullptr;
  const Item* found = LookUp(hostFolder, dosName, longNames, &cache);
  if (found == nullptr) {
    return std::nullopt;
  }
  const Item& item = WithAlias(*cache, NumberOf(*cache, found));
  // An exact cache knows that the entry is there, and its names and kind are all it holds.
  if (namesOnly && Exact(*cache) && item.Kind != KindAsk) {
    return NamesOf(*cache, item);
  }
  return EntryOf(hostFolder, *cache, item);
}

std::optional<Entry> EntryOfHostName(const std::string& hostFolder, std::string_view hostName) {
  FolderCache* cache = CurrentCache(hostFolder, Use::Lookup);
  uint32_t number = cache == nullptr ? ItemIndex::None : FindHost(*cache, hostName);
  if (number == ItemIndex::None) {
    return std::nullopt;
  }
  return EntryOf(hostFolder, *cache, WithAlias(*cache, number));
}

std::optional<Entry> NamesOfHostName(const std::string& hostFolder, std::string_view hostName) {
  FolderCache* cache = CurrentCache(hostFolder, Use::Lookup);
  uint32_t number = cache == nullptr ? ItemIndex::None : FindHost(*cache, hostName);
  if (number == ItemIndex::None) {
    return std::nullopt;
  }
  return NamesOf(*cache, WithAlias(*cache, number));
}

namespace {

// The item numbers of a folder in byte order of their host names.
std::vector<uint32_t> AllInOrder(const FolderCache& cache) {
  std::vector<uint32_t> order(cache.Items.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&cache](uint32_t a, uint32_t b) {
    return HostNameOf(cache, cache.Items[a]) < HostNameOf(cache, cache.Items[b]);
  });
  return order;
}

// The alias of a name of the folder, handed out now if it waited; a name gone since keeps
// the one it had.
std::string AliasOfHostName(FolderCache& cache, std::string_view hostName) {
  uint32_t number = FindHost(cache, hostName);
  if (number != ItemIndex::None) {
    return std::string(AliasOf(cache, WithAlias(cache, number)));
  }
  auto gone = cache.GoneAliasOfHost.find(std::string(hostName));
  return gone == cache.GoneAliasOfHost.end() ? std::string() : gone->second;
}

}  // namespace

std::shared_ptr<const std::vector<Entry>> ListFolder(const std::string& hostFolder) {
  auto entries = std::make_shared<std::vector<Entry>>();
  FolderCache* cache = CurrentCache(hostFolder, Use::Listing);
  if (cache == nullptr) {
    return entries;
  }
  int folderFd = open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    return entries;
  }
  HandOutAll(*cache);
  entries->reserve(cache->Items.size());
  bool readOnlyMount = IsReadOnlyMount(folderFd);
  for (uint32_t number : AllInOrder(*cache)) {
    const Item& item = cache->Items[number];
    const char* hostName = cache->Names.data() + item.HostAt;
    if (std::optional<Entry> entry = EntryOf(folderFd, hostName, readOnlyMount, *cache, item)) {
      entries->push_back(std::move(*entry));
    }
  }
  close(folderFd);
  return entries;
}

uint32_t FolderListing::Snapshot::NumberAt(size_t index) const {
  const FolderCache& source = Source();
  return Order->At(index, [&source](uint32_t a, uint32_t b) {
    return HostNameOf(source, source.Items[a]) < HostNameOf(source, source.Items[b]);
  });
}

std::optional<Entry> FolderListing::Snapshot::At(size_t index, bool namesOnly) const {
  uint32_t number = NumberAt(index);
  if (Shared != nullptr) {
    const Item& item = WithAlias(*Shared, number);
    if (namesOnly && item.Kind != KindAsk) {
      return NamesOf(*Shared, item);
    }
    return EntryOf(HostFolder, *Shared, item);
  }
  const Item& item = Own.Items[number];
  std::optional<Entry> entry =
      namesOnly && item.Kind != KindAsk ? NamesOf(Own, item) : EntryOf(HostFolder, Own, item);
  if (entry && item.AliasSize == 0 && Live) {
    entry->Alias = AliasOfHostName(*Live, entry->HostName);
  }
  return entry;
}

FolderListing::FolderListing(std::shared_ptr<const Snapshot> snapshot)
    : snapshot_(std::move(snapshot)) {}

size_t FolderListing::Size() const {
  return snapshot_ ? snapshot_->Order->Size() : 0;
}

std::optional<Entry> FolderListing::NamesAt(size_t index) const {
  return snapshot_->At(index, true);
}

std::optional<Entry> FolderListing::EntryAt(size_t index) const {
  return snapshot_->At(index, false);
}

FolderListing ListFolderNames(const std::string& hostFolder) {
  FolderCache* cache = CurrentCache(hostFolder, Use::Listing);
  if (cache == nullptr) {
    auto empty = std::make_shared<FolderListing::Snapshot>();
    empty->HostFolder = hostFolder;
    return FolderListing(std::move(empty));
  }
  if (cache->Listing && cache->Listing->HostFolder != hostFolder) {
    DetachListing(*cache);
  }
  if (!cache->Listing) {
    if (!cache->Order) {
      std::vector<uint32_t> all(cache->Items.size());
      std::iota(all.begin(), all.end(), 0);
      cache->Order = std::make_shared<LazyOrder>();
      cache->Order->Reset(std::move(all));
    }
    auto listing = std::make_shared<FolderListing::Snapshot>();
    listing->HostFolder = hostFolder;
    listing->Shared = cache;
    listing->Order = cache->Order;
    cache->Listing = std::move(listing);
  }
  return FolderListing(cache->Listing);
}

// A listing that still reads a cache that goes takes the names, with every alias handed out.
FolderCache::~FolderCache() {
  if (Listing && Listing.use_count() > 1) {
    HandOutAll(*this);
    DetachListing(*this);
  }
}

namespace {

// After a change of our own to a folder whose cache was current: the folder's new time is
// that change, unless the host's coarse clock leaves it in doubt.
void TakeOwnChange(FolderCache& cache, const struct stat& folderInfo) {
  if (cache.Watch >= 0) {
    return;  // the report of the change tells it
  }
  cache.Mtime = folderInfo.st_mtim;
  timespec now = Now();
  cache.Racy = cache.Racy || IsRacy(cache.Mtime, now);
  if (cache.Racy && !IsSet(cache.VerifyAt)) {
    timespec settled = Settled(cache.Mtime);
    cache.VerifyAt = Before(now, settled) ? settled : AddMargin(now);
  }
}

// The cache of a folder our own change went to; nullptr when it was never scanned. A folder
// whose reports tell its changes is taken as the lookup before the change found it, and
// `folderInfo` stays unset.
FolderCache* ScannedCache(const std::string& hostFolder, struct stat& folderInfo) {
  if (lastChecked.Cache != nullptr && lastChecked.Cache->Watch >= 0 && lastChecked.Cache->Scanned &&
      lastChecked.HostFolder == hostFolder) {
    return lastChecked.Cache;
  }
  for (const CheckedFolder& checked : momentFolders) {
    if (checked.HostFolder == hostFolder && checked.Cache->Watch >= 0 && checked.Cache->Scanned) {
      return checked.Cache;
    }
  }
  if (stat(hostFolder.c_str(), &folderInfo) != 0) {
    return nullptr;
  }
  auto found = folderCaches.find({folderInfo.st_dev, folderInfo.st_ino});
  if (found == folderCaches.end() || !found->second->Scanned) {
    return nullptr;
  }
  return found->second.get();
}

}  // namespace

namespace {

// Keeps the folder's cache current after our own create of a name of the kind given (KindAsk:
// whatever the host says it is); the name's alias, empty when the folder has no cache yet.
std::string NoteOwnCreate(const std::string& hostFolder, const std::string& hostName,
                          uint8_t kind) {
  struct stat folderInfo {};
  FolderCache* found = ScannedCache(hostFolder, folderInfo);
  if (found == nullptr) {
    return {};
  }
  FolderCache& cache = *found;
  uint32_t number = FindHost(cache, hostName);
  if (number == ItemIndex::None) {
    if (kind == KindAsk &&
        !IsListable(AT_FDCWD, JoinHost(hostFolder, hostName).c_str(), DT_UNKNOWN)) {
      return {};
    }
    AddItem(cache, hostName, kind);
    number = FindHost(cache, hostName);
  }
  // The create came right after a lookup in this folder, which brought the cache up to
  // date; the folder's new time is our own change.
  TakeOwnChange(cache, folderInfo);
  return number == ItemIndex::None ? std::string()
                                   : std::string(AliasOf(cache, WithAlias(cache, number)));
}

}  // namespace

std::string NoteCreated(const std::string& hostFolder, const std::string& hostName,
                        bool isRegularFile) {
  return NoteOwnCreate(hostFolder, hostName, isRegularFile ? KindFile : KindAsk);
}

void NoteFolderMade(const std::string& hostFolder, const std::string& hostName) {
  NoteOwnCreate(hostFolder, hostName, KindFolder);
}

void NoteRemoved(const std::string& hostFolder, const std::string& hostName) {
  struct stat folderInfo {};
  FolderCache* found = ScannedCache(hostFolder, folderInfo);
  if (found == nullptr) {
    return;
  }
  FolderCache& cache = *found;
  uint32_t number = FindHost(cache, hostName);
  if (number != ItemIndex::None) {
    HandOutBeforeRemoval(cache, number);
    AliasBook(cache).Remember(cache.Items[number]);
    RemoveItem(cache, number);
  }
  // The alias stays with its host name (nothing is renumbered), as the alias book keeps it.
  TakeOwnChange(cache, folderInfo);
}

void NoteRenamed(const std::string& fromFolder, const std::string& fromName,
                 const std::string& toFolder, const std::string& toName) {
  struct stat fromInfo {};
  if (FolderCache* from = ScannedCache(fromFolder, fromInfo)) {
    uint32_t number = FindHost(*from, fromName);
    if (number != ItemIndex::None) {
      HandOutBeforeRemoval(*from, number);
      // Only a numbered alias must stay handed out; a name's own form comes back by the rule.
      if (!from->Items[number].OwnAlias) {
        AliasBook(*from).Remember(from->Items[number]);
      }
      RemoveItem(*from, number);
    }
    TakeOwnChange(*from, fromInfo);
  }
  struct stat folderInfo {};
  FolderCache* cache = ScannedCache(toFolder, folderInfo);
  if (cache != nullptr && cache->Watch >= 0) {
    cache->OwnMovesIn.insert(toName);
  }
  NoteCreated(toFolder, toName, true);
}

std::vector<Entry> EntriesNamed(const std::string& hostFolder, std::string_view dosName,
                                bool longNames) {
  std::vector<Entry> entries;
  FolderCache* cache = nullptr;
  if (LookUp(hostFolder, dosName, longNames, &cache) == nullptr || cache == nullptr) {
    return entries;
  }
  std::vector<uint32_t> numbers;
  if (longNames) {
    cache->ByLongName.Probe(HashName(dosName, true), [&](uint32_t number) {
      if (SameWithoutCase(LongNameOf(*cache, cache->Items[number]), dosName)) {
        numbers.push_back(number);
      }
      return false;
    });
  }
  if (dosName.size() <= LongestAlias) {
    uint32_t number = FindAskedAlias(*cache, UpperAscii(dosName));
    if (number != ItemIndex::None &&
        std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
      numbers.push_back(number);
    }
  }
  for (uint32_t number : numbers) {
    if (std::optional<Entry> entry = EntryOf(hostFolder, *cache, WithAlias(*cache, number))) {
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

OneMoment::OneMoment() {
  ++momentDepth;
}

OneMoment::~OneMoment() {
  if (--momentDepth == 0) {
    lastChecked.ThisMoment = false;
    momentFolders.clear();
    momentHasReports = false;
  }
}

bool FolderIsReported(const std::string& hostFolder) {
  FolderCache* cache = CurrentCache(hostFolder, Use::Lookup);
  return cache != nullptr && cache->Watch >= 0;
}

void NoteFolderChanged(const std::string& hostFolder) {
  struct stat info {};
  if (stat(hostFolder.c_str(), &info) != 0) {
    return;
  }
  auto found = folderCaches.find({info.st_dev, info.st_ino});
  if (found != folderCaches.end()) {
    found->second->Stale = true;
  }
}

bool LastLookupWasReported(const std::string& hostFolder) {
  return lastChecked.Cache != nullptr && lastChecked.HostFolder == hostFolder &&
         Exact(*lastChecked.Cache);
}

void SetFolderReports(bool wanted) {
  StopReports();
  reports.Wanted = wanted;
  for (auto& [identity, cache] : folderCaches) {
    cache->Watch = -1;
    cache->Stale = true;
  }
}

}  // namespace kandrel::platform::drives
