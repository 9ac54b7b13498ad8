// Code page 437 and Unicode: one 256-entry table, used for host names and for the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kandrel::platform::cp437 {

/// The Unicode character a code page 437 byte shows on screen (01h-1Fh and 7Fh as their
/// graphic glyphs, 00h as a blank).
char32_t GlyphOf(uint8_t byte);

/// The code page 437 byte of a Unicode character, when code page 437 has it. Control
/// characters map to their own bytes (the glyph forms 263Ah.. map back as well).
std::optional<uint8_t> ByteOf(char32_t character);

/// UTF-8 to code page 437; nothing when the text is not valid UTF-8 or a character has no
/// code page 437 form.
std::optional<std::string> FromUtf8(std::string_view utf8);

/// Whether the bytes are valid UTF-8 (shortest forms, no surrogates).
bool IsUtf8(std::string_view bytes);

/// UTF-8 to code page 437 for names that have no exact form: each character without a code
/// page 437 form and each byte of broken UTF-8 becomes `replacement`.
std::string FromUtf8Lossy(std::string_view utf8, char replacement);

/// Code page 437 to UTF-8, control bytes kept as the control characters they are (for host
/// names; the screen uses GlyphOf).
std::string ToUtf8(std::string_view cp437);

/// Code page 437 to UTF-8 as the screen shows it: every byte by its glyph.
std::string GlyphsToUtf8(std::string_view cp437);

}  // namespace kandrel::platform::cp437
