// Directory enumeration through the long-name search where the drive offers it and the
// classic search otherwise, and the test whether a path names an existing directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_text.h"

namespace kandrel {

/// Outcome of the latest search step or attribute query (18 at the end of a search).
extern uint16_t LastDirError;

struct FindState {
  uint8_t LongFindData[318] = {};  // Attributes at 0, size high at 28, Size low at 32, long
                                   // name at 44, short name at 304
  uint16_t SearchHandle = 0;
  ShortText<80> Name;
  bool LongSearch = false;
  bool LongSearchOpen = false;  // the long-name find first succeeded: a handle to release
  uint8_t DosSearch[43] = {};
  /// Set before the first step: a long-name search then gives names, kind and the hidden bit
  /// alone (no size, times or read-only bit), without asking the host about each entry, as a
  /// very big folder needs. A classic search answers in full.
  bool NamesOnly = false;

  uint32_t Attributes() const;
  uint32_t Size() const;
  /// High and low halves together; a classic search has only the low half (capped).
  uint64_t RealSize() const;
  /// The last change of the entry's content: 100 ns steps since 1601 after a long-name
  /// search, the packed DOS time and date (date high) after a classic one.
  uint64_t WriteTime() const;
  /// True when the long name did not fit into Name, which then holds its first characters.
  bool NameCut() const;
  /// The whole long name of a long-name search (up to 259 characters).
  std::string_view WholeLongName() const;
  /// The 8.3 alias a long-name search gives beside a long name; empty when the long name is
  /// that 8.3 name itself, and after a classic search, whose Name is the 8.3 name.
  ShortText<12> ShortName() const;
};

void FindFirstEntry(ShortText<255> pattern, uint16_t attributeMask, FindState& state);
void FindNextEntry(FindState& state);
void CloseFind(FindState& state);
/// Also sets LastDirError and LastIoResult; both are 0 after a true answer.
bool IsDirectory(ShortText<255> path);

void ResetDirectoryState();

}  // namespace kandrel
