#include "config/settings.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "base/text_helpers.h"
#include "files/data_file.h"
#include "files/directory_search.h"
#include "files/path_helpers.h"
#include "files/text_file.h"
#include "files/text_lines.h"
#include "platform/cp437.h"
#include "platform/pc.h"

namespace kandrel {

int32_t MaxSize = 0;
ShortText<255> SourceDir;
ShortText<255> AutoexecDir;
bool AutoexecDirSet = false;
ShortText<255> UuLine;
uint8_t DefaultCode = 2;
uint8_t FileNameCase = 0;
MimeEntry* MimeMap = nullptr;

namespace {

/// The MAXSIZE value as written, for the note of a bad one; empty when no line gave it.
ShortText<255> MaxSizeValue;

ShortText<255> ProgramDirectory() {
  return DirPart(ShortText<255>(platform::pc::Pc().ProgramPath));
}

/// A longer word that begins with the key counts as the key.
bool StartsWithKey(const ShortText<255>& upper, std::string_view key) {
  return upper.Sub(0, static_cast<int>(key.size())) == key;
}

/// The text from a 0-based column to the end of the line.
ShortText<255> ValueFrom(const ShortText<255>& line, int column) {
  return ShortText<255>(line.Sub(column, 255));
}

/// The one character at a 0-based column; 0 when the line is shorter.
unsigned char CharacterAt(const ShortText<255>& line, int column) {
  return column < line.Size() ? line[column] : 0;
}

void AppendMimeEntry(MimeEntry* entry) {
  MimeEntry** tail = &MimeMap;
  while (*tail != nullptr) {
    tail = &(*tail)->Next;
  }
  *tail = entry;
}

/// "MIME:" extension "=" content type; false when the "=" or the extension is missing.
bool TakeMimeLine(const ShortText<255>& line) {
  constexpr size_t extensionStart = 5;
  size_t equals = line.View().find('=');
  if (equals == std::string_view::npos || equals == extensionStart) {
    return false;
  }
  auto* entry = new MimeEntry;
  entry->Extension =
      UpperCaseText(line.Sub(extensionStart, static_cast<int>(equals - extensionStart)));
  entry->ContentType = line.Sub(static_cast<int>(equals + 1), 255);
  AppendMimeEntry(entry);
  return true;
}

/// Looks the key up in table order; false when the line is rejected.
bool TakeSettingLine(const ShortText<255>& line) {
  ShortText<255> upper = UpperCaseText(line);
  if (StartsWithKey(upper, "MAXSIZE")) {
    MaxSizeValue = ValueFrom(line, 8);
    MaxSize = ParseNumber(ValueFrom(upper, 8));
  } else if (StartsWithKey(upper, "SOURCEDIR")) {
    SourceDir = DosForm(AddBackslash(ValueFrom(upper, 10)));
  } else if (StartsWithKey(upper, "AUTOEXECDIR")) {
    // As written: of two folders that differ in case only, the one named is meant. An
    // empty value stays empty: it means no import folder.
    ShortText<255> value = ValueFrom(line, 12);
    AutoexecDir = value.Empty() ? value : DosForm(value);
    AutoexecDirSet = true;
  } else if (StartsWithKey(upper, "UULINE")) {
    UuLine = ValueFrom(line, 7);
  } else if (StartsWithKey(upper, "DEFAULTCODE")) {
    DefaultCode = CharacterAt(upper, 12) == 'U' ? 1 : 2;
  } else if (StartsWithKey(upper, "FILENAMES")) {
    unsigned char choice = CharacterAt(upper, 10);
    FileNameCase = choice == 'U' ? 1 : choice == 'D' ? 2 : 0;
  } else if (StartsWithKey(upper, "MIME:")) {
    return TakeMimeLine(line);
  } else {
    return false;
  }
  return true;
}

/// The rejected line as written, its key (the text before "=", or "MIME:") and its number.
void NoteRejectedLine(const ShortText<255>& line, uint16_t lineNumber) {
  const bool mimeLine = StartsWithKey(UpperCaseText(line), "MIME:");
  size_t keyEnd = mimeLine ? 5 : std::min(line.View().find('='), line.View().size());
  NoteSettingFailure(RunUnknownIniCommand, line.View().substr(0, keyEnd), line.View(), lineNumber,
                     mimeLine ? CauseBadMimeEntry : CauseUnknownKey);
}

/// Every line is read to the end; after the first rejected one the rest is only skipped.
void ReadSettingLines(TextFile& file) {
  std::vector<std::string> lines = ReadRawLines(file);
  bool utf8 = HoldsUtf8(lines);
  uint16_t lineNumber = 0;
  for (const std::string& raw : lines) {
    ++lineNumber;
    if (raw.empty() || raw[0] == ';' || RunState != 0) {
      continue;
    }
    std::optional<ShortText<255>> line = LineInCodePage(raw, utf8);
    if (!line || !TakeSettingLine(*line)) {
      RunState = RunUnknownIniCommand;
      NoteRejectedLine(line ? *line : ShortText<255>(platform::cp437::FromUtf8Lossy(raw, '?')),
                       lineNumber);
    }
  }
}

/// The first failing check replaces a code set while reading.
void CheckSettings(uint16_t defaultFolderError) {
  if (MaxSize == 0) {
    RunState = RunBadMaxSize;
    NoteSettingFailure(RunBadMaxSize, "MAXSIZE", MaxSizeValue.View(), 0,
                       MaxSizeValue.Empty() ? CauseValueMissing : CauseNone);
  } else if (SourceDir.Empty() || !IsDirectory(SourceDir)) {
    RunState = RunBadSourceDir;
    NoteSettingFailure(RunBadSourceDir, "SOURCEDIR", SourceDir.View(), 0,
                       SourceDir.Empty() ? CauseValueMissing : CauseNotADirectory);
  } else if (AutoexecDir.Empty() && AutoexecDirSet) {
    RunState = RunBadAutoexecDir;
    NoteSettingFailure(RunBadAutoexecDir, "AUTOEXECDIR", "", 0, CauseValueMissing);
  } else if (AutoexecDir.Empty()) {
    // What stands where the folder beside the program was looked for, so that the line
    // after the run says what to do.
    const ShortText<255> beside = ProgramDirectory() + "AUTOEXEC\\";
    RunState = RunBadAutoexecDir;
    NoteFailure(RunBadAutoexecDir, beside.View(), CauseNoImportFolder, defaultFolderError);
  }
}

}  // namespace

void ReadSettings() {
  MaxSize = 0;
  SourceDir.Clear();
  AutoexecDir = ProgramDirectory() + "AUTOEXEC\\";
  AutoexecDirSet = false;
  uint16_t defaultFolderError = 0;
  if (!IsDirectory(AutoexecDir)) {
    defaultFolderError = LastIoResult;
    AutoexecDir.Clear();
  }

  MaxSizeValue.Clear();

  TextFile file;
  const ShortText<255> path = ProgramDirectory() + "KANDREL.INI";
  OpenTextFile(file, path);
  StoreIoResult();
  if (LastIoResult != 0) {
    RunState = RunIniUnreadable;
    NoteFailure(RunIniUnreadable, path.View(), CauseDosError, LastIoResult);
    return;
  }
  ReadSettingLines(file);
  CloseTextFile(file);
  CheckSettings(defaultFolderError);
}

void ResetSettings() {
  while (MimeMap != nullptr) {
    MimeEntry* next = MimeMap->Next;
    delete MimeMap;
    MimeMap = next;
  }
  MaxSize = 0;
  MaxSizeValue.Clear();
  SourceDir.Clear();
  AutoexecDir.Clear();
  AutoexecDirSet = false;
  UuLine.Clear();
  DefaultCode = 2;
  FileNameCase = 0;
}

}  // namespace kandrel
