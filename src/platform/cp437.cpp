/*
 * Converts between code page 437 bytes and Unicode through one glyph table and a reverse map built
 * from it. Text coming in is decoded by DecodeOne a character at a time and mapped by ByteOf; the
 * strict and the lossy conversion differ in what they do when either step fails. Text going out
 * takes its characters from the table and is encoded by AppendUtf8, with control bytes either kept
 * or shown as glyphs. The shortcuts for bytes below 80h rest on a compile-time check of the table.
 */
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace kandrel::platform::cp437 {

namespace {

// Screen glyphs of all 256 bytes; 00h shows as a blank.
constexpr std::array<char32_t, 256> Glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20h
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28h
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30h
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38h
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40h
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48h
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50h
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58h
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60h
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68h
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70h
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78h
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// The bytes whose screen glyph differs from the ASCII control character of the same value; ToUtf8
// keeps them as they are.
bool IsControlByte(uint8_t byte) {
  return byte < 0x20 || byte == 0x7F;
}

// Built on the first call and kept for the rest of the program; C++ makes the initialisation of a
// local static safe across threads. ByteOf answers characters below 80h itself, so its lookups
// here are for 80h and up.
const std::unordered_map<char32_t, uint8_t>& ReverseTable() {
  static const std::unordered_map<char32_t, uint8_t> table = [] {
    std::unordered_map<char32_t, uint8_t> built;
    for (int byte = 0; byte < 256; ++byte) {
      // Bytes 00h and 20h share the blank glyph. Skipping 00h lets the blank map back to 20h.
      if (byte != 0) {
        built.emplace(Glyphs[byte], static_cast<uint8_t>(byte));
      }
    }
    // The control characters stand for themselves; they win over the glyph of 00h (blank).
    for (int byte = 0; byte < 0x20; ++byte) {
      built[static_cast<char32_t>(byte)] = static_cast<uint8_t>(byte);
    }
    built[0x7F] = 0x7F;
    built[0x20] = 0x20;
    return built;
  }();
  return table;
}

// One character of UTF-8 at `pos`; nothing for a malformed, overlong or surrogate sequence.
std::optional<char32_t> DecodeOne(std::string_view text, size_t& pos) {
  auto lead = static_cast<uint8_t>(text[pos]);
  int length = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 0;
  // Length 0 is a continuation byte (80h-BFh) or a lead from F8h up. The size test must come
  // before the loop, which reads the following bytes unchecked.
  if (length == 0 || pos + length > text.size()) {
    return std::nullopt;
  }
  // The shift leaves the payload bits of the lead: 1Fh, 0Fh or 07h for 2, 3 or 4 bytes. E2h 98h
  // BAh goes 2h, 98h, 263Ah.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    auto next = static_cast<uint8_t>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      return std::nullopt;
    }
    value = (value << 6) | (next & 0x3F);
  }
  // Smallest value that needs each length, indexed by length. C0h 80h decodes to 0, below 80h, and
  // is refused as overlong.
  constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  pos += length;
  return value;
}

// Writes at most three bytes, enough up to FFFFh. The glyph table stays below that; a larger value
// would need a fourth byte. E9h becomes C3h A9h.
void AppendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

}  // namespace

char32_t GlyphOf(uint8_t byte) {
  return Glyphs[byte];
}

std::optional<uint8_t> ByteOf(char32_t character) {
  if (character < 0x80) {
    return static_cast<uint8_t>(character);  // control characters and ASCII are themselves
  }
  // 263Ah is found as 01h, while a character outside the table, such as the euro sign, gives
  // nothing.
  const auto& table = ReverseTable();
  auto found = table.find(character);
  if (found == table.end()) {
    return std::nullopt;
  }
  return found->second;
}

std::optional<std::string> FromUtf8(std::string_view utf8) {
  bool ascii = true;
  for (char c : utf8) {
    ascii = ascii && static_cast<uint8_t>(c) < 0x80;
  }
  // Pure ASCII, including an empty string, is returned unchanged without touching the reverse
  // table.
  if (ascii) {
    return std::string(utf8);
  }
  std::string out;
  // A character takes at least one byte in and gives one out, so this capacity suffices.
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    std::optional<char32_t> character = DecodeOne(utf8, pos);
    if (!character) {
      // One bad character discards the whole result; the part converted so far is not returned.
      return std::nullopt;
    }
    std::optional<uint8_t> byte = ByteOf(*character);
    if (!byte) {
      return std::nullopt;
    }
    out += static_cast<char>(*byte);
  }
  return out;
}

bool IsUtf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    // DecodeOne advances `pos` itself, so the loop has no step of its own. Empty input is valid.
    if (!DecodeOne(bytes, pos)) {
      return false;
    }
  }
  return true;
}

std::string FromUtf8Lossy(std::string_view utf8, char replacement) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    std::optional<char32_t> character = DecodeOne(utf8, pos);
    if (!character) {
      // DecodeOne left `pos` in place, so without this step the loop would not end. E2h 98h 41h
      // gives two replacements and then 'A'.
      ++pos;  // a stray byte of broken UTF-8 stands for one character
      out += replacement;
      continue;
    }
    std::optional<uint8_t> byte = ByteOf(*character);
    // Here the whole sequence was consumed, so a valid character without a byte costs one
    // replacement, whatever its length.
    out += byte ? static_cast<char>(*byte) : replacement;
  }
  return out;
}

// Bytes below 80h stand for themselves in UTF-8: the controls are kept as they are and the
// glyphs of 20h to 7Eh are ASCII.
constexpr bool AsciiIsItself() {
  // Stops before 7Fh, whose glyph is 2302h.
  for (int byte = 0x20; byte < 0x7F; ++byte) {
    if (Glyphs[byte] != static_cast<char32_t>(byte)) {
      return false;
    }
  }
  return true;
}
// An edit of the table that breaks this stops the build, since ToUtf8 copies bytes below 80h and
// ByteOf returns them without a lookup.
static_assert(AsciiIsItself());

std::string ToUtf8(std::string_view cp437) {
  if (std::all_of(cp437.begin(), cp437.end(),
                  [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    return std::string(cp437);
  }
  std::string out;
  // An estimate: many glyphs take three bytes, and the string grows when they exceed it.
  out.reserve(cp437.size() * 2);
  for (char c : cp437) {
    auto byte = static_cast<uint8_t>(c);
    // Byte 82h gives C3h A9h, while 01h stays 01h, where GlyphsToUtf8 writes E2h 98h BAh.
    AppendUtf8(out, IsControlByte(byte) ? static_cast<char32_t>(byte) : Glyphs[byte]);
  }
  return out;
}

// Has no ASCII shortcut like the one in ToUtf8, because bytes below 20h and 7Fh must become their
// glyphs here too.
std::string GlyphsToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (char c : cp437) {
    AppendUtf8(out, Glyphs[static_cast<uint8_t>(c)]);
  }
  return out;
}

}  // namespace kandrel::platform::cp437
