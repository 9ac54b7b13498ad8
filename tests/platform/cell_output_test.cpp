#include "platform/cell_output.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <clocale>
#include <set>
#include <string>
#include <utility>

#include "platform/cp437.h"

namespace kandrel::platform::terminal {
namespace {

// BIOS colours 0-15 (black, blue, green, cyan, red, magenta, brown, light grey, and their
// bright forms) by the terminal's numbers (black, red, green, yellow, blue, magenta, cyan,
// white, and the bright forms).
constexpr uint8_t TerminalOfBios[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

TEST(CellOutputColours, BiosOrderBecomesTheTerminalsOrder) {
  // The two orders differ by swapping bit 0 and bit 2, blue and red: 1 becomes 4, 3 becomes 6 and
  // 14 becomes 11, while 2 and 8 stay.
  for (int bios = 0; bios < 16; ++bios) {
    SCOPED_TRACE(bios);
    EXPECT_EQ(TerminalColour(static_cast<uint8_t>(bios)), TerminalOfBios[bios]);
  }
}

TEST(CellOutputColours, EveryAttributeWithSixteenColours) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    SCOPED_TRACE(attribute);
    // The low four bits of the attribute are the foreground, the high four the background.
    // Attribute 9Eh thus has foreground 14 and background 9, or background 1 once bit 7 is taken
    // for blinking.
    auto cell = static_cast<uint16_t>(attribute << 8 | 'A');
    CellLook bright = LookOf(cell, false, ColourDepth::Sixteen, GlyphSet::Unicode);
    EXPECT_EQ(bright.Foreground, TerminalOfBios[attribute & 0x0F]);
    EXPECT_EQ(bright.Background, TerminalOfBios[attribute >> 4]);
    EXPECT_FALSE(bright.Bold);
    EXPECT_FALSE(bright.Reverse);
    // With blinking enabled bit 7 would blink; it is not shown and the background stays dark.
    CellLook blinking = LookOf(cell, true, ColourDepth::Sixteen, GlyphSet::Unicode);
    EXPECT_EQ(blinking.Foreground, TerminalOfBios[attribute & 0x0F]);
    EXPECT_EQ(blinking.Background, TerminalOfBios[(attribute >> 4) & 0x07]);
  }
}

TEST(CellOutputColours, EveryAttributeWithEightColoursTurnsBrightForegroundsBold) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    SCOPED_TRACE(attribute);
    // The brightness bit of the background is dropped with either blink setting, because eight
    // colours have no bright form and bold affects just the foreground. Attribute 9Eh gives
    // foreground 6, shown as terminal colour 3 in bold, on background 1, shown as 4.
    for (bool blink : {false, true}) {
      CellLook look = LookOf(static_cast<uint16_t>(attribute << 8 | 'A'), blink, ColourDepth::Eight,
                             GlyphSet::Unicode);
      EXPECT_EQ(look.Foreground, TerminalOfBios[attribute & 0x07]);
      EXPECT_EQ(look.Background, TerminalOfBios[(attribute >> 4) & 0x07]);
      EXPECT_EQ(look.Bold, (attribute & 0x08) != 0);
      EXPECT_FALSE(look.Reverse);
    }
  }
}

TEST(CellOutputColours, WithoutColoursLightBackgroundsAreReverseVideo) {
  // Bold follows attribute bit 3 and reverse follows the background bits 4 to 6. So 1Eh, with
  // background 1, is reversed, while 8Fh, where bit 7 alone is set in the upper half, is not.
  const struct {
    uint8_t Attribute;
    bool Bold;
    bool Reverse;
  } cases[] = {{0x07, false, false}, {0x0F, true, false}, {0x70, false, true},
               {0x1E, true, true},   {0x8F, true, false}, {0x00, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Attribute);
    CellLook look = LookOf(static_cast<uint16_t>(c.Attribute << 8 | 'A'), false, ColourDepth::Mono,
                           GlyphSet::Unicode);
    EXPECT_EQ(look.Bold, c.Bold);
    EXPECT_EQ(look.Reverse, c.Reverse);
  }
}

TEST(CellOutputColours, EachColourCombinationHasAPairOfItsOwnThatGivesItsColours) {
  for (ColourDepth depth : {ColourDepth::Eight, ColourDepth::Sixteen}) {
    std::set<std::pair<int, int>> combinations;
    std::set<int> pairs;
    for (int attribute = 0; attribute < 256; ++attribute) {
      SCOPED_TRACE(attribute);
      CellLook look =
          LookOf(static_cast<uint16_t>(attribute << 8 | 'A'), false, depth, GlyphSet::Unicode);
      int pair = PairOf(look, depth);
      // A failed range check has to stop the test here, since the number is handed to
      // ColoursOfPair next.
      ASSERT_GE(pair, 0);
      ASSERT_LT(pair, PairCount(depth));
      PairColours colours = ColoursOfPair(pair, depth);
      EXPECT_EQ(colours.Foreground, look.Foreground);
      EXPECT_EQ(colours.Background, look.Background);
      // Pair 0 is kept for black on black; no other combination may get it.
      EXPECT_EQ(pair == 0, look.Foreground == 0 && look.Background == 0);
      combinations.insert({look.Foreground, look.Background});
      pairs.insert(pair);
    }
    // Equal sizes show that a combination does not get two numbers. With the range check above,
    // the next line shows that the numbers have no gaps: 64 pairs for eight colours, 256 for
    // sixteen.
    EXPECT_EQ(pairs.size(), combinations.size());
    EXPECT_EQ(static_cast<int>(pairs.size()), PairCount(depth));
  }
}

TEST(CellOutputGlyphs, EveryByteHasAGraphicGlyphOfItsOwn) {
  // Bytes 01h to FFh are inserted, so the set reaches 255 entries only if no two of them share a
  // glyph.
  std::set<char32_t> glyphs;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    CellLook look = LookOf(static_cast<uint16_t>(0x0700 | byte), false, ColourDepth::Sixteen,
                           GlyphSet::Unicode);
    EXPECT_EQ(look.Glyph, cp437::GlyphOf(static_cast<uint8_t>(byte)));
    EXPECT_EQ(look.LineChar, 0);
    // A control character would act on the terminal instead of showing.
    EXPECT_TRUE(look.Glyph >= 0x20 && look.Glyph != 0x7F &&
                !(look.Glyph >= 0x80 && look.Glyph < 0xA0));
    if (byte != 0) {
      glyphs.insert(look.Glyph);
    }
  }
  EXPECT_EQ(glyphs.size(), 255u);  // one to one; 00h shows as the blank 20h does
  EXPECT_EQ(LookOf(0x0700, false, ColourDepth::Sixteen, GlyphSet::Unicode).Glyph, U' ');
}

// The range covers the Unicode box drawing characters and the block elements after them, so shades
// and solid blocks count as boxes too.
bool IsBoxGlyph(char32_t glyph) {
  return glyph >= 0x2500 && glyph <= 0x259F;
}

TEST(CellOutputGlyphs, WithoutUnicodeBoxesAreDrawnAsOneGroup) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    auto cell = static_cast<uint16_t>(0x0700 | byte);
    char32_t glyph = cp437::GlyphOf(static_cast<uint8_t>(byte));
    CellLook lines = LookOf(cell, false, ColourDepth::Eight, GlyphSet::LineDrawing);
    CellLook plain = LookOf(cell, false, ColourDepth::Eight, GlyphSet::Plain);
    EXPECT_EQ(plain.LineChar, 0);
    if (IsBoxGlyph(glyph)) {
      // The search also fails for a LineChar of 0, so a box byte without a line-drawing letter is
      // caught.
      EXPECT_NE(std::string("qxlkmjtuvwna0").find(lines.LineChar), std::string::npos);
      EXPECT_NE(std::u32string(U"+-|#").find(plain.Glyph), std::u32string::npos);
      // In line-drawing mode the glyph still holds the plain character, next to the letter in
      // LineChar.
      EXPECT_EQ(lines.Glyph, plain.Glyph);
    } else {
      EXPECT_EQ(lines.LineChar, 0);
      EXPECT_EQ(lines.Glyph, glyph);
      EXPECT_EQ(plain.Glyph, glyph);
    }
  }
}

TEST(CellOutputGlyphs, BoxCharactersKeepTheirShapeInLineDrawing) {
  // The letters are those of the VT100 line-drawing set, which has single lines only. Double and
  // mixed corners therefore share the letter of the single one: DAh, C9h and D5h all give 'l'.
  const struct {
    uint8_t Byte;
    char LineChar;
    char32_t Plain;
  } cases[] = {
      {0xDA, 'l', U'+'}, {0xBF, 'k', U'+'}, {0xC0, 'm', U'+'}, {0xD9, 'j', U'+'}, {0xC9, 'l', U'+'},
      {0xBB, 'k', U'+'}, {0xC8, 'm', U'+'}, {0xBC, 'j', U'+'}, {0xC4, 'q', U'-'}, {0xCD, 'q', U'-'},
      {0xB3, 'x', U'|'}, {0xBA, 'x', U'|'}, {0xC3, 't', U'+'}, {0xB4, 'u', U'+'}, {0xC1, 'v', U'+'},
      {0xC2, 'w', U'+'}, {0xC5, 'n', U'+'}, {0xCE, 'n', U'+'}, {0xD5, 'l', U'+'}, {0xB7, 'k', U'+'},
      {0xB1, 'a', U'#'}, {0xDB, '0', U'#'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Byte);
    auto cell = static_cast<uint16_t>(0x7000 | c.Byte);
    EXPECT_EQ(LookOf(cell, false, ColourDepth::Eight, GlyphSet::LineDrawing).LineChar, c.LineChar);
    EXPECT_EQ(LookOf(cell, false, ColourDepth::Eight, GlyphSet::Plain).Glyph, c.Plain);
  }
}

// Fills the image with blanks in light grey on black (attribute 07h, character 20h).
ScreenImage Blank() {
  ScreenImage image;
  image.Cells.fill(0x0720);
  return image;
}

TEST(CellOutputDrawing, OnlyChangedCellsAreDrawnAgain) {
  ScreenImage shown = Blank();
  // Without an earlier image there is nothing to compare with, so the whole screen counts as
  // changed.
  EXPECT_EQ(ChangedCells(nullptr, shown).size(), static_cast<size_t>(ImageCells));
  EXPECT_TRUE(ChangedCells(&shown, shown).empty());

  ScreenImage now = shown;
  now.Cells[0] = 0x0741;               // character
  now.Cells[81] = 0x1F20;              // attribute only
  now.Cells[ImageCells - 1] = 0x0758;  // bottom right
  // The vectors are compared in order, so the indexes must also come out ascending.
  EXPECT_EQ(ChangedCells(&shown, now), (std::vector<int>{0, 81, ImageCells - 1}));
}

TEST(CellOutputDrawing, BlinkSwitchRedrawsOnlyCellsWithAttributeBitSeven) {
  ScreenImage shown = Blank();
  shown.Cells[5] = 0x8F41;
  shown.Cells[6] = 0x7F41;
  shown.Cells[1999] = 0xF020;
  ScreenImage now = shown;
  // The cells stay the same and just the switch is flipped. It changes the meaning of attribute
  // bit 7, so 8Fh and F0h must be redrawn, while 7Fh in cell 6 looks the same as before.
  now.BlinkEnabled = !shown.BlinkEnabled;
  EXPECT_EQ(ChangedCells(&shown, now), (std::vector<int>{5, 1999}));
}

TEST(CellOutputDrawing, ImageIsTheDisplayedPageOfTheDisplayedAdapter) {
  pc::Machine machine;
  machine.PageOffset = 0x1000;
  // A cell takes two bytes, so cell 81 lies 162 bytes into the page, and the page offset is added
  // to that. The three words written differ, so the value read tells which page and which segment
  // it came from.
  machine.WriteWord(0xB800, 0x1000 + 2 * 81, 0x1E41);
  machine.WriteWord(0xB800, 2 * 81, 0x0742);  // page 0, not shown
  machine.WriteWord(0xB000, 0x1000 + 2 * 81, 0x0F43);
  machine.BlinkEnabled = false;
  ScreenImage colour = TakeImage(machine);
  EXPECT_EQ(colour.Cells[81], 0x1E41);
  EXPECT_FALSE(colour.BlinkEnabled);
  // CRT port 3B4h is that of the monochrome adapter, so the image now comes from segment B000h,
  // with the page offset unchanged.
  machine.CrtPort = 0x3B4;
  EXPECT_EQ(TakeImage(machine).Cells[81], 0x0F43);
}

TEST(CellOutputConsole, LinesEndWithCarriageReturnAndLineFeed) {
  std::vector<std::string> lines = {"Kandrel v2.21", "",
                                    "\x81"
                                    "bergeben.\x01"};
  EXPECT_EQ(ConsoleText(lines, {}, true, 80),
            "Kandrel v2.21\r\n\r\n\xc3\xbc"
            "bergeben.\xe2\x98\xba\r\n");
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(ConsoleText(lines, {}, false, 80), "Kandrel v2.21\r\n\r\nubergeben.?\r\n");
}

// A line the 80-column console wrapped is one line again, wrapped at the terminal's width
// and only at blanks; a word wider than the terminal alone is cut.
TEST(CellOutputConsole, WrappedLinesAreJoinedAndWrappedAtTheTerminalsWidthAtBlanks) {
  const std::string name = "C:\\POST\\AUTOEXEC\\";
  const std::string longLine =
      "5 Nachrichten nach " + name + " geschrieben: KND1.MSG bis KND5.MSG.";
  const struct {
    int width;
    std::string expected;
  } cases[] = {
      {132, longLine + "\r\n"},
      {30, "5 Nachrichten nach\r\n" + name + " geschrieben:\r\nKND1.MSG bis KND5.MSG.\r\n"},
      {10,
       "5\r\nNachrichte\r\nn "
       "nach\r\nC:\\POST\\AU\r\nTOEXEC\\\r\ngeschriebe\r\nn:\r\nKND1.MSG\r\nbis\r\nKND5.MSG.\r\n"},
  };
  // As the console records it: cut at 40 here, the second piece marked as going on.
  std::vector<std::string> lines = {"Banner", longLine.substr(0, 40), longLine.substr(40), "Ende"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(ConsoleText(lines, {2}, true, c.width), "Banner\r\n" + c.expected + "Ende\r\n");
  }
}

TEST(CellOutputGlyphs, StandInsKeepLettersAndArrowsReadable) {
  const struct {
    uint8_t Byte;
    char StandIn;
  } cases[] = {{'A', 'A'},  {' ', ' '},  {'~', '~'},  {0x00, ' '}, {0x84, 'a'}, {0x94, 'o'},
               {0x81, 'u'}, {0x8E, 'A'}, {0x99, 'O'}, {0x9A, 'U'}, {0xE1, 's'}, {0x80, 'C'},
               {0x82, 'e'}, {0xA4, 'n'}, {0xA5, 'N'}, {0xA7, 'o'}, {0x18, '^'}, {0x19, 'v'},
               {0x1E, '^'}, {0x1F, 'v'}, {0x10, '>'}, {0x11, '<'}, {0x1A, '>'}, {0x1B, '<'},
               {0x01, '?'}, {0x7F, '?'}, {0xA8, '?'}, {0xC4, '?'}, {0xFF, '?'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Byte);
    EXPECT_EQ(StandInOf(c.Byte), c.StandIn);
  }
  // Whatever the byte, the stand-in is one printable ASCII character: it never moves the
  // cells after it, nor acts on the terminal.
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    char standIn = StandInOf(static_cast<uint8_t>(byte));
    EXPECT_TRUE(standIn >= 0x20 && standIn < 0x7F);
  }
}

}  // namespace
// With 256 colours the 16 attributes are drawn in the nearest cube or grey-ramp entries of
// the VGA colours, with direct colour in the VGA colours themselves; never in the terminal's
// own first 16, which follow its theme.
TEST(CellOutputColours, VgaPaletteOnTerminalsWith256OrDirectColour) {
  // Colour cube entries are 16 + 36 * red + 6 * green + blue with levels 0 to 5: yellow FFFF55h is
  // 16 + 180 + 30 + 1 = 227. Greys come from the ramp that starts at 232, so light grey is 248.
  // Black is 16 in the palette and 010101h in direct colour, not 0, which keeps it out of the
  // terminal's first 16.
  const struct {
    const char* name;
    uint8_t attribute;
    int32_t palette256Foreground, palette256Background;
    int32_t directForeground, directBackground;
  } cases[] = {
      {"frame: black on light grey", 0x70, 16, 248, 0x010101, 0xAAAAAA},
      {"heading: yellow on light grey", 0x7E, 227, 248, 0xFFFF55, 0xAAAAAA},
      {"input: yellow on blue", 0x1E, 227, 19, 0xFFFF55, 0x0000AA},
      {"white on red", 0x4F, 231, 124, 0xFFFFFF, 0xAA0000},
      {"light grey on black", 0x07, 248, 16, 0xAAAAAA, 0x010101},
      {"dark grey on brown", 0x68, 240, 130, 0x555555, 0xAA5500},
      {"light cyan on green", 0x2B, 87, 34, 0x55FFFF, 0x00AA00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = static_cast<uint16_t>(c.attribute << 8 | 'A');
    CellLook palette = LookOf(cell, false, ColourDepth::Palette256, GlyphSet::Unicode);
    EXPECT_EQ(palette.Foreground, c.palette256Foreground);
    EXPECT_EQ(palette.Background, c.palette256Background);
    EXPECT_FALSE(palette.Bold);
    CellLook direct = LookOf(cell, false, ColourDepth::Direct, GlyphSet::Unicode);
    EXPECT_EQ(direct.Foreground, c.directForeground);
    EXPECT_EQ(direct.Background, c.directBackground);
  }
  for (ColourDepth depth : {ColourDepth::Palette256, ColourDepth::Direct}) {
    std::set<int> pairs;
    for (int attribute = 0; attribute < 256; ++attribute) {
      CellLook look =
          LookOf(static_cast<uint16_t>(attribute << 8 | 'A'), false, depth, GlyphSet::Unicode);
      int pair = PairOf(look, depth);
      // Unlike with eight or sixteen colours, black on black gets a number of its own here too, so
      // the 256 attributes need 256 pairs besides pair 0.
      ASSERT_GE(pair, 1) << "pair 0 has the terminal's own colours";
      ASSERT_LT(pair, PairCount(depth));
      PairColours colours = ColoursOfPair(pair, depth);
      EXPECT_EQ(colours.Foreground, look.Foreground) << attribute;
      EXPECT_EQ(colours.Background, look.Background) << attribute;
      pairs.insert(pair);
    }
    EXPECT_EQ(pairs.size(), 256u);
  }
}

TEST(CellOutputContrast, RatiosOfKnownPairs) {
  EXPECT_NEAR(ContrastRatio(0x000000, 0xFFFFFF), 21.0, 0.01);
  EXPECT_NEAR(ContrastRatio(0xFFFFFF, 0x000000), 21.0, 0.01);
  EXPECT_NEAR(ContrastRatio(0xAAAAAA, 0xAAAAAA), 1.0, 0.001);
  // The default hot-key colours, yellow on light grey, in the VGA palette and in xterm's.
  EXPECT_NEAR(ContrastRatio(VgaColour(0x0E), VgaColour(0x07)), 2.2, 0.05);
  EXPECT_NEAR(ContrastRatio(DefaultTerminalColour(11), DefaultTerminalColour(7)), 1.17, 0.02);
}

TEST(CellOutputContrast, PaletteSequencesSetTheVgaColoursInTerminalOrder) {
  const std::string set = SetVgaPaletteSequence();
  EXPECT_EQ(set.rfind("\x1b]4;0;rgb:00/00/00\x1b\\\x1b]4;1;rgb:aa/00/00\x1b\\", 0), 0u) << set;
  EXPECT_NE(set.find("\x1b]4;4;rgb:00/00/aa\x1b\\"), std::string::npos);   // blue: BIOS 1
  EXPECT_NE(set.find("\x1b]4;11;rgb:ff/ff/55\x1b\\"), std::string::npos);  // yellow: BIOS 14
  EXPECT_EQ(std::count(set.begin(), set.end(), ']'), 16);
  EXPECT_EQ(ResetPaletteSequence(), "\x1b]104\x1b\\");
}

// Text below 3:1 turns bold in the palette in use; other text and glyphs stay as they are.
TEST(CellOutputContrast, FaintTextIsDrawnBold) {
  const struct {
    uint16_t cell;
    bool vga;
    bool bold;
  } cases[] = {
      {0x7E41, true, true},   // yellow on grey: a hot key
      {0x7E41, false, true},  // the same in xterm's colours
      {0x7041, true, false},  // black on grey
      {0x1E41, true, false},  // yellow on blue
      {0x7EB2, true, false},  // a shade cell of the bar
      {0x7E20, true, false},  // a blank
      {0x7E81, true, true},   // an umlaut is text
      {0x3B41, false, true},  // light cyan on cyan in xterm's colours
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    CellLook look = LookOf(c.cell, false, ColourDepth::Sixteen, GlyphSet::Unicode);
    MarkFaintText(look, c.cell, false, c.vga, ColourDepth::Sixteen, GlyphSet::Unicode);
    EXPECT_EQ(look.Bold, c.bold);
  }
}

// The filled part of the bar (dark shade in the hot-key colours) over its track (light shade,
// black on light grey): in faint colours a full block in black, which stands well apart from
// the track; in colours that read it stays as it is.
TEST(CellOutputContrast, FaintFilledBarBecomesASolidBlockApartFromTheTrack) {
  for (ColourDepth depth : {ColourDepth::Sixteen, ColourDepth::Palette256, ColourDepth::Direct}) {
    SCOPED_TRACE(static_cast<int>(depth));
    CellLook filled = LookOf(0x7EB2, false, depth, GlyphSet::Unicode);
    MarkFaintText(filled, 0x7EB2, false, true, depth, GlyphSet::Unicode);
    EXPECT_EQ(filled, LookOf(0x70DB, false, depth, GlyphSet::Unicode));
    EXPECT_EQ(filled.Glyph, U'\u2588');
    EXPECT_GE(ContrastRatio(VgaColour(0x00), VgaColour(0x07)), 3.0);
    CellLook onBlue = LookOf(0x1EB2, false, depth, GlyphSet::Unicode);
    MarkFaintText(onBlue, 0x1EB2, false, true, depth, GlyphSet::Unicode);
    EXPECT_EQ(onBlue, LookOf(0x1EB2, false, depth, GlyphSet::Unicode));
  }
}

}  // namespace kandrel::platform::terminal
