#include "ui/picker_list.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "base/text_helpers.h"
#include "config/settings.h"
#include "files/directory_search.h"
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
// that begins the other comes first. The name is upper-cased as it is compared, so that a
// sort of a big folder makes no key copies.
int CompareKey(const ShortText<80>& name, const ShortText<80>& key) {
  int common = name.Size() < key.Size() ? name.Size() : key.Size();
  for (int k = 0; k < common; ++k) {
    unsigned char upper = UpperCaseChar(name[k]);
    if (upper != key[k]) {
      return upper < key[k] ? -1 : 1;
    }
  }
  return name.Size() - key.Size();
}

/// The picker's own quicksort rather than std::sort: names equal but for case must come out
/// in the order this partitioning leaves them, not in listing order (a stable sort) nor in an
/// order a library is free to change; the picker's tests pin that order.
void SortEntries(int lo, int hi) {
  int i = lo;
  int j = hi;
  const ShortText<80> pivot = UpperCaseText(EntryAt((lo + hi) / 2).Name);
  do {
    while (CompareKey(EntryAt(i).Name, pivot) < 0) {
      ++i;
    }
    while (CompareKey(EntryAt(j).Name, pivot) > 0) {
      --j;
    }
    if (i <= j) {
      std::swap(EntryAt(i), EntryAt(j));
      ++i;
      --j;
    }
  } while (i <= j);
  if (lo < j) {
    SortEntries(lo, j);
  }
  if (i < hi) {
    SortEntries(i, hi);
  }
}

void StoreEntry(std::vector<PickerEntry>& list, const FindState& state) {
  PickerEntry& entry = list.emplace_back();
  entry.Name = state.Name;
  entry.ShortName = state.ShortName();
  entry.Alias = state.NameCut() ? entry.ShortName : ShortText<12>();
  entry.Attributes = static_cast<uint8_t>(state.Attributes());
  entry.Size = static_cast<int64_t>(state.RealSize());
  entry.Marked = false;
}

/// One pass over the directory: files into the list, folders other than "." beside it, each
/// in the order of the search, as two passes would have them; volume labels are left out.
void ReadFolder() {
  PickerList.clear();
  FolderEntries.clear();
  FindState state;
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
