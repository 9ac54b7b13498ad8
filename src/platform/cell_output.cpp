#include "platform/cell_output.h"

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

char LineCharOf(uint8_t byte) {
  if (byte >= FirstBox && byte <= LastBox) {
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

}  // namespace

uint8_t TerminalColour(uint8_t biosColour) {
  return static_cast<uint8_t>((biosColour & 0x0A) | (biosColour & 0x01) << 2 |
                              (biosColour & 0x04) >> 2);
}

CellLook LookOf(uint16_t cell, bool blinkEnabled, ColourDepth depth, GlyphSet glyphs) {
  auto character = static_cast<uint8_t>(cell & 0xFF);
  auto attribute = static_cast<uint8_t>(cell >> 8);
  uint8_t foreground = attribute & 0x0F;
  uint8_t background = blinkEnabled ? (attribute >> 4) & 0x07 : attribute >> 4;
  CellLook look;
  look.Glyph = cp437::GlyphOf(character);
  if (glyphs != GlyphSet::Unicode) {
    if (char lineChar = LineCharOf(character)) {
      look.Glyph = PlainOf(lineChar);
      look.LineChar = glyphs == GlyphSet::LineDrawing ? lineChar : 0;
    }
  }
  switch (depth) {
    case ColourDepth::Sixteen:
      look.Foreground = TerminalColour(foreground);
      look.Background = TerminalColour(background);
      break;
    case ColourDepth::Eight:
      look.Foreground = TerminalColour(foreground & 0x07);
      look.Background = TerminalColour(background & 0x07);
      look.Bold = (foreground & 0x08) != 0;
      break;
    case ColourDepth::Mono:
      look.Bold = (foreground & 0x08) != 0;
      look.Reverse = (background & 0x07) != 0;
      break;
  }
  return look;
}

int PairOf(const CellLook& look, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Sixteen:
      return look.Background * 16 + look.Foreground;
    case ColourDepth::Eight:
      return look.Background * 8 + look.Foreground;
    case ColourDepth::Mono:
      break;
  }
  return 0;
}

PairColours ColoursOfPair(int pair, ColourDepth depth) {
  int colours = depth == ColourDepth::Sixteen ? 16 : depth == ColourDepth::Eight ? 8 : 1;
  return PairColours{static_cast<uint8_t>(pair % colours), static_cast<uint8_t>(pair / colours)};
}

int PairCount(ColourDepth depth) {
  return depth == ColourDepth::Sixteen ? 256 : depth == ColourDepth::Eight ? 64 : 1;
}

ScreenImage TakeImage(const pc::Machine& machine) {
  ScreenImage image;
  uint16_t segment = machine.DisplaySegment();
  for (int index = 0; index < ImageCells; ++index) {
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
  if (glyph < 0x80) {
    text += static_cast<char>(glyph);
    return;
  }
  char buffer[MB_LEN_MAX];
  std::mbstate_t state{};
  size_t length = std::wcrtomb(buffer, static_cast<wchar_t>(glyph), &state);
  if (length == static_cast<size_t>(-1)) {
    text += StandInOf(byte);
  } else {
    text.append(buffer, length);
  }
}

}  // namespace

std::string ConsoleText(const std::vector<std::string>& lines, bool utf8) {
  std::string text;
  for (const std::string& line : lines) {
    if (utf8) {
      text += cp437::GlyphsToUtf8(line);
    } else {
      for (char c : line) {
        AppendInLocale(text, static_cast<uint8_t>(c));
      }
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace kandrel::platform::terminal
