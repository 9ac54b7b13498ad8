// Directory enumeration through the long-name search where the drive offers it and the
// classic search otherwise, and the test whether a path names an existing directory.
#pragma once

#include <cstdint>

#include "screen/short_text.h"

namespace kandrel {

/// Outcome of the latest search step or attribute query (18 at the end of a search).
extern uint16_t LastDirError;

struct FindState {
  uint8_t LongFindData[318] = {};  // Attributes at 0, size high at 28, Size low at 32
  uint16_t SearchHandle = 0;
  ShortText<80> Name;
  bool LongSearch = false;
  bool LongSearchOpen = false;  // the long-name find first succeeded: a handle to release
  uint8_t DosSearch[43] = {};

  uint32_t Attributes() const;
  uint32_t Size() const;
  /// High and low halves together; a classic search has only the low half (capped).
  uint64_t RealSize() const;
};

void FindFirstEntry(ShortText<255> pattern, uint16_t attributeMask, FindState& state);
void FindNextEntry(FindState& state);
void CloseFind(FindState& state);
/// Also sets LastDirError and LastIoResult; both are 0 after a true answer.
bool IsDirectory(ShortText<255> path);

void ResetDirectoryState();

}  // namespace kandrel
