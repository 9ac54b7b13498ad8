// The number and text conversions the whole program shares: a lenient number parser,
// a number formatter, ASCII upper-casing and runs of one character.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_text.h"

namespace kandrel {

/// Reads a loosely written number: only the last nine characters count, and characters in
/// the way are deleted one at a time until the rest parses; 0 when nothing is left.
int32_t ParseNumber(ShortText<255> text);

/// The value in decimal, blanks in front up to width characters; never cut.
ShortText<255> NumberToText(int32_t value, uint8_t width);

/// a to z become A to Z; every other byte, code page 437 letters included, stays.
unsigned char UpperCaseChar(unsigned char character);
/// UpperCaseChar on every byte.
ShortText<255> UpperCaseText(ShortText<255> text);

/// The value in decimal with "." between thousands ("128.661"), no blanks.
ShortText<32> GroupedNumber(int64_t value);

/// The name whole when it has at most limit characters; else cut before its extension (the
/// last "." and what follows, up to MaxKeptExtension characters) so that the extension
/// survives the cut. A name without such an extension keeps its first limit characters.
ShortText<255> CutKeepingExtension(std::string_view name, int limit);
constexpr int MaxKeptExtension = 16;

ShortText<255> Blanks(uint8_t count);
ShortText<255> RepeatChar(unsigned char character, uint8_t count);

}  // namespace kandrel
