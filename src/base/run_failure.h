// What the failure of a run concerns and why, beside RunState's code: the file, folder or
// value, the settings key and line when the settings file is at fault, and the cause. The
// stage that sets RunState notes it; the line written after the run reads it.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_text.h"

namespace kandrel {

/// Why a stage failed, beyond its RunState code.
enum : uint8_t {
  CauseNone = 0,
  CauseDosError,              // Number holds the DOS error number (101 a short write)
  CauseChangedWhileRead,      // the chosen file changed while it was encoded
  CauseImportFolderInUse,     // another run holds the import folder
  CauseChosenFileIsTarget,    // the chosen file is one the run would replace or remove
  CauseNameTooLong,           // the path leaves no room for a message file's name
  CauseValueMissing,          // a settings value is empty or missing
  CauseNotADirectory,         // a settings value names no existing folder
  CauseUnknownKey,            // a settings line with a key the reader does not know
  CauseBadMimeEntry,          // a "MIME:" line without extension or "="
  CauseNoRoomForLine,         // Number holds the smallest split size that holds a line
  CauseTooManyParts,          // Number holds the parts the run would need
  CauseFileTooBig,            // Number holds the file's size
  CauseNoImportFolder,        // no AUTOEXEC folder beside the program; Number holds the DOS
                              // error of the look, 0 when a file stands there
  CauseSeriesUnplaced,        // Number holds the DOS error; the commit stopped half way
  CauseWaitingSeriesChanged,  // the series to number on after changed before the lock
};

struct RunFailureNote {
  uint8_t Code = 0;        // the RunState code it explains; 0 while nothing failed
  ShortText<255> Subject;  // the file or folder as a full DOS path, or the value read
  ShortText<16> Key;       // the settings key (codes 2, 3, 4 and 8)
  uint16_t Line = 0;       // the settings file's line, counted from 1 (code 8)
  uint8_t Cause = CauseNone;
  int64_t Number = 0;  // what the cause names (see the causes)
};

/// The note of the failure that RunState shows; a later note replaces it, so a stage notes
/// only where it sets RunState.
extern RunFailureNote RunFailure;

/// Notes a failure for RunState code; key and line are cleared.
void NoteFailure(uint8_t code, std::string_view subject, uint8_t cause, int64_t number = 0);

/// Notes a failure that a settings line or value caused.
void NoteSettingFailure(uint8_t code, std::string_view key, std::string_view value, uint16_t line,
                        uint8_t cause);

/// Start value: nothing noted.
void ResetRunFailure();

}  // namespace kandrel
