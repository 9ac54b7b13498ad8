#include "ui/file_picker.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_helpers.h"
#include "config/settings.h"
#include "files/data_file.h"
#include "files/directory_search.h"
#include "files/path_helpers.h"
#include "message/chosen_file.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "screen/dialog_colors.h"
#include "screen/key_help.h"
#include "screen/window_stack.h"

namespace kandrel {

namespace dos = platform::dos;

namespace {

constexpr uint8_t BoxWidth = platform::pc::ScreenColumns;
constexpr uint8_t BoxHeight = platform::pc::ScreenRows;
constexpr uint8_t FirstListRow = 2;
constexpr uint8_t LastListRow = 22;
constexpr uint8_t HintRow = 23;
constexpr int RowWidth = 78;
constexpr int PageStep = 20;
constexpr int VisibleRows = LastListRow - FirstListRow + 1;
constexpr uint16_t AllEntriesMask = 0x3F;
constexpr std::string_view SearchPattern = "*.*";
constexpr uint16_t NoKey = 0;

constexpr unsigned char UpMark = 0x1E;
constexpr unsigned char DownMark = 0x1F;

constexpr std::string_view TitleStart = " Verzeichnis ";
constexpr std::string_view Heading =
    " Gr\x94\xE1"
    "e         Attr Name";
constexpr std::string_view Hint = "ALT+[Laufwerksbuchstabe] zum Wechseln des Laufwerks";

// Every key of the picker, for its help box; those with a hint also stand at the right end
// of the hint row.
constexpr KeyHelp PickerKeys[] = {
    {"\x18 \x19", "eine Zeile hoch oder runter", ""},
    {"Bild\x18 Bild\x19", "20 Zeilen hoch oder runter", ""},
    {"Pos1, Ende", "zum ersten oder letzten Eintrag", ""},
    {"Buchstabe, Ziffer", "zur ersten Datei mit diesem Anfang", ""},
    {"Enter",
     "Datei w\x84hlen oder Ordner \x94"
     "ffnen, [..] f\x81hrt hinauf",
     "Enter=OK"},
    {"Alt+Buchstabe", "zum Laufwerk dieses Buchstabens", ""},
    {"Einfg", "Datei markieren oder nicht, eine Zeile weiter", ""},
    {"Leertaste", "Datei markieren oder nicht; Enter sendet alle", ""},
    {"Esc", "beenden, ohne zu senden (erst die Marken weg)", "Esc=Aus"},
    {"F1", "diese Hilfe", "F1=Hilfe"},
};
constexpr std::string_view PickerKeysTitle = "Tasten der Dateiauswahl";

constexpr uint8_t CaseUpper = 1;
constexpr uint8_t CaseLower = 2;

// The list lives from the start of PickFile to its end and holds every entry of the folder;
// positions count from 1.
std::vector<PickerEntry> PickerList;
// The folders of a listing, gathered beside the files in the same pass.
std::vector<PickerEntry> FolderEntries;
int EntryCount = 0;
int FirstDirIndex = 1;
int TopIndex = 1;
int CursorIndex = 1;

// Only positions 1 to EntryCount hold entries; an empty list has none to read.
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

bool IsDriveRoot(const ShortText<255>& directory) {
  return directory.Size() == 3 && directory[1] == ':';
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

ShortText<255> AttributeLetters(uint8_t attributes) {
  ShortText<255> letters;
  letters += (attributes & dos::AttrReadOnly) != 0 ? 'R' : '.';
  letters += (attributes & dos::AttrHidden) != 0 ? 'H' : '.';
  letters += (attributes & dos::AttrSystem) != 0 ? 'S' : '.';
  letters += (attributes & dos::AttrArchive) != 0 ? 'A' : '.';
  return letters;
}

void DrawPickerRows() {
  int position = TopIndex;
  for (int row = FirstListRow; row <= LastListRow; ++row, ++position) {
    if (position > EntryCount) {
      // Rows below the last entry show the box's fill, also after the list has shrunk.
      WriteAt(1, static_cast<uint8_t>(row), ColFrame, Blanks(RowWidth));
      continue;
    }
    unsigned char mark = ' ';
    if (row == FirstListRow && TopIndex > 1) {
      mark = UpMark;
    } else if (row == LastListRow && position < EntryCount) {
      mark = DownMark;
    }
    const PickerEntry& entry = EntryAt(position);
    uint8_t attribute = ColText;
    if (position == CursorIndex) {
      attribute = ColInput;
    } else if (entry.Marked) {
      attribute = ColHotkey;
    }
    WriteAt(1, static_cast<uint8_t>(row), attribute, PickerRow(entry, mark));
  }
}

void MoveCursor(uint16_t key) {
  switch (key) {
    case KeyUp:
      if (CursorIndex > 1) {
        --CursorIndex;
      }
      break;
    case KeyDown:
      if (CursorIndex < EntryCount) {
        ++CursorIndex;
      }
      break;
    case KeyPageUp:
      CursorIndex = CursorIndex > PageStep ? CursorIndex - PageStep : 1;
      break;
    case KeyPageDown:
      CursorIndex = CursorIndex + PageStep < EntryCount ? CursorIndex + PageStep : EntryCount;
      break;
    case KeyHome:
      CursorIndex = 1;
      break;
    case KeyEnd:
      CursorIndex = EntryCount;
      break;
    default:
      break;
  }
}

unsigned char UpperFirstChar(const PickerEntry& entry) {
  return entry.Name.Empty() ? 0 : UpperCaseText(entry.Name)[0];
}

// Lands on the first file whose name begins with the character or a later one, and never
// goes on into the directories.
void JumpByChar(unsigned char upperChar) {
  bool digit = upperChar >= '0' && upperChar <= '9';
  bool letter = upperChar >= 'A' && upperChar <= 'Z';
  if (!digit && !letter) {
    return;
  }
  CursorIndex = 1;
  while (CursorIndex < EntryCount && !IsDirectoryEntry(EntryAt(CursorIndex + 1)) &&
         UpperFirstChar(EntryAt(CursorIndex)) < upperChar) {
    ++CursorIndex;
  }
}

void ScrollToCursor() {
  if (CursorIndex < TopIndex) {
    TopIndex = CursorIndex;
  } else if (CursorIndex >= TopIndex + VisibleRows) {
    TopIndex = CursorIndex - (VisibleRows - 1);
  }
}

// The name by which a path reaches the entry: a cut long name would name some other entry
// or none, so such an entry is reached by its 8.3 name.
ShortText<80> PathName(const PickerEntry& entry) {
  return entry.Alias.Empty() ? entry.Name : ShortText<80>(entry.Alias);
}

// A path cut to 255 characters could name some other file or directory, so an entry whose
// path does not fit cannot be chosen or entered. A directory also needs room for the search
// pattern after its backslash: a cut pattern lists only some of its entries, or none.
bool PathFits(const ShortText<255>& directory, const PickerEntry& entry,
              const ShortText<80>& name) {
  if (IsParentEntry(entry)) {
    return true;
  }
  int trailing = IsDirectoryEntry(entry) ? 1 + static_cast<int>(SearchPattern.size()) : 0;
  return directory.Size() + name.Size() + trailing <= ShortText<255>::Capacity();
}

// An entry whose path does not fit may still be reached by its 8.3 path: the current
// directory in its short form and the entry's alias. SourceDir becomes that short form.
bool TakeShortPath(PickerEntry& entry) {
  ShortText<255> shortDirectory;
  if (!ShortPathOf(RemoveBackslash(SourceDir), shortDirectory)) {
    return false;
  }
  shortDirectory = AddBackslash(shortDirectory);
  ShortText<80> name = entry.ShortName.Empty() ? PathName(entry) : ShortText<80>(entry.ShortName);
  if (!PathFits(shortDirectory, entry, name) || name.Size() > ShortText<12>::Capacity()) {
    return false;
  }
  SourceDir = shortDirectory;
  entry.Alias = name;
  return true;
}

constexpr std::string_view PathTooLong = "Pfad zu lang";

// Shown until a key, when not even the 8.3 path of the entry fits.
void ShowPathTooLong() {
  OpenBox(static_cast<uint8_t>(PathTooLong.size() + 4), 5, ColFrame, FrameSingle);
  WriteAt(2, 2, ColText, PathTooLong);
  WaitKey();
  PopWindow();
}

bool EntryCanBeTaken(PickerEntry& entry) {
  if (PathFits(SourceDir, entry, PathName(entry)) || TakeShortPath(entry)) {
    return true;
  }
  ShowPathTooLong();
  return false;
}

int MarkedCount() {
  int count = 0;
  for (int position = 1; position <= EntryCount; ++position) {
    count += EntryAt(position).Marked ? 1 : 0;
  }
  return count;
}

int64_t MarkedBytes() {
  int64_t bytes = 0;
  for (int position = 1; position <= EntryCount; ++position) {
    bytes += EntryAt(position).Marked ? EntryAt(position).Size : 0;
  }
  return bytes;
}

void ClearMarks() {
  for (int position = 1; position <= EntryCount; ++position) {
    EntryAt(position).Marked = false;
  }
}

/// Insert marks or unmarks the file under the cursor and moves on, Space stays; folders take
/// no mark.
void MarkByKey(const KeyEvent& event) {
  const bool insert = event.Key == KeyInsert;
  if (!insert && event.Char != ' ') {
    return;
  }
  PickerEntry& entry = EntryAt(CursorIndex);
  if (!IsDirectoryEntry(entry)) {
    entry.Marked = !entry.Marked;
  }
  if (insert && CursorIndex < EntryCount) {
    ++CursorIndex;
  }
}

/// Every marked file must be reachable by its path, as the one file under the cursor is.
bool MarkedFilesCanBeTaken() {
  for (int position = 1; position <= EntryCount; ++position) {
    if (EntryAt(position).Marked && !EntryCanBeTaken(EntryAt(position))) {
      return false;
    }
  }
  return true;
}

/// The drive hint, or while files are marked their count and size, up to the key hints.
void DrawHintRow() {
  const int hintWidth = RowWidth - 1 - KeyHintText(PickerKeys).Size() - 1;
  const int marked = MarkedCount();
  ShortText<80> text = marked > 0 ? MarkedFilesText(marked, MarkedBytes()) : ShortText<80>(Hint);
  text.Truncate(hintWidth);
  WriteAt(2, HintRow, ColHotkey, text + Blanks(static_cast<uint8_t>(hintWidth - text.Size())));
}

// ---- Following the folder while the picker waits.

// Hundredths of a second between looks at the folder's own time stamp, and the least
// between two full listings where there is no stamp to look at (a drive's root, a drive
// without long names, whose stamps count in two seconds); a big folder is listed at most
// every ten times its listing took.
constexpr int32_t StampLookHundredths = 25;
constexpr int32_t ListingLookHundredths = 50;
constexpr int32_t ListingCostFactor = 10;
constexpr int32_t HundredthsPerDay = 24 * 60 * 60 * 100;

struct FolderFollow {
  int32_t LastLook = 0;     // DOS time of day in hundredths
  int32_t ListingCost = 0;  // hundredths the last listing took
  uint64_t Stamp = 0;       // the folder's write time as its parent lists it; 0: none
};
FolderFollow Follow;

int32_t NowHundredths() {
  dos::TimeReply now = dos::GetTime();
  return ((now.Hours * 60 + now.Minutes) * 60 + now.Seconds) * 100 + now.Hundredths;
}

int32_t HundredthsSince(int32_t then) {
  int32_t elapsed = NowHundredths() - then;
  return elapsed < 0 ? elapsed + HundredthsPerDay : elapsed;
}

// A folder's write time changes with every entry made, removed or renamed in it; its parent
// lists it. 0 where the time cannot tell (a root has no parent, a classic search counts in
// two seconds).
uint64_t FolderStamp() {
  if (IsDriveRoot(SourceDir)) {
    return 0;
  }
  FindState state;
  FindFirstEntry(RemoveBackslash(SourceDir), AllEntriesMask, state);
  uint64_t stamp = LastDirError == 0 && state.LongSearch ? state.WriteTime() : 0;
  CloseFind(state);
  return stamp;
}

void LoadAndNoteCost() {
  int32_t start = NowHundredths();
  LoadPickerList();
  Follow.ListingCost = HundredthsSince(start);
}

void StartFollowing() {
  Follow.Stamp = FolderStamp();
  Follow.LastLook = NowHundredths();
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

// Lists the folder again; the cursor stays on its entry where that is still listed, else
// on the same position. The page stays where it was as far as the list still fills it.
void ReloadKeepingCursor() {
  PickerEntry current = EntryCount > 0 ? EntryAt(CursorIndex) : PickerEntry{};
  std::set<std::string> marked;
  for (int position = 1; position <= EntryCount; ++position) {
    if (EntryAt(position).Marked) {
      marked.insert(EntryAt(position).Name.ToString());
    }
  }
  LoadAndNoteCost();
  // The marks stay with their files; a file gone takes its mark with it.
  for (int position = 1; position < FirstDirIndex; ++position) {
    PickerEntry& entry = EntryAt(position);
    entry.Marked = marked.contains(entry.Name.ToString());
  }
  int found = current.Name.Empty() ? 0 : PositionOf(current);
  CursorIndex = found > 0 ? found : std::clamp(CursorIndex, 1, std::max(EntryCount, 1));
  // A file gone from under the cursor leaves it among the files, not on a folder that
  // Enter would open.
  if (found == 0 && !current.Name.Empty() && !IsDirectoryEntry(current) &&
      CursorIndex >= FirstDirIndex && FirstDirIndex > 1) {
    CursorIndex = FirstDirIndex - 1;
  }
  TopIndex = std::clamp(TopIndex, 1, std::max(1, EntryCount - VisibleRows + 1));
  ScrollToCursor();
}

/// Looks at the folder when a look is due; true when it was listed again.
bool FollowFolder() {
  bool stamped = Follow.Stamp != 0;
  int32_t wait = stamped ? StampLookHundredths
                         : std::max(ListingLookHundredths, ListingCostFactor * Follow.ListingCost);
  if (HundredthsSince(Follow.LastLook) < wait) {
    return false;
  }
  uint64_t stamp = FolderStamp();
  bool changed = !stamped || stamp != Follow.Stamp;
  Follow.Stamp = stamp;
  Follow.LastLook = NowHundredths();
  if (changed) {
    ReloadKeepingCursor();
  }
  return changed;
}

void DrawPickerPage() {
  PlaceCursor(1, static_cast<uint8_t>(CursorIndex - TopIndex + FirstListRow));
  DrawPickerRows();
  DrawHintRow();
}

// ---- The mouse.

constexpr int WheelRows = 3;

// The wheel moves the page; the cursor stays on the page.
void TurnPage(int steps) {
  int lastTop = std::max(1, EntryCount - VisibleRows + 1);
  TopIndex = std::clamp(TopIndex + steps * WheelRows, 1, lastTop);
  CursorIndex = std::clamp(CursorIndex, TopIndex, TopIndex + VisibleRows - 1);
  CursorIndex = std::min(CursorIndex, std::max(EntryCount, 1));
}

/// A click on a list row puts the cursor there; true for a double click on an entry, which
/// then counts as Enter.
bool TakePickerMouse(const MouseAction& action) {
  if (action.Kind == MouseAction::Turn) {
    TurnPage(action.Wheel);
    return false;
  }
  int position = TopIndex + action.Row - FirstListRow;
  bool onRow = action.Row >= FirstListRow && action.Row <= LastListRow && action.Column >= 1 &&
               action.Column <= RowWidth;
  if (!onRow || position > EntryCount) {
    return false;
  }
  CursorIndex = position;
  return action.Kind == MouseAction::DoubleClick;
}

/// Waits for a key, keeping the list in step with the folder meanwhile and taking what the
/// mouse does: a double click on an entry comes back as Enter.
KeyEvent WaitPickerKey() {
  while (!platform::pc::KeyWaiting()) {
    MouseAction action = TakeMouseAction();
    if (action.Kind != MouseAction::None) {
      if (TakePickerMouse(action)) {
        KeyEvent enter;
        enter.Key = KeyEnter;
        enter.Char = 0x0D;
        return enter;
      }
      DrawPickerPage();
      continue;
    }
    if (FollowFolder()) {
      DrawPickerPage();
    }
    platform::pc::IdleCall();
  }
  return WaitKey();
}

// A file removed since it was listed is not taken: the list is read again instead.
bool EntryStillThere(const PickerEntry& entry) {
  if (IsDirectoryEntry(entry)) {
    return true;
  }
  ShortText<255> path = SourceDir + PathName(entry);
  char buffer[256];
  path.CopyZeroTerminated(buffer);
  uint16_t error = dos::LfnGetAttributes(buffer).Error;
  if (error == dos::ErrNoLongNames) {
    error = dos::GetAttributes(buffer).Error;
  }
  return error == 0;
}

bool MarkedFilesStillThere() {
  for (int position = 1; position <= EntryCount; ++position) {
    if (EntryAt(position).Marked && !EntryStillThere(EntryAt(position))) {
      return false;
    }
  }
  return true;
}

// In an empty list only Escape and a change of drive lead out. With files marked, Escape
// first takes the marks away and Enter sends the marked files wherever the cursor stands.
uint16_t RunKeyLoop() {
  StartFollowing();
  for (;;) {
    DrawPickerPage();
    KeyEvent event = WaitPickerKey();
    if (event.Key == KeyF1) {
      ShowKeyHelp(PickerKeysTitle, PickerKeys);
      continue;
    }
    if (EntryCount > 0) {
      MoveCursor(event.Key);
      JumpByChar(event.UpperChar);
      MarkByKey(event);
      ScrollToCursor();
    }
    if (event.Key == KeyEscape) {
      if (MarkedCount() > 0) {
        ClearMarks();
        continue;
      }
      return event.Key;
    }
    if (event.Key == KeyEnter) {
      if (MarkedCount() > 0) {
        if (!MarkedFilesCanBeTaken()) {
          continue;
        }
        if (MarkedFilesStillThere()) {
          return event.Key;
        }
        ReloadKeepingCursor();
        StartFollowing();
        continue;
      }
      if (EntryCount == 0 || !EntryCanBeTaken(EntryAt(CursorIndex))) {
        continue;
      }
      if (EntryStillThere(EntryAt(CursorIndex))) {
        return event.Key;
      }
      ReloadKeepingCursor();
      StartFollowing();
      continue;
    }
    if (DriveFromAltKey(event.Key)) {
      return event.Key;
    }
  }
}

void ShowDirectoryBox() {
  OpenBox(BoxWidth, BoxHeight, ColFrame, FrameSingle);
  // Cut before the top right corner of the frame.
  constexpr int titleColumn = 5;
  ShortText<BoxWidth - 1 - titleColumn> title(ShortText<255>(TitleStart) + SourceDir + " ");
  WriteAt(titleColumn, 0, ColFrame, title);
  ShortText<255> heading(Heading);
  heading += Blanks(static_cast<uint8_t>(RowWidth - heading.Size()));
  WriteAt(1, 1, ColHotkey, heading);
  WriteAt(2, HintRow, ColHotkey, Hint);
  // The key hints end before the right frame line, after the drive hint.
  ShortText<80> keys = KeyHintText(PickerKeys);
  WriteAt(static_cast<uint8_t>(RowWidth + 1 - keys.Size()), HintRow, ColHotkey, keys);
}

void EnterDirectory(const PickerEntry& entry) {
  if (IsParentEntry(entry)) {
    SourceDir = DirPart(RemoveBackslash(SourceDir));
  } else {
    SourceDir = AddBackslash(SourceDir + PathName(entry));
  }
}

ShortText<255> CasedName(const ShortText<80>& name) {
  if (FileNameCase == CaseUpper) {
    return UpperCaseText(name);
  }
  ShortText<255> cased(name);
  if (FileNameCase == CaseLower) {
    for (int k = 0; k < cased.Size(); ++k) {
      if (cased[k] >= 'A' && cased[k] <= 'Z') {
        cased[k] = static_cast<unsigned char>(cased[k] + 0x20);
      }
    }
  }
  return cased;
}

void TakeChosenFile(const PickerEntry& entry) {
  ChosenFiles.clear();
  SourceDir += PathName(entry);
  SourceFileRealSize = entry.Size;
  constexpr int64_t largest = std::numeric_limits<int32_t>::max();
  SourceFileSize = static_cast<int32_t>(entry.Size > largest ? largest : entry.Size);
  SourceFileName = CasedName(entry.Name);
}

/// The marked files in list order; the first of them is the chosen file for the stages that
/// read one.
void TakeMarkedFiles() {
  ChosenFiles.clear();
  for (int position = 1; position <= EntryCount; ++position) {
    const PickerEntry& entry = EntryAt(position);
    if (entry.Marked) {
      ChosenFiles.push_back({SourceDir + PathName(entry), CasedName(entry.Name), entry.Size});
    }
  }
  SelectChosenFile(ChosenFiles.front());
}

/// A size with one decimal in the largest unit of 1000 that keeps it below 1000.
ShortText<80> ShortSizeText(int64_t bytes) {
  constexpr std::string_view units[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1000) {
    return GroupedNumber(bytes) + ShortText<80>(bytes == 1 ? " Byte" : " Bytes");
  }
  int64_t unit = 1000;
  size_t k = 0;
  while (k + 1 < std::size(units) && (bytes * 10 + unit / 2) / unit >= 10000) {
    unit *= 1000;
    ++k;
  }
  const int64_t tenths = (bytes * 10 + unit / 2) / unit;
  ShortText<80> text(GroupedNumber(tenths / 10));
  text += ',';
  text += static_cast<char>('0' + tenths % 10);
  text += ' ';
  text.Append(units[k]);
  return text;
}

/// Puts a character before the 1-based position of a text.
ShortText<255> InsertAt(const ShortText<255>& text, int position, char character) {
  ShortText<255> result(text.Sub(0, position - 1));
  result += character;
  result += text.Sub(position - 1, text.Size());
  return result;
}

}  // namespace

ShortText<80> MarkedFilesText(int count, int64_t bytes) {
  ShortText<80> text(NumberToText(count, 1));
  text.Append(count == 1 ? " Datei markiert, " : " Dateien markiert, ");
  return text + ShortSizeText(bytes);
}

ShortText<13> FormatSize(int64_t size) {
  char digits[24];
  std::to_chars_result converted = std::to_chars(digits, digits + sizeof digits, size);
  std::string plain(digits, converted.ptr);
  int length = static_cast<int>(plain.size());
  constexpr int FieldWidth = 13;
  if (length <= 10) {
    ShortText<255> field = Blanks(static_cast<uint8_t>(10 - length)) + plain;
    field = InsertAt(field, 2, length > 9 ? '.' : ' ');
    field = InsertAt(field, 6, length > 6 ? '.' : ' ');
    field = InsertAt(field, 10, length > 3 ? '.' : ' ');
    return field;
  }
  if (length <= FieldWidth) {
    return Blanks(static_cast<uint8_t>(FieldWidth - length)) + plain;
  }
  constexpr int64_t gigabyte = 1000000000;
  converted = std::to_chars(digits, digits + sizeof digits, size / gigabyte);
  ShortText<255> inGigabytes(std::string(digits, converted.ptr));
  inGigabytes += " GB";
  if (inGigabytes.Size() < FieldWidth) {
    return Blanks(static_cast<uint8_t>(FieldWidth - inGigabytes.Size())) + inGigabytes;
  }
  return inGigabytes;
}

ShortText<78> PickerRow(const PickerEntry& entry, unsigned char mark) {
  ShortText<255> row;
  row.Append(mark);
  // A name longer than its room in the row is cut before its extension, which stays shown.
  auto name = [&row](const PickerEntry& listed) {
    return CutKeepingExtension(listed.Name.View(), RowWidth - row.Size());
  };
  if (IsDirectoryEntry(entry)) {
    row += Blanks(14);
    row += "[";
    row += name(entry);
    row += "]";
  } else {
    row += FormatSize(entry.Size);
    row.Append(static_cast<unsigned char>(entry.Marked ? MarkedSign : ' '));
    row += AttributeLetters(entry.Attributes);
    row += " ";
    row += name(entry);
  }
  if (row.Size() < RowWidth) {
    row += Blanks(static_cast<uint8_t>(RowWidth - row.Size()));
  }
  // The result keeps 78 characters: a long name would otherwise run over the right frame.
  return row;
}

void ResolveDrive(char& letter) {
  uint8_t driveNumber = static_cast<uint8_t>(letter - 'A' + 1);
  // Only "invalid drive" means there is none; a network drive answers 4408h with error 01h.
  if (dos::IoctlIsRemovable(driveNumber).Error == dos::ErrInvalidDrive) {
    letter = 0;
    return;
  }
  dos::IoctlReply map = dos::IoctlLogicalDrive(driveNumber);
  uint8_t lastUsedNumber = static_cast<uint8_t>(map.Value & 0xFF);
  if (map.Error == 0 && lastUsedNumber > 0) {
    letter = static_cast<char>('A' + lastUsedNumber - 1);
  }
}

bool DriveFromAltKey(uint16_t key) {
  for (int k = 0; k < 26; ++k) {
    if (AltLetterKeys[k] != key) {
      continue;
    }
    char letter = static_cast<char>('A' + k);
    ResolveDrive(letter);
    if (letter == 0) {
      return false;
    }
    SourceDir.Clear();
    SourceDir += letter;
    SourceDir += ":\\";
    return true;
  }
  return false;
}

void PickFile() {
  PickerList.clear();
  ChosenFiles.clear();
  uint16_t key = NoKey;
  do {
    ShowDirectoryBox();
    LoadAndNoteCost();
    TopIndex = 1;
    CursorIndex = 1;
    key = RunKeyLoop();
    if (key == KeyEnter && MarkedCount() > 0) {
      TakeMarkedFiles();
      PopWindow();
      break;
    }
    if (key == KeyEnter && IsDirectoryEntry(EntryAt(CursorIndex))) {
      EnterDirectory(EntryAt(CursorIndex));
      key = NoKey;
    }
    PopWindow();
  } while (key != KeyEnter && key != KeyEscape);
  if (key != KeyEnter) {
    SourceDir.Clear();
  } else if (ChosenFiles.empty()) {
    TakeChosenFile(EntryAt(CursorIndex));
  }
  PickerList = {};
  FolderEntries = {};
}

void ResetPickerState() {
  PickerList = {};
  FolderEntries = {};
  EntryCount = 0;
  FirstDirIndex = 1;
  TopIndex = 1;
  CursorIndex = 1;
}

}  // namespace kandrel
