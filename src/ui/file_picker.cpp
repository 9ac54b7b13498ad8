#include "ui/file_picker.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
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
#include "ui/picker_follow.h"
#include "ui/picker_list.h"

namespace kandrel {

namespace dos = platform::dos;

namespace {

constexpr uint8_t BoxWidth = platform::pc::ScreenColumns;
constexpr uint8_t BoxHeight = platform::pc::ScreenRows;
constexpr uint8_t HintRow = 23;
constexpr int RowWidth = 78;
constexpr int PageStep = 20;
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
    const PickerEntry& entry = EntryWithStatus(position);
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
    bytes += EntryAt(position).Marked ? EntryWithStatus(position).Size : 0;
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
    if (EntryAt(position).Marked && !EntryCanBeTaken(EntryWithStatus(position))) {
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
    if (EntryAt(position).Marked && !EntryStillThere(EntryWithStatus(position))) {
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
      if (EntryCount == 0 || !EntryCanBeTaken(EntryWithStatus(CursorIndex))) {
        continue;
      }
      if (EntryStillThere(EntryWithStatus(CursorIndex))) {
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
    if (EntryAt(position).Marked) {
      const PickerEntry& entry = EntryWithStatus(position);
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
      EnterDirectory(EntryWithStatus(CursorIndex));
      key = NoKey;
    }
    PopWindow();
  } while (key != KeyEnter && key != KeyEscape);
  if (key != KeyEnter) {
    SourceDir.Clear();
  } else if (ChosenFiles.empty()) {
    TakeChosenFile(EntryWithStatus(CursorIndex));
  }
  ReleasePickerList();
}

void ResetPickerState() {
  ResetPickerList();
  ResetFolderFollow();
}

}  // namespace kandrel
