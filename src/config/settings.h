// The settings file KANDREL.INI beside the program: the program-wide settings, read and
// checked once before the file picker.
#pragma once

#include <cstdint>

#include "base/short_text.h"

namespace kandrel {

struct MimeEntry {
  ShortText<3> Extension;     // upper case, without the dot
  ShortText<64> ContentType;  // as written
  MimeEntry* Next = nullptr;
};

extern int32_t MaxSize;
/// Changes meaning along the run: after ReadSettings the picker's start folder (ending with a
/// backslash); while PickFile runs its current folder; after it the chosen file's full path,
/// or empty when the user left the picker with Escape.
extern ShortText<255> SourceDir;
extern ShortText<255> AutoexecDir;
/// Whether the settings file named the import folder (else it is the one beside the program).
extern bool AutoexecDirSet;
extern ShortText<255> UuLine;
extern uint8_t DefaultCode;   // 1 UUencode, 2 Base64 preselected
extern uint8_t FileNameCase;  // 0 as listed, 1 upper case, 2 lower case
extern MimeEntry* MimeMap;    // in file order; entries live until the program ends

/// Reads KANDREL.INI; sets RunState 1, 2, 3, 4 or 8.
void ReadSettings();

/// Start values of the settings; frees the MimeMap entries.
void ResetSettings();

}  // namespace kandrel
