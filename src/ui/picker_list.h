// The picker's list: every entry of the folder shown, the files first and then the folders,
// each sorted by name, with the cursor and the first row on screen; read from the folder
// through the directory search. Positions count from 1.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/short_text.h"
#include "ui/file_picker.h"

namespace kandrel {

// The rows of the list on the picker's page.
constexpr uint8_t FirstListRow = 2;
constexpr uint8_t LastListRow = 22;
constexpr int VisibleRows = LastListRow - FirstListRow + 1;
// Every kind of entry a search may return, and the pattern after a folder's backslash.
constexpr uint16_t AllEntriesMask = 0x3F;
constexpr std::string_view SearchPattern = "*.*";

/// The entries, files (positions 1 to FirstDirIndex - 1) before folders.
extern std::vector<PickerEntry> PickerList;
extern int EntryCount;
extern int FirstDirIndex;
extern int TopIndex;     // the entry on the first row of the page
extern int CursorIndex;  // the entry under the cursor

/// Only positions 1 to EntryCount hold entries; an empty list has none to read.
PickerEntry& EntryAt(int position);
/// The entry with its size and read-only bit, asked of the folder now where the listing
/// left them out; an entry gone since keeps size 0.
PickerEntry& EntryWithStatus(int position);
bool IsDirectoryEntry(const PickerEntry& entry);
bool IsParentEntry(const PickerEntry& entry);
bool IsDriveRoot(const ShortText<255>& directory);
/// Reads SourceDir into the list, names and kinds alone: files, then folders, each sorted;
/// ".." where a folder below a root lacks it.
void LoadPickerList();
/// The position of the entry of that name and kind; 0 when it is not listed.
int PositionOf(const PickerEntry& wanted);
/// Moves the page so that the cursor stands on it.
void ScrollToCursor();
/// The entries' memory given back once the picker has left.
void ReleasePickerList();
/// The list emptied and its memory given back, the cursor at the top.
void ResetPickerList();

}  // namespace kandrel
