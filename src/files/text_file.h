// Text files read line by line through the classic DOS services: a line ends at CR, CR LF
// or a lone LF; a Ctrl-Z byte ends the file; of a longer line only the first 255 characters
// are used and the rest of it is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/short_text.h"

namespace kandrel {

struct TextFile {
  uint16_t Handle = 0;
  bool IsOpen = false;
  bool AtEnd = false;     // end of the data or a Ctrl-Z reached
  uint16_t Fill = 0;      // bytes in Buffer
  uint16_t Position = 0;  // next byte of Buffer to take
  uint8_t Buffer[512] = {};
};

/// Opens for reading; the outcome is pending for StoreIoResult.
void OpenTextFile(TextFile& file, ShortText<255> path);
/// The next line without its line end; the empty text at the end of the file.
void ReadTextLine(TextFile& file, ShortText<255>& line);
/// The same as bytes, at most `limit` of them, for text whose characters may take several
/// bytes each.
void ReadTextBytes(TextFile& file, std::string& line, size_t limit);
/// True when no further line can be read.
bool TextFileEnd(TextFile& file);
void CloseTextFile(TextFile& file);

}  // namespace kandrel
