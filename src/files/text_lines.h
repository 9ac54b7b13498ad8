// A text file's lines taken whole as bytes, and whether the file was written in UTF-8, so
// that the settings file and the source message are read alike: a file whose lines are all
// valid UTF-8, one of them beyond ASCII, is UTF-8; any other is code page 437.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_text.h"
#include "files/text_file.h"

namespace kandrel {

/// A line of 255 characters of at most four bytes each in UTF-8.
constexpr size_t MaxLineBytes = 4 * 255;

/// The lines as bytes, each at most MaxLineBytes; a UTF-8 byte-order mark before the first
/// is dropped.
std::vector<std::string> ReadRawLines(TextFile& file);

/// An editor that writes UTF-8: every line is valid UTF-8 and one holds more than ASCII.
bool HoldsUtf8(const std::vector<std::string>& lines);

/// The line in code page 437; nothing when a UTF-8 line has a character code page 437 lacks.
std::optional<ShortText<255>> LineInCodePage(std::string_view line, bool utf8);

/// The same, with "?" for each character code page 437 lacks.
ShortText<255> LineInCodePageLossy(std::string_view line, bool utf8);

}  // namespace kandrel
