/*
 * Turns display memory words into glyph, colour and emphasis values for a terminal, and console
 * lines into terminal text. A cell goes through LookOf, may then be adjusted by MarkFaintText, and
 * PairOf numbers the resulting colours; ColoursOfPair undoes that numbering. The same ColourDepth
 * must be passed along this path, because it decides whether a colour field holds a terminal
 * number, a palette entry or an RGB value. TakeImage and ChangedCells supply the cells and the
 * indices to redraw. ConsoleText works apart from the cells: it joins lines, wraps them and then
 * encodes them. The functions share constant tables and no mutable state.
 */
#include "platform/cell_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <array>
#include <climits>
#include <cwchar>
#include <string_view>

#include "platform/cp437.h"

namespace kandrel::platform::terminal {
namespace {

// Line-drawing letters of the boxes B3h-DAh: the directions each glyph joins, in single
// lines, since line drawing has no double ones.
constexpr std::string_view BoxLetters = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";
constexpr uint8_t FirstBox = 0xB3;
constexpr uint8_t LastBox = 0xDA;

// The result 0 means that the byte has no line-drawing form. It differs from the letter '0' of the
// solid block, which is nonzero and so passes the test in LookOf.
char LineCharOf(uint8_t byte) {
  if (byte >= FirstBox && byte <= LastBox) {
    // The string has 40 letters, one for each byte from FirstBox to LastBox, so the index stays
    // inside it. C4h gives index 17, the letter 'q'.
    return BoxLetters[byte - FirstBox];
  }
  if (byte >= 0xB0 && byte <= 0xB2) {
    return 'a';  // shades: the checker board
  }
  if (byte >= 0xDB && byte <= 0xDF) {
    return '0';  // full and half blocks: the solid block
  }
  return 0;
}

// The default takes the corners, tees and crossings, so an unlisted letter also becomes '+'.
char32_t PlainOf(char lineChar) {
  switch (lineChar) {
    case 'x':
      return U'|';
    case 'q':
      return U'-';
    case 'a':
    case '0':
      return U'#';
    default:
      return U'+';
  }
}

// The VGA text palette in BIOS order: black, blue, green, cyan, red, magenta, brown, light
// grey, then the bright eight.
constexpr int32_t VgaPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The RGB value of a 256-colour palette entry from 16 on: the 6 x 6 x 6 cube, then the
// grey ramp 8, 18, .. 238.
constexpr int32_t PaletteRgb(int entry) {
  constexpr int levels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
  if (entry >= 232) {
    int grey = 8 + 10 * (entry - 232);
    return grey << 16 | grey << 8 | grey;
  }
  // The cube counts blue fastest, then green, then red. Entry 130 gives 114: 114 / 36 = 3, 114 / 6
  // % 6 = 1 and 114 % 6 = 0, so AF5F00h.
  int cube = entry - 16;
  return levels[cube / 36] << 16 | levels[cube / 6 % 6] << 8 | levels[cube % 6];
}

// Squared distance over the three channels. At most 3 * 255 * 255 = 195075, so it fits an int, and
// no root is needed just to compare.
constexpr int Distance(int32_t a, int32_t b) {
  int total = 0;
  for (int shift : {16, 8, 0}) {
    int difference = ((a >> shift) & 0xFF) - ((b >> shift) & 0xFF);
    total += difference * difference;
  }
  return total;
}

constexpr uint8_t NearestEntry(int32_t rgb) {
  int best = 16;
  for (int entry = 17; entry < 256; ++entry) {
    // The strict comparison keeps the lower entry on a tie. Brown AA5500h ends at entry 130
    // (AF5F00h), with 25 + 100 + 0 = 125.
    if (Distance(PaletteRgb(entry), rgb) < Distance(PaletteRgb(best), rgb)) {
      best = entry;
    }
  }
  return static_cast<uint8_t>(best);
}

// Computed at compile time. The 16 entries come out distinct, which BiosColourOf needs to get back
// from an entry to one BIOS colour.
constexpr std::array<uint8_t, 16> VgaEntries = [] {
  std::array<uint8_t, 16> entries{};
  for (int colour = 0; colour < 16; ++colour) {
    entries[colour] = NearestEntry(VgaPalette[colour]);
  }
  return entries;
}();

// xterm's direct-colour entry takes a value below 8 for one of the theme's own eight
// colours, so black is drawn as the darkest grey that is not one.
constexpr int32_t DirectBlack = 0x010101;

int32_t DirectColour(uint8_t biosColour) {
  int32_t rgb = VgaPalette[biosColour & 0x0F];
  // Black is the one VGA colour below 8; the next smallest value is 0000AAh.
  return rgb < 8 ? DirectBlack : rgb;
}

bool DrawsInVgaPalette(ColourDepth depth) {
  return depth == ColourDepth::Palette256 || depth == ColourDepth::Direct;
}

int32_t VgaColourFor(uint8_t biosColour, ColourDepth depth) {
  return depth == ColourDepth::Direct ? DirectColour(biosColour) : VgaPaletteEntry(biosColour);
}

// The BIOS colour a look's colour was drawn from in the VGA palette.
int BiosColourOf(int32_t colour, ColourDepth depth) {
  // Searches by value, so the look must have been made with the same depth. A colour that matches
  // none of the 16, such as the default 7 of a fresh CellLook, counts as black.
  for (uint8_t bios = 0; bios < 16; ++bios) {
    if (VgaColourFor(bios, depth) == colour) {
      return bios;
    }
  }
  return 0;
}

}  // namespace

// Bits 1 and 3 (green and bright) stay, bits 0 and 2 trade places, and higher bits are dropped.
// Brown 6 (110b) becomes 3 (011b).
uint8_t TerminalColour(uint8_t biosColour) {
  return static_cast<uint8_t>((biosColour & 0x0A) | (biosColour & 0x01) << 2 |
                              (biosColour & 0x04) >> 2);
}

int32_t VgaColour(uint8_t biosColour) {
  return VgaPalette[biosColour & 0x0F];
}

uint8_t VgaPaletteEntry(uint8_t biosColour) {
  return VgaEntries[biosColour & 0x0F];
}

CellLook LookOf(uint16_t cell, bool blinkEnabled, ColourDepth depth, GlyphSet glyphs) {
  auto character = static_cast<uint8_t>(cell & 0xFF);
  auto attribute = static_cast<uint8_t>(cell >> 8);
  uint8_t foreground = attribute & 0x0F;
  // Attribute 9Fh gives background 1 with blinking enabled and 9 without; the foreground is 15
  // both ways.
  uint8_t background = blinkEnabled ? (attribute >> 4) & 0x07 : attribute >> 4;
  CellLook look;
  look.Glyph = cp437::GlyphOf(character);
  // Boxes, shades and blocks are replaced here. Other characters keep their Unicode glyph even in
  // the sets without UTF-8.
  if (glyphs != GlyphSet::Unicode) {
    if (char lineChar = LineCharOf(character)) {
      look.Glyph = PlainOf(lineChar);
      look.LineChar = glyphs == GlyphSet::LineDrawing ? lineChar : 0;
    }
  }
  switch (depth) {
    case ColourDepth::Palette256:
    case ColourDepth::Direct:
      look.Foreground = VgaColourFor(foreground, depth);
      look.Background = VgaColourFor(background, depth);
      break;
    case ColourDepth::Sixteen:
      look.Foreground = TerminalColour(foreground);
      look.Background = TerminalColour(background);
      break;
    case ColourDepth::Eight:
      // Eight colours leave no room for the bright bit: the foreground's becomes bold, the
      // background's is dropped.
      look.Foreground = TerminalColour(foreground & 0x07);
      look.Background = TerminalColour(background & 0x07);
      look.Bold = (foreground & 0x08) != 0;
      break;
    case ColourDepth::Mono:
      look.Bold = (foreground & 0x08) != 0;
      // Mono leaves the colour fields at their defaults and shows a background by reversing.
      // Background 8 has its low three bits clear, so it counts as black.
      look.Reverse = (background & 0x07) != 0;
      break;
  }
  return look;
}

int32_t DefaultTerminalColour(uint8_t terminalColour) {
  static constexpr int32_t Xterm[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                        0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                        0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  return Xterm[terminalColour & 0x0F];
}

namespace {

// Undoes the sRGB transfer curve, turning a channel of 0 to 255 into linear light from 0 to 1; the
// weights in Luminance apply to linear light.
double Linear(int channel) {
  double value = channel / 255.0;
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double Luminance(int32_t colour) {
  return 0.2126 * Linear((colour >> 16) & 0xFF) + 0.7152 * Linear((colour >> 8) & 0xFF) +
         0.0722 * Linear(colour & 0xFF);
}

/// Letters, digits and signs: the cells whose reading depends on their contrast.
bool IsText(uint8_t character) {
  return (character > 0x20 && character < 0x7F) || (character >= 0x80 && character <= 0xA8) ||
         character == 0xE1;
}

}  // namespace

double ContrastRatio(int32_t first, int32_t second) {
  double a = Luminance(first);
  double b = Luminance(second);
  // Putting the lighter colour on top makes the argument order irrelevant. The 0.05 keeps the
  // divisor above zero and sets the upper end: 1.05 / 0.05 = 21 for white on black.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

std::string SetVgaPaletteSequence() {
  std::string text;
  for (uint8_t terminal = 0; terminal < 16; ++terminal) {
    // The swap of red and blue is its own inverse.
    int32_t colour = VgaColour(TerminalColour(terminal));
    // The longest entry, with a two-digit number, takes 21 characters and the closing zero, so it
    // fits.
    char entry[40];
    // The sequence ends with ESC and a backslash, the string terminator. Terminal colour 1 reads
    // BIOS colour 4 and sends aa/00/00.
    std::snprintf(entry, sizeof entry, "\x1b]4;%d;rgb:%02x/%02x/%02x\x1b\\", terminal,
                  (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
    text += entry;
  }
  return text;
}

std::string ResetPaletteSequence() {
  return "\x1b]104\x1b\\";
}

// Expects `look` to come from LookOf with the same cell, blink setting, depth and glyph set, since
// the dark-shade case builds it again from them.
void MarkFaintText(CellLook& look, uint16_t cell, bool blinkEnabled, bool vgaPalette,
                   ColourDepth depth, GlyphSet glyphs) {
  constexpr uint8_t DarkShade = 0xB2;
  constexpr uint8_t FullBlock = 0xDB;
  auto character = static_cast<uint8_t>(cell & 0xFF);
  if (!IsText(character) && character != DarkShade) {
    return;
  }
  auto attribute = static_cast<uint8_t>(cell >> 8);
  uint8_t foreground = attribute & 0x0F;
  // Splits the attribute as LookOf does; the two must agree, or the contrast is measured for a
  // background that is not drawn.
  uint8_t background = blinkEnabled ? (attribute >> 4) & 0x07 : attribute >> 4;
  auto colourOf = [vgaPalette](uint8_t bios) {
    return vgaPalette ? VgaColour(bios) : DefaultTerminalColour(TerminalColour(bios));
  };
  // Blue on black in the VGA palette reaches about 1.6, so such text goes on to be marked. A ratio
  // of exactly 3 passes unchanged.
  if (ContrastRatio(colourOf(foreground), colourOf(background)) >= 3.0) {
    return;
  }
  if (character != DarkShade) {
    look.Bold = true;
    return;
  }
  const int32_t back = colourOf(background);
  // BIOS colours 0 and 15 are pure black and white in both palettes. On VGA blue, white reaches
  // about 13 and black about 1.6, so white wins; a tie goes to black.
  const uint8_t solid =
      ContrastRatio(colourOf(0x00), back) >= ContrastRatio(colourOf(0x0F), back) ? 0x00 : 0x0F;
  // The high nibble is kept, so LookOf finds the same background and blink bit; only foreground
  // and character change.
  auto block = static_cast<uint16_t>(((attribute & 0xF0) | solid) << 8 | FullBlock);
  look = LookOf(block, blinkEnabled, depth, glyphs);
}

int PairOf(const CellLook& look, ColourDepth depth) {
  // Pair 0 keeps the terminal's own colours, which the VGA palette must not depend on, so
  // its pairs start at 1.
  if (DrawsInVgaPalette(depth)) {
    // Attribute 1Fh gives 1 + 1 * 16 + 15 = 32. The pair is built from BIOS numbers because
    // palette entries and RGB values are too large to pack.
    return 1 + BiosColourOf(look.Background, depth) * 16 + BiosColourOf(look.Foreground, depth);
  }
  switch (depth) {
    case ColourDepth::Sixteen:
      return look.Background * 16 + look.Foreground;
    case ColourDepth::Eight:
      return look.Background * 8 + look.Foreground;
    default:
      break;
  }
  return 0;
}

// In the VGA depths the valid pairs start at 1; pair 32 gives 31, so foreground 31 % 16 = 15 and
// background 31 / 16 = 1.
PairColours ColoursOfPair(int pair, ColourDepth depth) {
  if (DrawsInVgaPalette(depth)) {
    int colours = pair - 1;
    return PairColours{VgaColourFor(static_cast<uint8_t>(colours % 16), depth),
                       VgaColourFor(static_cast<uint8_t>(colours / 16), depth)};
  }
  int colours = depth == ColourDepth::Sixteen ? 16 : depth == ColourDepth::Eight ? 8 : 1;
  return PairColours{pair % colours, pair / colours};
}

int PairCount(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Mono:
      return 1;
    case ColourDepth::Eight:
      return 64;
    case ColourDepth::Sixteen:
      return 256;
    default:
      // Both VGA depths: pairs 1 to 256, plus the pair 0 they leave unused.
      return 257;
  }
}

ScreenImage TakeImage(const pc::Machine& machine) {
  ScreenImage image;
  uint16_t segment = machine.DisplaySegment();
  for (int index = 0; index < ImageCells; ++index) {
    // A cell takes two bytes, and the cast makes the offset wrap within the 64 KB segment.
    image.Cells[index] =
        machine.ReadWord(segment, static_cast<uint16_t>(machine.PageOffset + index * 2));
  }
  image.BlinkEnabled = machine.BlinkEnabled;
  return image;
}

std::vector<int> ChangedCells(const ScreenImage* shown, const ScreenImage& now) {
  std::vector<int> changed;
  for (int index = 0; index < ImageCells; ++index) {
    uint16_t cell = now.Cells[index];
    // Turning blinking on or off alters the background of cells with attribute bit 7 set, so only
    // those are redrawn when their word is unchanged.
    bool differs = shown == nullptr || shown->Cells[index] != cell ||
                   (shown->BlinkEnabled != now.BlinkEnabled && (cell & 0x8000) != 0);
    if (differs) {
      changed.push_back(index);
    }
  }
  return changed;
}

char StandInOf(uint8_t byte) {
  // The accented letters and currency signs 80h-A7h, in code page order.
  constexpr std::string_view Letters = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao";
  if (byte >= 0x20 && byte < 0x7F) {
    return static_cast<char>(byte);
  }
  // The string's length sets the upper end of the range, A7h, so lengthening it shifts later bytes
  // out of the switch.
  if (byte >= 0x80 && byte < 0x80 + Letters.size()) {
    return Letters[byte - 0x80];
  }
  switch (byte) {
    case 0x00:
      return ' ';
    case 0x10:
    case 0x1A:
    case 0xAF:
      return '>';
    case 0x11:
    case 0x1B:
    case 0xAE:
      return '<';
    case 0x18:
    case 0x1E:
      return '^';
    case 0x19:
    case 0x1F:
      return 'v';
    case 0xAD:
      return '!';
    case 0xE1:
      return 's';  // sharp s, which code page 437 also uses as beta
    case 0xE6:
      return 'u';  // micro sign
    case 0xF9:
    case 0xFA:
      return '.';
    default:
      return '?';
  }
}

namespace {

// A byte's glyph in the locale's own multibyte form, or its stand-in where the locale has
// none.
void AppendInLocale(std::string& text, uint8_t byte) {
  char32_t glyph = cp437::GlyphOf(byte);
  // Tests the glyph, not the byte, so byte 00h is written as a blank and a control byte still goes
  // through its graphic glyph.
  if (glyph < 0x80) {
    text += static_cast<char>(glyph);
    return;
  }
  char buffer[MB_LEN_MAX];
  // A fresh state for each character keeps a failed conversion from affecting the next one.
  std::mbstate_t state{};
  size_t length = std::wcrtomb(buffer, static_cast<wchar_t>(glyph), &state);
  if (length == static_cast<size_t>(-1)) {
    text += StandInOf(byte);
  } else {
    text.append(buffer, length);
  }
}

}  // namespace

std::vector<std::string> WrapAtBlanks(const std::string& text, int width) {
  // A width of zero or less counts as 1; with a limit of 0 the hard cut would not advance and the
  // loop would not end.
  const size_t limit = static_cast<size_t>(std::max(width, 1));
  std::vector<std::string> rows;
  size_t start = 0;
  while (text.size() - start > limit) {
    // The search starts one past the row, so a word that exactly fills it stays whole: "hello
    // world" at width 5 finds the blank at 5 and gives "hello" and "world".
    size_t blank = text.rfind(' ', start + limit);
    // A blank at or before `start` would make an empty row or belongs to an earlier one, so the
    // word is cut: "abcdef" at width 4 gives "abcd" and "ef".
    if (blank == std::string::npos || blank <= start) {
      rows.push_back(text.substr(start, limit));
      start += limit;
    } else {
      rows.push_back(text.substr(start, blank - start));
      start = blank + 1;
    }
  }
  // Empty text still gives one empty row, so ConsoleText keeps blank lines.
  rows.push_back(text.substr(start));
  return rows;
}

std::string ConsoleText(const std::vector<std::string>& lines, const std::vector<size_t>& wrapped,
                        bool utf8, int width) {
  std::vector<std::string> joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    // `wrapped` holds indices into `lines`. The first line starts a new one even if listed, as
    // there is nothing to append it to.
    if (!joined.empty() && std::find(wrapped.begin(), wrapped.end(), i) != wrapped.end()) {
      joined.back() += lines[i];
    } else {
      joined.push_back(lines[i]);
    }
  }
  std::string text;
  for (const std::string& line : joined) {
    // Wrapping comes before encoding, while one byte is still one column; afterwards a glyph may
    // take up to three bytes in UTF-8.
    for (const std::string& row : WrapAtBlanks(line, width)) {
      if (utf8) {
        text += cp437::GlyphsToUtf8(row);
      } else {
        for (char c : row) {
          AppendInLocale(text, static_cast<uint8_t>(c));
        }
      }
      text += "\r\n";
    }
  }
  return text;
}

}  // namespace kandrel::platform::terminal
