// The full-screen file picker and the values it leaves for the later stages: SourceDir
// becomes the chosen file's full path, SourceFileName its name, SourceFileSize its size.
// Files marked with Insert or Space go out together: ChosenFiles lists them in list order.
#pragma once

#include <cstdint>

#include "base/short_text.h"

namespace kandrel {

/// One entry of the picker's list.
struct PickerEntry {
  ShortText<80> Name;       // as the directory search delivers it, first 80 characters
  ShortText<12> Alias;      // the 8.3 name a path reaches the entry by when Name cannot serve
                            // (a cut long name, a path that fits only in 8.3 form), else empty
  ShortText<12> ShortName;  // the 8.3 name the search gives beside a long name, else empty
  uint8_t Attributes = 0;   // DOS attribute bits
  int64_t Size = 0;         // the full size the platform reports
  bool Marked = false;      // marked to be sent with the other marked files
  bool StatusRead = false;  // Size and the read-only bit are known (a listing of names alone
                            // leaves them out until the entry is shown or taken)
};

/// Lets the user pick a file; SourceDir is left empty when the user leaves with Escape.
void PickFile();

/// A right-aligned field of 13 characters with "." between thousands. Sizes of 11 to 13
/// digits show their plain digits, larger ones whole gigabytes ("9999999999 GB").
ShortText<13> FormatSize(int64_t size);
/// One list row, 78 characters: the mark, then the size, attribute letters and name of a
/// file, or "[name]" under the name column for a directory; a longer row is cut. A marked
/// file shows MarkedSign in the blank between its size and its attribute letters.
ShortText<78> PickerRow(const PickerEntry& entry, unsigned char mark);
/// For an Alt+letter key of an existing drive: SourceDir becomes that drive's root and the
/// result is true. Any other key, or a drive that does not exist: false, nothing changes.
bool DriveFromAltKey(uint16_t key);
/// The sign of a marked file (a check mark in code page 437).
constexpr unsigned char MarkedSign = 0xFB;
/// The hint row's text for marked files: "3 Dateien markiert, 2,4 MB" (sizes in steps of
/// 1000, one decimal, rounded).
ShortText<80> MarkedFilesText(int count, int64_t bytes);
/// Asks DOS whether the drive of a letter 'A' to 'Z' exists (0 when it does not) and, when
/// one physical drive answers to two letters, turns it into the letter used last.
void ResolveDrive(char& letter);

void ResetPickerState();

}  // namespace kandrel
