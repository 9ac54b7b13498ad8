// The pure step from the machine's cells to what the terminal shows: each attribute as
// terminal colours and colour pairs, each code page 437 byte as a glyph (Unicode, line
// drawing or a plain stand-in), the cells that changed since the last drawing, and the
// console lines as terminal text. No terminal is touched here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace kandrel::platform::terminal {

constexpr int ImageColumns = 80;
constexpr int ImageRows = 25;
constexpr int ImageCells = ImageColumns * ImageRows;

/// Mono, 8 and 16 colours use the terminal's own palette; with 256 colours (Palette256) or
/// direct colour the 16 attributes are drawn in the VGA palette, the same in every theme.
enum class ColourDepth { Mono, Eight, Sixteen, Palette256, Direct };
/// How glyphs reach the terminal: Unicode, or (without UTF-8) the boxes in line drawing or
/// in + - | as one group.
enum class GlyphSet { Unicode, LineDrawing, Plain };

/// What one cell looks like on the terminal.
struct CellLook {
  char32_t Glyph = U' ';   // with LineChar set: the plain form, for terminals without it
  char LineChar = 0;       // line-drawing character by its VT100 letter ('q', 'x', 'l'..)
  int32_t Foreground = 7;  // terminal colour numbers (red 1, blue 4); with 256 colours the
  int32_t Background = 0;  // palette entry, with direct colour the RGB value (RRGGBBh)
  bool Bold = false;
  bool Reverse = false;
  bool operator==(const CellLook&) const = default;
};

/// BIOS colour order (blue 1, red 4) to the terminal's (red 1, blue 4).
uint8_t TerminalColour(uint8_t biosColour);
/// The VGA screen's colour of a BIOS colour number (0-15) as RRGGBBh.
int32_t VgaColour(uint8_t biosColour);
/// The entry of the 256-colour palette nearest to it, from the colour cube and the grey ramp
/// (16-255), never one of the first 16, which follow the terminal's theme.
uint8_t VgaPaletteEntry(uint8_t biosColour);
/// The look of a cell word. With blinking enabled attribute bit 7 would blink; blinking is
/// never shown, so it is simply dropped; without it the bit makes the background bright.
CellLook LookOf(uint16_t cell, bool blinkEnabled, ColourDepth depth, GlyphSet glyphs);

/// The 16 colours a terminal shows when nothing changed its palette (xterm's), as RRGGBBh,
/// by terminal colour number.
int32_t DefaultTerminalColour(uint8_t terminalColour);
/// The contrast ratio of two RRGGBBh colours (1 to 21), from their relative luminance.
double ContrastRatio(int32_t first, int32_t second);
/// The escape sequences that set the terminal's colours 0-15 to the VGA palette (OSC 4),
/// and the one that gives the terminal its own palette back (OSC 104).
std::string SetVgaPaletteSequence();
std::string ResetPaletteSequence();
/// Text whose colours stand below 3:1 in the palette in use (the VGA one when `vgaPalette`,
/// else the terminal's own) is drawn bold, so that the host's colours stay as chosen and the
/// letters still read; blanks and box glyphs are left alone. A dark-shade cell (the filled
/// part of a progress bar over a light-shade track) in such colours becomes a full block in
/// black or white, whichever stands further from its background, so that the filled part
/// stands at least 3:1 from the track.
void MarkFaintText(CellLook& look, uint16_t cell, bool blinkEnabled, bool vgaPalette,
                   ColourDepth depth, GlyphSet glyphs);

/// The colour pair a look is drawn with; pair 0 is black on black in the terminal's own
/// colours, and the VGA palette's pairs are 1 to 256.
int PairOf(const CellLook& look, ColourDepth depth);
struct PairColours {
  int32_t Foreground = 0;
  int32_t Background = 0;
};
/// The colours the terminal is given for a pair, inverse of PairOf.
PairColours ColoursOfPair(int pair, ColourDepth depth);
int PairCount(ColourDepth depth);

/// The 80 x 25 cells of the display page and the blink setting they are seen with.
struct ScreenImage {
  std::array<uint16_t, ImageCells> Cells{};
  bool BlinkEnabled = true;
};
/// The page the machine's display shows (DisplaySegment() at PageOffset).
ScreenImage TakeImage(const pc::Machine& machine);
/// Cells (row * 80 + column) that look different in `now` than in `shown`; every cell when
/// nothing is shown yet (nullptr).
std::vector<int> ChangedCells(const ScreenImage* shown, const ScreenImage& now);

/// What a code page 437 byte is shown as where the locale has no form of its glyph: the
/// letter without its accent, an arrow as ^ v < >, anything else as '?'; always one ASCII
/// character, so the cell stays one cell wide.
char StandInOf(uint8_t byte);

/// Console lines as the terminal gets them after the program: each line by its glyphs, in
/// UTF-8 or else in the locale's character set (stand-ins where it has none), and CR LF.
/// A line the console wrapped at its right edge (its continuations listed in `wrapped`) is
/// joined again and wrapped at the terminal's `width` instead, at a blank where one is.
std::string ConsoleText(const std::vector<std::string>& lines, const std::vector<size_t>& wrapped,
                        bool utf8, int width);
/// The lines of the joined console text, each at most `width` characters, broken at the last
/// blank that fits (the blank dropped), or within a word only where it alone is wider.
std::vector<std::string> WrapAtBlanks(const std::string& text, int width);

}  // namespace kandrel::platform::terminal
