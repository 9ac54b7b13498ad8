#include "ui/picker_list.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <string_view>
#include <utility>

#include "base/text_helpers.h"
#include "config/settings.h"
#include "files/data_file.h"
#include "files/directory_search.h"
#include "files/path_helpers.h"
#include "platform/dos.h"

namespace kandrel {

namespace dos = platform::dos;

std::vector<PickerEntry> PickerList;
int EntryCount = 0;
int FirstDirIndex = 1;
int TopIndex = 1;
int CursorIndex = 1;

namespace {

// The folders of a listing, gathered beside the files in the same pass.
std::vector<PickerEntry> FolderEntries;

}  // namespace

PickerEntry& EntryAt(int position) {
  assert(position >= 1 && position <= EntryCount);
  return PickerList[position - 1];
}

namespace {

// SourceDir, or its 8.3 form where a name of that length would not fit after it.
ShortText<255> FolderFor(size_t nameLength) {
  ShortText<255> shortForm;
  if (SourceDir.Size() + nameLength <= static_cast<size_t>(ShortText<255>::Capacity()) ||
      !ShortPathOf(RemoveBackslash(SourceDir), shortForm)) {
    return SourceDir;
  }
  return AddBackslash(shortForm);
}

// A search for one name in SourceDir (in its 8.3 form where the name would not fit after
// it) that stops at the first entry `wanted` takes; false when none does. A name reaches
// several entries where long names are equal but for case, or one is another's alias.
template <typename Wanted>
bool FindNamed(std::string_view name, Wanted wanted, FindState& found) {
  FindFirstEntry(FolderFor(name.size()) + ShortText<255>(name), AllEntriesMask, found);
  bool hit = false;
  while (LastDirError == 0 && !(hit = wanted(found))) {
    FindNextEntry(found);
  }
  CloseFind(found);
  return hit;
}

// The entry's own name (its 8.3 name where the listed one is cut) gives the rest: the entry of
// that name and kind, and of that 8.3 name where the listing gave one, with the 8.3 name that a
// listing of names alone may have left out.
void ReadStatus(PickerEntry& entry) {
  entry.StatusRead = true;
  auto same = [&entry](const FindState& state) {
    return state.Name == entry.Name &&
           (entry.ShortName.Empty() || state.ShortName() == entry.ShortName) &&
           IsDirectoryEntry(entry) == ((state.Attributes() & dos::AttrDirectory) != 0);
  };
  FindState state;
  const ShortText<80> name = entry.Alias.Empty() ? entry.Name : ShortText<80>(entry.Alias);
  if (FindNamed(name.View(), same, state)) {
    entry.Attributes = static_cast<uint8_t>(state.Attributes());
    entry.Size = IsDirectoryEntry(entry) ? 0 : static_cast<int64_t>(state.RealSize());
    entry.ShortName = state.ShortName();
  }
}

}  // namespace

PickerEntry& EntryWithStatus(int position) {
  PickerEntry& entry = EntryAt(position);
  if (!entry.StatusRead) {
    ReadStatus(entry);
  }
  return entry;
}

bool IsDirectoryEntry(const PickerEntry& entry) {
  return (entry.Attributes & dos::AttrDirectory) != 0;
}

bool IsParentEntry(const PickerEntry& entry) {
  return entry.Name == "..";
}

bool IsDriveRoot(const ShortText<255>& directory) {
  return directory.Size() == 3 && directory[1] == ':';
}

namespace {

// Keys are the upper-cased names; they compare as unsigned code page 437 bytes, and a key
// that begins the other comes first. A sort takes the keys of its range once, side by side,
// and orders positions, so that a big folder costs no key copies and no moves of entries
// while it is sorted.
class SortKeys {
 public:
  SortKeys(int lo, int hi) : lo_(lo) {
    starts_.reserve(hi - lo + 2);
    for (int position = lo; position <= hi; ++position) {
      starts_.push_back(static_cast<uint32_t>(pool_.size()));
      const ShortText<80>& name = EntryAt(position).Name;
      for (int k = 0; k < name.Size(); ++k) {
        pool_.push_back(static_cast<char>(UpperCaseChar(name[k])));
      }
    }
    starts_.push_back(static_cast<uint32_t>(pool_.size()));
  }
  std::string_view Of(int position) const {
    uint32_t start = starts_[position - lo_];
    return std::string_view(pool_).substr(start, starts_[position - lo_ + 1] - start);
  }

 private:
  int lo_;
  std::string pool_;
  std::vector<uint32_t> starts_;
};

/// The picker's own quicksort rather than std::sort: names equal but for case must come out
/// in the order this partitioning leaves them, not in listing order (a stable sort) nor in an
/// order a library is free to change; the picker's tests pin that order. `order` holds the
/// positions whose entries go to positions lo to hi.
void SortOrder(std::vector<int>& order, const SortKeys& keys, int lo, int hi, int base) {
  int i = lo;
  int j = hi;
  const std::string_view pivot = keys.Of(order[(lo + hi) / 2 - base]);
  do {
    while (keys.Of(order[i - base]) < pivot) {
      ++i;
    }
    while (keys.Of(order[j - base]) > pivot) {
      --j;
    }
    if (i <= j) {
      std::swap(order[i - base], order[j - base]);
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) {
    SortOrder(order, keys, lo, j, base);
  }
  if (i < hi) {
    SortOrder(order, keys, i, hi, base);
  }
}

/// Moves each entry to its place in the order, one cycle of places at a time.
void ApplyOrder(std::vector<int>& order, int base) {
  for (int at = base; at < base + static_cast<int>(order.size()); ++at) {
    if (order[at - base] == at) {
      continue;
    }
    const PickerEntry held = EntryAt(at);
    int place = at;
    while (order[place - base] != at) {
      int from = order[place - base];
      EntryAt(place) = EntryAt(from);
      order[place - base] = place;
      place = from;
    }
    EntryAt(place) = held;
    order[place - base] = place;
  }
}

void SortEntries(int lo, int hi) {
  SortKeys keys(lo, hi);
  std::vector<int> order(hi - lo + 1);
  for (int position = lo; position <= hi; ++position) {
    order[position - lo] = position;
  }
  SortOrder(order, keys, lo, hi, lo);
  ApplyOrder(order, lo);
}

// The 8.3 name of an entry whose long name is cut for the list, which the listing of names
// alone may not have given yet: a search for the whole long name gives it.
ShortText<12> ShortNameOfCutEntry(const FindState& listed) {
  if (!listed.ShortName().Empty()) {
    return listed.ShortName();
  }
  // A path cut short finds no entry of the whole name.
  std::string_view wholeName = listed.WholeLongName();
  FindState state;
  auto same = [wholeName](const FindState& found) { return found.WholeLongName() == wholeName; };
  return FindNamed(wholeName, same, state) ? state.ShortName() : ShortText<12>();
}

void StoreEntry(std::vector<PickerEntry>& list, const FindState& state) {
  PickerEntry& entry = list.emplace_back();
  entry.Name = state.Name;
  entry.ShortName = state.NameCut() ? ShortNameOfCutEntry(state) : state.ShortName();
  entry.Alias = state.NameCut() ? entry.ShortName : ShortText<12>();
  entry.Attributes = static_cast<uint8_t>(state.Attributes());
  entry.Size = static_cast<int64_t>(state.RealSize());
  entry.Marked = false;
  // A classic search gives the rest with the names.
  entry.StatusRead = !state.LongSearch;
}

/// One pass over the directory: files into the list, folders other than "." beside it, each
/// in the order of the search, as two passes would have them; volume labels are left out.
void ReadFolder() {
  PickerList.clear();
  FolderEntries.clear();
  FindState state;
  state.NamesOnly = true;
  FindFirstEntry(SourceDir + SearchPattern, AllEntriesMask, state);
  while (LastDirError == 0) {
    uint32_t attributes = state.Attributes();
    if ((attributes & dos::AttrDirectory) != 0) {
      if (!(state.Name == ".")) {
        StoreEntry(FolderEntries, state);
      }
    } else if ((attributes & dos::AttrVolume) == 0) {
      StoreEntry(PickerList, state);
    }
    FindNextEntry(state);
  }
  CloseFind(state);
}

// A folder whose listing cannot be read still offers its way up, so the user is never left
// with an empty list below a root.
void AddMissingParent() {
  if (IsDriveRoot(SourceDir)) {
    return;
  }
  for (int position = FirstDirIndex; position <= EntryCount; ++position) {
    if (IsParentEntry(EntryAt(position))) {
      return;
    }
  }
  PickerEntry& parent = PickerList.emplace_back();
  ++EntryCount;
  parent.Name = "..";
  parent.Attributes = dos::AttrDirectory;
  parent.StatusRead = true;
  // ".." sorts before every name but those of '!' to '-', so it joins the folders in order.
  if (EntryCount > FirstDirIndex) {
    SortEntries(FirstDirIndex, EntryCount);
  }
}

}  // namespace

void LoadPickerList() {
  ReadFolder();
  EntryCount = static_cast<int>(PickerList.size());
  if (EntryCount > 1) {
    SortEntries(1, EntryCount);
  }
  FirstDirIndex = EntryCount + 1;
  PickerList.insert(PickerList.end(), FolderEntries.begin(), FolderEntries.end());
  EntryCount = static_cast<int>(PickerList.size());
  if (EntryCount > FirstDirIndex) {
    SortEntries(FirstDirIndex, EntryCount);
  }
  AddMissingParent();
}

int PositionOf(const PickerEntry& wanted) {
  for (int position = 1; position <= EntryCount; ++position) {
    const PickerEntry& entry = EntryAt(position);
    if (entry.Name == wanted.Name && IsDirectoryEntry(entry) == IsDirectoryEntry(wanted)) {
      return position;
    }
  }
  return 0;
}

void ScrollToCursor() {
  if (CursorIndex < TopIndex) {
    TopIndex = CursorIndex;
  } else if (CursorIndex >= TopIndex + VisibleRows) {
    TopIndex = CursorIndex - (VisibleRows - 1);
  }
}

void ReleasePickerList() {
  PickerList = {};
  FolderEntries = {};
}

void ResetPickerList() {
  ReleasePickerList();
  EntryCount = 0;
  FirstDirIndex = 1;
  TopIndex = 1;
  CursorIndex = 1;
}

}  // namespace kandrel
