// One folder's names as DOS sees them: each host name with its code page 437 long name and its
// 8.3 alias, packed into one block of names and indexed by each of them. The names of a scan
// come in and names and aliases go out; nothing here asks the host or knows of its reports.
// Aliases are handed out in byte order of the host names as far as someone asks for them, and
// an alias once handed out stays with its host name for the whole run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/paged_block.h"

namespace kandrel::platform::drives {

/// What a folder's listing said an entry is. A link (or an entry the listing does not say)
/// is asked of the host each time: its target can change without a change in the folder.
enum class NameKind : uint8_t { Ask = 0, File = 1, Folder = 2 };

/// A name as a scan of the folder lists it; the bytes stay the caller's.
struct ScannedName {
  std::string_view HostName;
  NameKind Kind = NameKind::Ask;
};

/// The names of one entry, valid until the names of its folder change.
struct NamesView {
  std::string_view HostName;  // a zero byte stands behind it
  std::string_view LongName;  // empty when the host name has no DOS long name
  std::string_view Alias;     // empty only in a listing's copy, for an alias that still waits
  NameKind Kind = NameKind::Ask;
};

// A name of the folder as the names keep it: its names packed into the folder's name block.
// A folder of thousands of entries costs a few dozen bytes an entry.
struct Item {
  uint32_t HostAt = 0;        // the host name in the name block, a zero byte behind it
  uint32_t LongAt = 0;        // the code page 437 long name; HostAt when it has the same bytes
  uint32_t AliasAt = 0;       // the alias; LongAt when it has the same bytes, as 'KND1.MSG' has
  uint8_t HostSize = 0;       // a host name has at most 255 bytes, its long name no more
  uint8_t LongSize = 0;       // 0: the host name has no DOS long name
  uint8_t AliasSize = 0;      // 0 while the name waits for its numbered alias
  bool OwnAlias : 1 = false;  // the alias is the name's own upper-cased form
  uint8_t Kind : 2 = 0;       // a NameKind
};

// Item numbers by one of their names. The names stay in the items, so a slot costs 4 bytes;
// open addressing with linear probing, never more than three quarters full.
class ItemIndex {
 public:
  static constexpr uint32_t None = UINT32_MAX;

  /// Room for `count` items, the items held dropped: a smaller index gives its room back.
  void Reserve(size_t count) {
    size_t size = 16;
    while (size * 3 < count * 4 + 4) {
      size *= 2;
    }
    slots_ = std::vector<uint32_t>(size, None);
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
  /// `inOrder`: the numbers stand in byte order already.
  void Reset(std::vector<uint32_t> numbers, bool inOrder = false) {
    numbers_ = std::move(numbers);
    sorted_ = inOrder ? numbers_.size() : 0;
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

class FolderNames;

/// The names of a folder at one moment, put in byte order of the host names as far as they
/// are read: the folder's names themselves while no name comes or goes, then a copy of them.
/// The aliases that still waited when the copy was taken come from the folder's names.
class NamesListing {
 public:
  size_t Size() const { return order_->Size(); }
  /// The names at a position in byte order. While the listing reads the folder's names, the
  /// alias is handed out now if it waited (unless `handOut` is false: it then stays empty); in
  /// a copy it is empty for such a name, whose alias `WaitingAlias` gives.
  NamesView At(size_t index, bool handOut = true) const;
  /// The alias the folder's names give a name of the copy whose alias waited; empty when the
  /// names had none waiting when the copy was taken.
  std::string WaitingAlias(std::string_view hostName) const;

 private:
  friend class FolderNames;
  const PagedBlock<char>& Names() const;
  const PagedBlock<Item>& Items() const;

  FolderNames* shared_ = nullptr;  // the folder's names, while their items are the listing's
  PagedBlock<char> names_;         // the copy
  PagedBlock<Item> items_;
  std::shared_ptr<FolderNames> live_;  // the folder's names, while aliases of the copy wait
  std::shared_ptr<LazyOrder> order_ = std::make_shared<LazyOrder>();
};

/// The names of one folder. Items are numbered 0 to Size() - 1 in no particular order; a
/// number stays valid until a name comes or goes. Held by a std::shared_ptr, so that a listing
/// copied while aliases wait can ask for them later.
class FolderNames : public std::enable_shared_from_this<FolderNames> {
 public:
  static constexpr uint32_t None = ItemIndex::None;

  FolderNames() = default;
  FolderNames(const FolderNames&) = delete;
  FolderNames& operator=(const FolderNames&) = delete;
  /// A listing that still reads the names takes a copy of them, with every alias handed out.
  ~FolderNames();

  size_t Size() const { return items_.size(); }

  /// The names a scan of the folder found, in any order, take the place
  /// of those held: a name held before keeps its alias, one that came back takes the alias it
  /// had, the others get theirs when someone asks for them (own forms at once).
  void TakeScan(std::vector<ScannedName> scanned);
  /// Adds a name new to the folder, with its alias.
  void Add(std::string_view hostName, NameKind kind);
  /// Takes a name out; its alias stays handed out for the run when it is a numbered one, and,
  /// with `keepOwnAlias`, an own one too, until another name takes it.
  void Remove(uint32_t number, bool keepOwnAlias);

  uint32_t FindHost(std::string_view hostName) const;
  /// The name a DOS name names: by long name in exact case first (of several, the first host
  /// name in byte order), then by alias, then by long name without case (ASCII letters); by
  /// alias alone without `longNames`.
  uint32_t Find(std::string_view dosName, bool longNames);
  /// Every name a DOS name reaches: by its long name without case, or by its alias.
  std::vector<uint32_t> AllNamed(std::string_view dosName, bool longNames);
  /// The names of a number, its alias handed out now if it waited.
  NamesView At(uint32_t number);
  /// The alias of a host name, handed out now if it waited; a name gone since keeps the one it
  /// had; empty for a name the folder never held.
  std::string AliasOfHostName(std::string_view hostName);
  /// Hands out every alias that waits.
  void HandOutAll();
  /// Every number, in byte order of the host names.
  std::vector<uint32_t> AllInOrder() const;
  /// The names as one listing; every listing taken while no name comes or goes is the same.
  std::shared_ptr<const NamesListing> Listing();

 private:
  friend class NamesListing;
  struct AliasRecord {
    std::string HostName;
    bool Own = false;  // the alias is the holder's own upper-cased name
  };
  class AliasBook;

  std::string_view HostNameOf(const Item& item) const;
  std::string_view LongNameOf(const Item& item) const;
  std::string_view AliasOf(const Item& item) const;
  bool AliasInLongIndex(const Item& item) const;
  uint32_t FindAlias(std::string_view alias) const;
  uint32_t FindAskedAlias(std::string_view alias);
  void IndexAlias(uint32_t number);
  void IndexNames(uint32_t number);
  void CompactNames();
  void KeepOnlyWaiting();
  void RemoveItem(uint32_t number);
  void RebuildIndexes();
  bool HasWaiting() const;
  void HandOut(const std::optional<std::string>& through);
  const Item& WithAlias(uint32_t number);
  void HandOutBeforeRemoval(uint32_t number);
  void DetachListing();

  PagedBlock<char> names_;    // the names of all items, one after the other
  size_t deadNameBytes_ = 0;  // bytes of names_ that no item uses any more
  PagedBlock<Item> items_;    // in no particular order
  ItemIndex byHost_;
  ItemIndex byLongName_;  // by the upper-cased long name: exact and caseless matches alike
  ItemIndex byAlias_;
  // Aliases of names that vanished during the run: they stay handed out (a numbered one for
  // good, an own one while nobody else takes it), and a name that comes back takes its own.
  // The names present hold theirs in their items.
  std::unordered_map<std::string, AliasRecord> goneAliasHolders_;
  std::unordered_map<std::string, std::string> goneAliasOfHost_;
  // Lowest number that may still be free, by alias basis.
  std::unordered_map<std::string, int> nextNumber_;
  // The names of the last scan that wait for a numbered alias. They get them in byte order of
  // their host names, as far as someone asks for one of them: the same aliases as handing
  // them all out at the scan, but a look at the first entries of a big folder hands out few.
  // Whatever could be swayed by the ones still waiting hands them all out first.
  // Right after a scan it is `order_` itself, names with an alias skipped; once an item goes,
  // only the names that still wait.
  std::shared_ptr<LazyOrder> waiting_ = std::make_shared<LazyOrder>();
  bool waitingHoldsOthers_ = false;  // `waiting_` may hold names that have their alias
  size_t waitingAt_ = 0;             // the positions before it have their aliases
  size_t waitingCount_ = 0;          // the names without an alias yet
  // All item numbers in byte order of their host names, as far as someone read them; kept
  // while no item comes or goes, and shared by the listing and the waiting names, so that the
  // names are put in order once.
  std::shared_ptr<LazyOrder> order_;
  // The listing while no item comes or goes: every listing taken meanwhile reads the names
  // themselves. A change gives the listing a copy of the names it had.
  std::shared_ptr<NamesListing> listing_;
};

}  // namespace kandrel::platform::drives
