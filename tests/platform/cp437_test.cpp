/*
 * Checks the code page 437 conversions in three steps: single bytes to glyphs and back, whole
 * strings from and to UTF-8, and the lossy form with a substitute character. The glyph table is
 * compared with hand-picked pairs and, where iconv knows the code page, with the system's
 * converter. Bytes below 0x20 and 0x7F have two faces: GlyphOf gives their picture, ToUtf8 gives
 * the control character, and ByteOf takes both back to the same byte.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace kandrel::platform::cp437 {
namespace {

TEST(Cp437, GlyphsOfControlAndUpperBytes) {
  struct Case {
    uint8_t Byte;
    char32_t Glyph;
  } cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x02, U'☻'}, {0x0A, U'◙'},   {0x0D, U'♪'}, {0x10, U'►'},
      {0x1B, U'←'}, {0x1F, U'▼'}, {0x20, U' '}, {0x41, U'A'},   {0x7E, U'~'}, {0x7F, U'⌂'},
      {0x80, U'Ç'}, {0x84, U'ä'}, {0x8E, U'Ä'}, {0x94, U'ö'},   {0x99, U'Ö'}, {0x9A, U'Ü'},
      {0x81, U'ü'}, {0xE1, U'ß'}, {0xB3, U'│'}, {0xC9, U'╔'},   {0xDB, U'█'}, {0xE0, U'α'},
      {0xEC, U'∞'}, {0xF1, U'±'}, {0xFE, U'■'}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Byte));
    EXPECT_EQ(GlyphOf(c.Byte), c.Glyph);
  }
}

// The system's own converter knows the upper half of the code page; the table must agree.
TEST(Cp437, UpperHalfAgreesWithTheSystemConverter) {
  // UTF-32LE puts one code point into four bytes with no byte order mark, so on a little-endian
  // host the converter can write straight into a char32_t.
  iconv_t converter = iconv_open("UTF-32LE", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    GTEST_SKIP() << "no CP437 converter on this system";
  }
  for (int byte = 0x80; byte < 0x100; ++byte) {
    char in = static_cast<char>(byte);
    char32_t out = 0;
    char* inPointer = &in;
    char* outPointer = reinterpret_cast<char*>(&out);
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft),
              static_cast<size_t>(-1));
    EXPECT_EQ(GlyphOf(static_cast<uint8_t>(byte)), out) << "byte " << byte;
  }
  iconv_close(converter);
}

TEST(Cp437, EveryGlyphMapsBackToItsByte) {
  // Byte 0 is left out because it shows the same blank as 0x20, and ByteOf(U' ') answers 0x20.
  for (int byte = 1; byte < 0x100; ++byte) {
    EXPECT_EQ(ByteOf(GlyphOf(static_cast<uint8_t>(byte))), byte) << "byte " << byte;
  }
}

TEST(Cp437, ControlCharactersAreTheirOwnBytes) {
  for (char32_t control = 0; control < 0x20; ++control) {
    EXPECT_EQ(ByteOf(control), control);
  }
  EXPECT_EQ(ByteOf(0x7F), 0x7F);
  EXPECT_EQ(ByteOf(U' '), 0x20);
  EXPECT_FALSE(ByteOf(U'€').has_value());
  EXPECT_FALSE(ByteOf(U'日').has_value());
}

TEST(Cp437, FromUtf8ConvertsOrRefuses) {
  struct Case {
    const char* Utf8;
    // One character without a form, or one malformed sequence, refuses the whole string; no
    // partial result comes back.
    std::optional<std::string> Expected;
  } cases[] = {
      {"Empfänger", "Empf\x84nger"},
      {"Größe",
       "Gr\x94\xE1"
       "e"},
      {"plain", "plain"},
      {"", ""},
      {"a\nb", "a\nb"},
      {"☺⌂", "\x01\x7F"},
      {"╔═╗", "\xC9\xCD\xBB"},
      {"price €", std::nullopt},           // no code page 437 form
      {"\xC3", std::nullopt},              // cut sequence
      {"\xC0\xAF", std::nullopt},          // overlong
      {"\xED\xA0\x80", std::nullopt},      // surrogate
      {"\xF4\x90\x80\x80", std::nullopt},  // past U+10FFFF
      {"a\xFF"
       "b",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Utf8);
    EXPECT_EQ(FromUtf8(c.Utf8), c.Expected);
  }
}

TEST(Cp437, ToUtf8KeepsControlBytesAsControlCharacters) {
  EXPECT_EQ(ToUtf8("Empf\x84nger"), "Empfänger");
  EXPECT_EQ(ToUtf8(std::string("\x01\x0A\x1F\x7F", 4)), std::string("\x01\n\x1F\x7F", 4));
  EXPECT_EQ(ToUtf8("\xC9\xCD\xBB"), "╔═╗");
  EXPECT_EQ(ToUtf8("\xFF"), "\xC2\xA0");
}

TEST(Cp437, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int byte = 1; byte < 0x100; ++byte) {
    all += static_cast<char>(byte);
  }
  // Byte 0x01 travels as U+0001 and 0xFF as U+00A0, so bytes with a picture and bytes without one
  // both return unchanged.
  EXPECT_EQ(FromUtf8(ToUtf8(all)), all);
}

TEST(Cp437, LossyConversionReplacesWhatHasNoForm) {
  // One substitute stands for one character, not for one byte: each of the two kanji takes three
  // bytes in UTF-8 and gives a single '_'. A byte that starts no sequence also counts as one.
  EXPECT_EQ(FromUtf8Lossy("日本.txt", '_'), "__.txt");
  EXPECT_EQ(FromUtf8Lossy("a\xFF"
                          "b",
                          '_'),
            "a_b");
  EXPECT_EQ(FromUtf8Lossy("Größe", '_'),
            "Gr\x94\xE1"
            "e");
}

}  // namespace
}  // namespace kandrel::platform::cp437
