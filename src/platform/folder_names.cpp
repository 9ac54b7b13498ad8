#include "platform/folder_names.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "platform/alias_rule.h"
#include "platform/cp437.h"

namespace kandrel::platform::drives {

namespace {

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

std::string_view HostNameIn(const PagedBlock<char>& names, const Item& item) {
  return {names.data() + item.HostAt, item.HostSize};
}

NamesView ViewIn(const PagedBlock<char>& names, const Item& item) {
  return NamesView{HostNameIn(names, item),
                   {names.data() + item.LongAt, item.LongSize},
                   {names.data() + item.AliasAt, item.AliasSize},
                   static_cast<NameKind>(item.Kind)};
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
Item PackItem(PagedBlock<char>& names, std::string_view hostName, NameKind kind) {
  Item item;
  item.Kind = static_cast<uint8_t>(kind);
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

// The bytes of the name block that only this item uses.
size_t NameBytesOf(const Item& item) {
  bool ownLong = item.LongSize != 0 && item.LongAt != item.HostAt;
  bool ownAlias = item.AliasSize != 0 && item.AliasAt != item.HostAt &&
                  !(item.LongSize != 0 && item.AliasAt == item.LongAt);
  return item.HostSize + 1u + (ownLong ? item.LongSize : 0u) + (ownAlias ? item.AliasSize : 0u);
}

}  // namespace

// ---------------------------------------------------------------- names and indexes

std::string_view FolderNames::HostNameOf(const Item& item) const {
  return HostNameIn(names_, item);
}

std::string_view FolderNames::LongNameOf(const Item& item) const {
  return {names_.data() + item.LongAt, item.LongSize};
}

std::string_view FolderNames::AliasOf(const Item& item) const {
  return {names_.data() + item.AliasAt, item.AliasSize};
}

bool FolderNames::AliasInLongIndex(const Item& item) const {
  return item.OwnAlias && item.LongSize != 0 && SameWithoutCase(LongNameOf(item), AliasOf(item));
}

uint32_t FolderNames::FindHost(std::string_view hostName) const {
  uint32_t found = None;
  byHost_.Probe(HashName(hostName, false), [&](uint32_t number) {
    if (HostNameOf(items_[number]) != hostName) {
      return false;
    }
    found = number;
    return true;
  });
  if (found == None) {
    byLongName_.Probe(HashName(hostName, true), [&](uint32_t number) {
      const Item& item = items_[number];
      if (!HostInLongIndex(item) || HostNameOf(item) != hostName) {
        return false;
      }
      found = number;
      return true;
    });
  }
  return found;
}

uint32_t FolderNames::FindAlias(std::string_view alias) const {
  uint32_t found = None;
  byAlias_.Probe(HashName(alias, false), [&](uint32_t number) {
    if (AliasOf(items_[number]) != alias) {
      return false;
    }
    found = number;
    return true;
  });
  if (found == None) {
    byLongName_.Probe(HashName(alias, true), [&](uint32_t number) {
      const Item& item = items_[number];
      if (item.AliasSize == 0 || AliasOf(item) != alias || !AliasInLongIndex(item)) {
        return false;
      }
      found = number;
      return true;
    });
  }
  return found;
}

void FolderNames::IndexAlias(uint32_t number) {
  if (AliasInLongIndex(items_[number])) {
    return;
  }
  byAlias_.Insert(HashName(AliasOf(items_[number]), false), number,
                  [this](uint32_t kept) { return HashName(AliasOf(items_[kept]), false); });
}

void FolderNames::IndexNames(uint32_t number) {
  const Item& item = items_[number];
  if (!HostInLongIndex(item)) {
    byHost_.Insert(HashName(HostNameOf(item), false), number,
                   [this](uint32_t kept) { return HashName(HostNameOf(items_[kept]), false); });
  }
  if (item.LongSize != 0) {
    byLongName_.Insert(HashName(LongNameOf(item), true), number,
                       [this](uint32_t kept) { return HashName(LongNameOf(items_[kept]), true); });
  }
}

// Copies the names the items use into a block of their own, so that a folder whose names
// come and go (a run's temporary files renamed one by one) keeps a block the size of what it
// holds. Item numbers stay, so the indexes stay as they are.
void FolderNames::CompactNames() {
  PagedBlock<char> names;
  names.reserve(names_.size() - deadNameBytes_);
  auto copy = [&](uint32_t at, uint8_t size) {
    auto placed = static_cast<uint32_t>(names.size());
    names.Append(names_.data() + at, size);
    return placed;
  };
  for (Item& item : items_) {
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
  names_ = std::move(names);
  deadNameBytes_ = 0;
}

// Before an item goes, the waiting names alone stay in `waiting_`, which can then follow the
// renumbering.
void FolderNames::KeepOnlyWaiting() {
  if (!waitingHoldsOthers_) {
    return;
  }
  std::vector<uint32_t> waiting;
  if (waitingCount_ != 0) {
    waiting = waiting_->From(waitingAt_);
    std::erase_if(waiting, [this](uint32_t n) { return items_[n].AliasSize != 0; });
  }
  waiting_ = std::make_shared<LazyOrder>();
  waiting_->Reset(std::move(waiting));
  waitingHoldsOthers_ = false;
  waitingAt_ = 0;
}

// Takes an item out of the folder: the last item takes its number, so that nothing else is
// renumbered or indexed again. Its alias is handed out already.
void FolderNames::RemoveItem(uint32_t number) {
  DetachListing();
  KeepOnlyWaiting();
  auto hostHash = [this](uint32_t kept) { return HashName(HostNameOf(items_[kept]), false); };
  auto longHash = [this](uint32_t kept) { return HashName(LongNameOf(items_[kept]), true); };
  auto aliasHash = [this](uint32_t kept) { return HashName(AliasOf(items_[kept]), false); };
  const Item& gone = items_[number];
  if (!HostInLongIndex(gone)) {
    byHost_.Erase(hostHash(number), number, hostHash);
  }
  if (gone.LongSize != 0) {
    byLongName_.Erase(longHash(number), number, longHash);
  }
  if (gone.AliasSize != 0 && !AliasInLongIndex(gone)) {
    byAlias_.Erase(aliasHash(number), number, aliasHash);
  }
  auto last = static_cast<uint32_t>(items_.size() - 1);
  if (number != last) {
    const Item& moved = items_[last];
    if (!HostInLongIndex(moved)) {
      byHost_.Renumber(hostHash(last), last, number);
    }
    if (moved.LongSize != 0) {
      byLongName_.Renumber(longHash(last), last, number);
    }
    if (moved.AliasSize != 0 && !AliasInLongIndex(moved)) {
      byAlias_.Renumber(aliasHash(last), last, number);
    }
    deadNameBytes_ += NameBytesOf(items_[number]);
    items_[number] = moved;
    if (moved.AliasSize == 0) {
      waiting_->Renumber(waitingAt_, last, number);
    }
  } else {
    deadNameBytes_ += NameBytesOf(gone);
  }
  items_.pop_back();
  // Compacted once an eighth is dead: each byte is copied a few times at most.
  if (deadNameBytes_ > 4096 && deadNameBytes_ * 8 > names_.size()) {
    CompactNames();
  }
  // A folder that empties (a run's folder as its files move out) gives its room back, so
  // that the folders they move to take it over; each item is indexed again a few times at most.
  if (items_.capacity() > 1024 && items_.size() * 4 < items_.capacity()) {
    items_.shrink_to_fit();
    RebuildIndexes();
  }
}

void FolderNames::RebuildIndexes() {
  size_t byHost = 0;
  size_t byAlias = 0;
  for (const Item& item : items_) {
    byHost += HostInLongIndex(item) ? 0 : 1;
    byAlias += item.AliasSize == 0 || AliasInLongIndex(item) ? 0 : 1;
  }
  byHost_.Reserve(byHost);
  byLongName_.Reserve(items_.size());
  byAlias_.Reserve(byAlias);
  for (uint32_t number = 0; number < items_.size(); ++number) {
    IndexNames(number);
    if (items_[number].AliasSize != 0) {
      IndexAlias(number);
    }
  }
}

// ---------------------------------------------------------------- aliases

class FolderNames::AliasBook {
 public:
  explicit AliasBook(FolderNames& folder) : folder_(folder) {}

  bool IsTaken(const std::string& alias) const {
    if (folder_.FindAlias(alias) != None) {
      return true;
    }
    // A vanished name gives its own name back; a numbered alias stays spent for the run so
    // that nobody reaches another file through an alias handed out before.
    auto gone = folder_.goneAliasHolders_.find(alias);
    return gone != folder_.goneAliasHolders_.end() && !gone->second.Own;
  }

  // A name that vanished and came back takes the alias it had, when it still holds it.
  bool TakeRemembered(Item& item, const std::string& hostName) {
    auto remembered = folder_.goneAliasOfHost_.find(hostName);
    if (remembered == folder_.goneAliasOfHost_.end()) {
      return false;
    }
    auto record = folder_.goneAliasHolders_.find(remembered->second);
    if (record == folder_.goneAliasHolders_.end() || record->second.HostName != hostName) {
      return false;
    }
    SetAlias(folder_.names_, item, remembered->second, record->second.Own);
    folder_.goneAliasHolders_.erase(record);
    folder_.goneAliasOfHost_.erase(remembered);
    return true;
  }

  // Keeps the alias of a name that is gone from the folder for the rest of the run.
  void Remember(const Item& item) {
    if (item.AliasSize == 0) {
      return;
    }
    std::string alias(folder_.AliasOf(item));
    std::string hostName(folder_.HostNameOf(item));
    folder_.goneAliasOfHost_[hostName] = alias;
    folder_.goneAliasHolders_[alias] = AliasRecord{std::move(hostName), item.OwnAlias};
  }

  /// Whether the name would take its own alias, one without a tilde, so that no numbered
  /// alias can be the same.
  bool TakesOwnWithoutTilde(uint32_t number) const {
    bool inexact = false;
    std::string upper = UpperAscii(NameForAlias(folder_.items_[number], inexact));
    return !inexact && upper.find('~') == std::string::npos && IsValidShortName(upper) &&
           !IsTaken(upper);
  }

  /// The name's own alias when it has one that is free, or held by a name of the same scan
  /// that comes later in byte order (`ownOfScan`), which then waits for a numbered one: of the
  /// names of a scan with the same own form, the first in byte order takes it.
  void AssignOwn(uint32_t number, std::vector<bool>& ownOfScan) {
    const Item& item = folder_.items_[number];
    if (item.LongSize > LongestAlias) {
      return;
    }
    bool inexact = false;
    std::string upper = UpperAscii(NameForAlias(item, inexact));
    if (inexact || !IsValidShortName(upper)) {
      return;
    }
    uint32_t holder = folder_.FindAlias(upper);
    if (holder != None) {
      if (!ownOfScan[holder] ||
          folder_.HostNameOf(folder_.items_[holder]) < folder_.HostNameOf(item)) {
        return;
      }
      auto aliasHash = [this](uint32_t kept) {
        return HashName(folder_.AliasOf(folder_.items_[kept]), false);
      };
      if (!folder_.AliasInLongIndex(folder_.items_[holder])) {
        folder_.byAlias_.Erase(aliasHash(holder), holder, aliasHash);
      }
      folder_.items_[holder].AliasSize = 0;
      folder_.items_[holder].OwnAlias = false;
      ownOfScan[holder] = false;
    } else if (IsTaken(upper)) {
      return;
    }
    Record(number, upper, true);
    ownOfScan[number] = true;
  }

  void Assign(uint32_t number, bool ownOnly) {
    bool inexact = false;
    std::string name = NameForAlias(folder_.items_[number], inexact);
    std::string upper = UpperAscii(name);
    bool own = !inexact && IsValidShortName(upper) && !IsTaken(upper);
    if (ownOnly && !own) {
      return;
    }
    std::string alias = own ? upper
                            : AssignAlias(
                                  name, true, [this](const std::string& a) { return IsTaken(a); },
                                  &folder_.nextNumber_);
    Record(number, alias, own);
  }

 private:
  std::string NameForAlias(const Item& item, bool& inexact) const {
    if (item.LongSize != 0) {
      return std::string(folder_.LongNameOf(item));
    }
    std::string_view hostName = folder_.HostNameOf(item);
    std::optional<std::string> exact = cp437::FromUtf8(hostName);
    inexact = !exact.has_value();
    return exact ? *exact : cp437::FromUtf8Lossy(hostName, '_');
  }

  void Record(uint32_t number, const std::string& alias, bool own) {
    // Only an own alias whose holder vanished can be taken over.
    auto previous = folder_.goneAliasHolders_.find(alias);
    if (previous != folder_.goneAliasHolders_.end()) {
      folder_.goneAliasOfHost_.erase(previous->second.HostName);
      folder_.goneAliasHolders_.erase(previous);
    }
    SetAlias(folder_.names_, folder_.items_[number], alias, own);
    folder_.IndexAlias(number);
  }

  FolderNames& folder_;
};

bool FolderNames::HasWaiting() const {
  return waitingCount_ != 0 && waitingAt_ < waiting_->Size();
}

// Hands out the numbered aliases that wait, in byte order, up to the host name `through`
// (all of them without it).
void FolderNames::HandOut(const std::optional<std::string>& through) {
  AliasBook book(*this);
  auto less = [this](uint32_t a, uint32_t b) {
    return HostNameOf(items_[a]) < HostNameOf(items_[b]);
  };
  while (HasWaiting()) {
    uint32_t number = waiting_->At(waitingAt_, less);
    if (through && HostNameOf(items_[number]) > *through) {
      return;
    }
    ++waitingAt_;
    if (items_[number].AliasSize == 0) {
      book.Assign(number, false);
      --waitingCount_;
    }
  }
}

void FolderNames::HandOutAll() {
  if (HasWaiting()) {
    HandOut(std::nullopt);
  }
}

// The item with its alias handed out.
const Item& FolderNames::WithAlias(uint32_t number) {
  if (items_[number].AliasSize == 0) {
    HandOut(std::string(HostNameOf(items_[number])));
  }
  return items_[number];
}

// The holder of an alias a caller asks for. Only a numbered alias has a tilde, and only
// those can still wait.
uint32_t FolderNames::FindAskedAlias(std::string_view alias) {
  if (alias.find('~') != std::string_view::npos) {
    HandOutAll();
  }
  return FindAlias(alias);
}

// Before a name leaves the folder: its alias is handed out, to be kept for the run; an own
// alias with a tilde could have kept a waiting name off that number, so they all get theirs.
void FolderNames::HandOutBeforeRemoval(uint32_t number) {
  const Item& item = WithAlias(number);
  if (item.OwnAlias && AliasOf(item).find('~') != std::string_view::npos) {
    HandOutAll();
  }
}

// ---------------------------------------------------------------- the folder's changes

FolderNames::~FolderNames() {
  if (listing_ && listing_.use_count() > 1) {
    HandOutAll();
    DetachListing();
  }
}

void FolderNames::TakeScan(std::vector<ScannedName> scanned) {
  // The names of the scan before hand theirs out first, as they came before.
  HandOutAll();
  DetachListing();
  // Numbered in byte order, the names lie in memory in the order every listing walks them,
  // and the order needs no sort.
  std::sort(scanned.begin(), scanned.end(),
            [](const ScannedName& a, const ScannedName& b) { return a.HostName < b.HostName; });
  size_t nameBytes = 0;
  for (const ScannedName& name : scanned) {
    nameBytes += name.HostName.size();
  }
  PagedBlock<char> names;
  names.reserve(nameBytes + scanned.size());
  PagedBlock<Item> items;
  items.reserve(scanned.size());
  std::vector<bool> stillThere(items_.size());
  for (const ScannedName& name : scanned) {
    Item item = PackItem(names, name.HostName, name.Kind);
    // A name held before keeps its alias.
    uint32_t known = FindHost(name.HostName);
    if (known != None) {
      const Item& before = items_[known];
      SetAlias(names, item, AliasOf(before), before.OwnAlias);
      stillThere[known] = true;
    }
    items.push_back(item);
  }
  AliasBook book(*this);
  for (size_t number = 0; number < stillThere.size(); ++number) {
    if (!stillThere[number]) {
      book.Remember(items_[number]);
    }
  }
  names_ = std::move(names);
  deadNameBytes_ = 0;
  items_ = std::move(items);
  std::vector<uint32_t> fresh;
  for (uint32_t number = 0; number < items_.size(); ++number) {
    Item& item = items_[number];
    if (item.AliasSize == 0 && !book.TakeRemembered(item, std::string(HostNameOf(item)))) {
      fresh.push_back(number);
    }
  }
  RebuildIndexes();
  std::vector<bool> ownOfScan(items_.size());
  for (uint32_t number : fresh) {
    book.AssignOwn(number, ownOfScan);
  }
  std::erase_if(fresh, [this](uint32_t number) { return items_[number].AliasSize != 0; });
  std::vector<uint32_t> all(items_.size());
  std::iota(all.begin(), all.end(), 0);
  order_ = std::make_shared<LazyOrder>();
  order_->Reset(std::move(all), true);
  waiting_ = order_;
  waitingHoldsOthers_ = true;
  waitingAt_ = 0;
  waitingCount_ = fresh.size();
}

void FolderNames::Add(std::string_view hostName, NameKind kind) {
  DetachListing();
  items_.push_back(PackItem(names_, hostName, kind));
  auto number = static_cast<uint32_t>(items_.size() - 1);
  IndexNames(number);
  AliasBook book(*this);
  // A new name comes after every name that waits, unless its alias cannot touch theirs.
  if (HasWaiting() && !book.TakesOwnWithoutTilde(number)) {
    HandOutAll();
  }
  if (book.TakeRemembered(items_[number], std::string(hostName))) {
    IndexAlias(number);
  } else {
    book.Assign(number, false);
  }
}

void FolderNames::Remove(uint32_t number, bool keepOwnAlias) {
  HandOutBeforeRemoval(number);
  // A numbered alias must stay handed out; a name's own form comes back by the rule.
  if (keepOwnAlias || !items_[number].OwnAlias) {
    AliasBook(*this).Remember(items_[number]);
  }
  RemoveItem(number);
}

// ---------------------------------------------------------------- lookups

uint32_t FolderNames::Find(std::string_view dosName, bool longNames) {
  uint32_t exact = None;
  uint32_t caseless = None;
  auto earlier = [this](uint32_t best, uint32_t number) {
    return best == None || HostNameOf(items_[number]) < HostNameOf(items_[best]);
  };
  if (longNames) {
    byLongName_.Probe(HashName(dosName, true), [&](uint32_t number) {
      std::string_view longName = LongNameOf(items_[number]);
      if (longName == dosName) {
        exact = earlier(exact, number) ? number : exact;
      } else if (SameWithoutCase(longName, dosName)) {
        caseless = earlier(caseless, number) ? number : caseless;
      }
      return false;
    });
  }
  if (exact != None) {
    return exact;
  }
  if (dosName.size() <= LongestAlias) {
    uint32_t number = FindAskedAlias(UpperAscii(dosName));
    if (number != None) {
      return number;
    }
  }
  return caseless;
}

std::vector<uint32_t> FolderNames::AllNamed(std::string_view dosName, bool longNames) {
  std::vector<uint32_t> numbers;
  if (longNames) {
    byLongName_.Probe(HashName(dosName, true), [&](uint32_t number) {
      if (SameWithoutCase(LongNameOf(items_[number]), dosName)) {
        numbers.push_back(number);
      }
      return false;
    });
  }
  if (dosName.size() <= LongestAlias) {
    uint32_t number = FindAskedAlias(UpperAscii(dosName));
    if (number != None && std::find(numbers.begin(), numbers.end(), number) == numbers.end()) {
      numbers.push_back(number);
    }
  }
  return numbers;
}

NamesView FolderNames::At(uint32_t number) {
  return ViewIn(names_, WithAlias(number));
}

std::string FolderNames::AliasOfHostName(std::string_view hostName) {
  uint32_t number = FindHost(hostName);
  if (number != None) {
    return std::string(AliasOf(WithAlias(number)));
  }
  auto gone = goneAliasOfHost_.find(std::string(hostName));
  return gone == goneAliasOfHost_.end() ? std::string() : gone->second;
}

std::vector<uint32_t> FolderNames::AllInOrder() const {
  std::vector<uint32_t> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
    return HostNameOf(items_[a]) < HostNameOf(items_[b]);
  });
  return order;
}

// ---------------------------------------------------------------- listings

// Before an item comes or goes: a listing that reads the names takes a copy of the names it
// had, and the order of all items is made again when next needed.
void FolderNames::DetachListing() {
  order_.reset();
  std::shared_ptr<NamesListing> listing = std::move(listing_);
  if (!listing || listing.use_count() == 1) {
    return;
  }
  listing->names_ = names_;
  listing->items_ = items_;
  listing->shared_ = nullptr;
  if (HasWaiting()) {
    listing->live_ = shared_from_this();
  }
}

std::shared_ptr<const NamesListing> FolderNames::Listing() {
  if (!listing_) {
    if (!order_) {
      std::vector<uint32_t> all(items_.size());
      std::iota(all.begin(), all.end(), 0);
      order_ = std::make_shared<LazyOrder>();
      order_->Reset(std::move(all));
    }
    listing_ = std::make_shared<NamesListing>();
    listing_->shared_ = this;
    listing_->order_ = order_;
  }
  return listing_;
}

const PagedBlock<char>& NamesListing::Names() const {
  return shared_ != nullptr ? shared_->names_ : names_;
}

const PagedBlock<Item>& NamesListing::Items() const {
  return shared_ != nullptr ? shared_->items_ : items_;
}

NamesView NamesListing::At(size_t index, bool handOut) const {
  const PagedBlock<char>& names = Names();
  const PagedBlock<Item>& items = Items();
  uint32_t number = order_->At(index, [&](uint32_t a, uint32_t b) {
    return HostNameIn(names, items[a]) < HostNameIn(names, items[b]);
  });
  return shared_ != nullptr && handOut ? shared_->At(number) : ViewIn(names, items[number]);
}

std::string NamesListing::WaitingAlias(std::string_view hostName) const {
  return live_ ? live_->AliasOfHostName(hostName) : std::string();
}

}  // namespace kandrel::platform::drives
