/*
 * Checks a decoder that turns the bytes a terminal sends into 16-bit key words, with the scan code
 * in the high byte and the character in the low one, so that a typed a is 0x1E61. Feed takes a
 * read and returns the keys it completes, while Silence tells the decoder that input has paused
 * and returns what only the pause could settle. One table of byte forms runs through several
 * tests: whole, byte by byte, and with no pause at all. Characters refused and mouse reports
 * gather inside the decoder, apart from the keys, until they are taken.
 */
#include "platform/keymap.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace kandrel::platform::keymap {
namespace {

using Keys = std::vector<uint16_t>;

// One input and the key words it must give, in order. An empty Expected would mean that the bytes
// give no key.
struct Case {
  const char* Name;
  // A string can hold a NUL byte, but one made from a literal ends at the first NUL, so the NUL
  // row builds its byte with a count instead.
  std::string Bytes;
  Keys Expected;
};

// Feeds everything at once, then lets the input fall silent.
Keys DecodeWhole(const std::string& bytes) {
  KeyDecoder decoder;
  Keys keys = decoder.Feed(bytes);
  // Keys that only a pause can settle come out here and belong after those of Feed. Without this
  // call a trailing lone ESC would be missing from the result.
  Keys late = decoder.Silence();
  keys.insert(keys.end(), late.begin(), late.end());
  // This holds only for input that does not end in a cut sequence: after such a cut the first
  // Silence leaves the decoder waiting for the late rest.
  EXPECT_FALSE(decoder.Waiting());
  return keys;
}

// Feeds one byte per read, with no silence in between.
Keys DecodeByteByByte(const std::string& bytes) {
  KeyDecoder decoder;
  Keys keys;
  for (char byte : bytes) {
    // Built with a count of one, so that a NUL byte too is fed as a byte and not as an empty read.
    Keys some = decoder.Feed(std::string(1, byte));
    keys.insert(keys.end(), some.begin(), some.end());
  }
  // The pause comes only after the last byte. One inside the loop would turn the ESC that opens a
  // sequence into an Escape key, 0x011B.
  Keys late = decoder.Silence();
  keys.insert(keys.end(), late.begin(), late.end());
  return keys;
}

// A hex escape in a literal takes in every hex digit that follows it. The bracket ends this one,
// but ESC before e, E or a digit has to be written as two adjacent literals in the tables below.
const std::string Csi = "\x1b[";
// Both prefixes have to be defined before the key table, which is built from them at start-up in
// the order of definition.
const std::string Ss3 = "\x1bO";

// Every row of the key table in the forms xterm, vt220, rxvt and the linux console send.
const std::vector<Case> KeyTableCases = {
    {"Escape kitty", Csi + "27u", {0x011B}},
    {"Enter", "\r", {0x1C0D}},
    {"Enter kitty", Csi + "13u", {0x1C0D}},
    {"Ctrl+Enter as LF", "\n", {0x1C0A}},
    {"Ctrl+Enter kitty", Csi + "13;5u", {0x1C0A}},
    {"Ctrl+Enter modifyOtherKeys", Csi + "27;5;13~", {0x1C0A}},
    {"Ctrl+J kitty", Csi + "106;5u", {0x1C0A}},
    {"Ctrl+J modifyOtherKeys", Csi + "27;5;106~", {0x1C0A}},
    {"Ctrl+K, Ctrl+Shift+J, Alt+J kitty stay letters",
     Csi + "107;5u" + Csi + "106;6u" + Csi + "106;3u",
     {0x250B, 0x240A, 0x2400}},
    {"Tab", "\t", {0x0F09}},
    {"Shift+Tab", Csi + "Z", {0x0F00}},
    {"Shift+Tab with modifier", Csi + "1;2Z", {0x0F00}},
    {"Shift+Tab kitty", Csi + "9;2u", {0x0F00}},
    {"Backspace DEL", "\x7f", {0x0E08}},
    {"Backspace BS", "\x08", {0x0E08}},
    {"Up Down Left Right CSI",
     Csi + "A" + Csi + "B" + Csi + "D" + Csi + "C",
     {0x4800, 0x5000, 0x4B00, 0x4D00}},
    {"Up Down Left Right SS3",
     Ss3 + "A" + Ss3 + "B" + Ss3 + "D" + Ss3 + "C",
     {0x4800, 0x5000, 0x4B00, 0x4D00}},
    {"Home forms",
     Csi + "H" + Csi + "1~" + Csi + "7~" + Ss3 + "H",
     {0x4700, 0x4700, 0x4700, 0x4700}},
    {"End forms",
     Csi + "F" + Csi + "4~" + Csi + "8~" + Ss3 + "F",
     {0x4F00, 0x4F00, 0x4F00, 0x4F00}},
    {"Page Up, Page Down, Insert, Delete",
     Csi + "5~" + Csi + "6~" + Csi + "2~" + Csi + "3~",
     {0x4900, 0x5100, 0x5200, 0x5300}},
    {"F1-F4 SS3", Ss3 + "P" + Ss3 + "Q" + Ss3 + "R" + Ss3 + "S", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"F1-F4 vt220",
     Csi + "11~" + Csi + "12~" + Csi + "13~" + Csi + "14~",
     {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"F1-F5 linux console",
     Csi + "[A" + Csi + "[B" + Csi + "[C" + Csi + "[D" + Csi + "[E",
     {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
    {"F5-F10",
     Csi + "15~" + Csi + "17~" + Csi + "18~" + Csi + "19~" + Csi + "20~" + Csi + "21~",
     {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400}},
    {"F11 F12", Csi + "23~" + Csi + "24~", {0x8500, 0x8600}},
    {"Ctrl-C", "\x03", {0x2E03}},
    {"Ctrl-A, Ctrl-Z, Ctrl-K", "\x01\x1a\x0b", {0x1E01, 0x2C1A, 0x250B}},
    {"Ctrl+c kitty", Csi + "99;5u", {0x2E03}},
    {"Alt+e as ESC prefix",
     "\x1b"
     "e",
     {0x1200}},
    {"Alt+E shifted as ESC prefix",
     "\x1b"
     "E",
     {0x1200}},
    {"Alt+digits",
     "\x1b"
     "1"
     "\x1b"
     "9"
     "\x1b"
     "0",
     {0x7800, 0x8000, 0x8100}},
    {"Alt+e kitty", Csi + "101;3u", {0x1200}},
    {"Alt+e modifyOtherKeys", Csi + "27;3;101~", {0x1200}},
    {"Alt+e with Num Lock kitty", Csi + "101;131u", {0x1200}},
    {"printable ASCII",
     "aA 1!~/?",
     {0x1E61, 0x1E41, 0x3920, 0x0231, 0x0221, 0x297E, 0x352F, 0x353F}},
    {"umlauts and sharp s", "\xc3\xa4\xc3\x96\xc3\x9f", {0x0084, 0x0099, 0x00E1}},
    {"box drawing character", "\xe2\x94\x82", {0x00B3}},
    {"kitty shifted letter", Csi + "97;2u", {0x1E41}},
    {"Alt with a whole sequence", "\x1b" + Csi + "A", {0x9800}},
    {"Ctrl+Right xterm", Csi + "1;5C", {0x7400}},
    {"Shift+F1 xterm", Csi + "1;2P", {0x5400}},
    {"rxvt Ctrl+Page Up", Csi + "5^", {0x8400}},
    {"rxvt Shift+Up, Ctrl+Up", Csi + "a" + Ss3 + "a", {0x4800, 0x8D00}},
    {"keypad Enter in application mode", Ss3 + "M", {0x1C0D}},
};

// In the forms with a modifier field, the field is one more than a sum of bits: Shift 1, Alt 2,
// Ctrl 4, Num Lock 128. So 5 is Ctrl alone, and 131 is 130 + 1, Alt with Num Lock, which must give
// the same word as Alt alone.
TEST(KeyDecoder, EveryKeyTableFormGivesItsKeyWord) {
  for (const Case& c : KeyTableCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DecodeWhole(c.Bytes), c.Expected);
  }
}

// The keys of all reads are joined before they are compared, so this checks which keys come and in
// what order, not at which byte each one appears.
TEST(KeyDecoder, SequencesSplitAcrossReadsDecodeOnceComplete) {
  for (const Case& c : KeyTableCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DecodeByteByByte(c.Bytes), c.Expected);
  }
}

// Sequences are complete keys without any silence: nothing waits behind them.
TEST(KeyDecoder, CompleteSequencesNeedNoSilence) {
  // This works because no row ends in a bare ESC: the table has Escape only in its kitty form,
  // which its final u completes.
  for (const Case& c : KeyTableCases) {
    SCOPED_TRACE(c.Name);
    KeyDecoder decoder;
    EXPECT_EQ(decoder.Feed(c.Bytes), c.Expected);
    EXPECT_FALSE(decoder.Waiting());
  }
}

TEST(KeyDecoder, AllCtrlLettersCarryTheLettersScanCode) {
  // Scan codes of A to Z on the US layout.
  const uint8_t scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int letter = 0; letter < 26; ++letter) {
    SCOPED_TRACE(static_cast<char>('A' + letter));
    auto control = static_cast<uint8_t>(letter + 1);
    // The scan code with no character is the word for Alt with the letter. For E, letter is 4 and
    // the scan code 0x12, which gives 0x1200; the plain e adds its character for 0x1265.
    auto alt = static_cast<uint16_t>(scans[letter] << 8);
    EXPECT_EQ(DecodeWhole(std::string("\x1b") + static_cast<char>('a' + letter)), Keys{alt});
    EXPECT_EQ(DecodeWhole(std::string(1, static_cast<char>('a' + letter))),
              Keys{static_cast<uint16_t>(alt | ('a' + letter))});
    // These four bytes are also Ctrl+H, I, J and M, but the key table gives them to other keys:
    // 0x08 is 0x0E08 there, not the 0x2308 that the letter H would make.
    if (control == 0x08 || control == 0x09 || control == 0x0A || control == 0x0D) {
      continue;  // Backspace, Tab, Ctrl+Enter and Enter
    }
    // The control code takes the place of the character: for C that is 0x2E00 with 0x03, so
    // 0x2E03.
    EXPECT_EQ(DecodeWhole(std::string(1, static_cast<char>(control))),
              Keys{static_cast<uint16_t>(alt | control)});
  }
}

TEST(KeyDecoder, LoneEscapeWaitsForSilence) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.Feed("\x1b"), Keys{});
  EXPECT_TRUE(decoder.Waiting());
  EXPECT_EQ(decoder.Silence(), Keys{0x011B});
  EXPECT_FALSE(decoder.Waiting());
  // The silence has used up the ESC, so x is a plain key. Had the ESC still been held, the result
  // would be Alt+X, 0x2D00.
  EXPECT_EQ(decoder.Feed("x"), Keys{0x2D78});
}

TEST(KeyDecoder, EscapeOrAltDependsOnTheSilence) {
  // In the cut row, ESC [1;5 is dropped at the first silence, A is swallowed as its late rest, the
  // second silence ends the skipping, and b gives 0x3062. A new ESC after a cut is not swallowed:
  // it starts a sequence of its own, here Down, 0x5000.
  struct Split {
    const char* Name;
    std::vector<std::string> Reads;  // a silence elapses between the reads
    Keys Expected;
  } cases[] = {
      {"escape then a letter", {"\x1b", "x"}, {0x011B, 0x2D78}},
      {"escape with a letter", {"\x1bx"}, {0x2D00}},
      {"two escapes after a silence", {"\x1b", "\x1b"}, {0x011B, 0x011B}},
      {"three escapes at once", {"\x1b\x1b\x1b"}, {0x011B, 0x0100}},
      {"ESC [ alone is Alt+[", {"\x1b["}, {0x1A00}},
      {"ESC O alone is Alt+O", {"\x1bO", "A"}, {0x1800, 0x1E41}},
      {"cut sequence and its late rest are dropped", {"\x1b[1;5", "A", "b"}, {0x3062}},
      {"cut sequence, then a new key", {"\x1b[1", "\x1b[B"}, {0x5000}},
      {"cut UTF-8 is dropped", {"\xc3", "a"}, {0x1E61}},
      {"linux console F-key cut after its bracket", {"\x1b[[", "A", "b"}, {0x3062}},
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.Name);
    KeyDecoder decoder;
    Keys keys;
    for (const std::string& read : c.Reads) {
      for (uint16_t key : decoder.Feed(read)) {
        keys.push_back(key);
      }
      // The last read is followed by a silence as well, which is what makes ESC [ on its own come
      // out as Alt+[.
      for (uint16_t key : decoder.Silence()) {
        keys.push_back(key);
      }
    }
    EXPECT_EQ(keys, c.Expected);
  }
}

// After a cut the skipping lasts for one silence only: a later key is a key again.
TEST(KeyDecoder, LateRestIsSkippedOnlyUntilTheNextSilence) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.Feed("\x1b[1;5"), Keys{});
  EXPECT_EQ(decoder.Silence(), Keys{});
  // Still waiting although nothing is left to give out: the caller has to report one more silence
  // to end the skipping.
  EXPECT_TRUE(decoder.Waiting());
  EXPECT_EQ(decoder.Silence(), Keys{});
  EXPECT_FALSE(decoder.Waiting());
  // A could have been the final byte of the cut sequence, so it would vanish here if the skipping
  // had lasted longer.
  EXPECT_EQ(decoder.Feed("A"), Keys{0x1E41});
}

TEST(KeyDecoder, UnknownSequencesNeverBecomeKeys) {
  // Every row ends in a byte that is a key by itself, mostly x. Getting exactly that key shows
  // both that the sequence gave none and that the decoder stopped dropping at the right byte. The
  // modifier 7 in the Ctrl with Alt row is 1 + 2 + 4.
  const Case cases[] = {
      {"unassigned tilde code", Csi + "99~x", {0x2D78}},
      {"device attributes reply", Csi + "?62;22cx", {0x2D78}},
      {"mouse report", Csi + "<0;10;5Mx", {0x2D78}},
      {"unknown SS3 final", Ss3 + "Xx", {0x2D78}},
      {"intermediate byte", Csi + "1 qx", {0x2D78}},
      {"kitty key release", Csi + "101;3:3ux", {0x2D78}},
      {"kitty functional key of the private use area", Csi + "57399ux", {0x2D78}},
      {"too many fields", Csi + "1;2;3;4;5Ax", {0x2D78}},
      {"Ctrl with Alt", Csi + "99;7ux", {0x2D78}},
      {"character outside code page 437",
       "\xe2\x82\xac"
       "x",
       {0x2D78}},
      {"character outside the basic plane", "\xf0\x9f\x98\x80x", {0x2D78}},
      {"stray continuation byte", "\x80x", {0x2D78}},
      {"overlong UTF-8", "\xe0\x80\xafx", {0x2D78}},
      {"sequence broken by a control byte", Csi + "1\x03", {0x2E03}},
      {"NUL", std::string(1, '\0') + "x", {0x2D78}},
      {"runaway parameters", Csi + std::string(200, '1') + "Ax", {0x2D78}},
      // Cut at the same place whether the bytes come in one read or one by one.
      {"runaway parameters broken off by a stray byte",
       Csi + std::string(60, '1') + "'=\r",
       {0x1C0D}},
      {"runaway SS3 parameters broken off by a stray byte",
       Ss3 + std::string(60, '1') + "=\r",
       {0x1C0D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DecodeWhole(c.Bytes), c.Expected);
    EXPECT_EQ(DecodeByteByByte(c.Bytes), c.Expected);
  }
}

// ISO-8859-1 and -15 as a locale's single-byte set: each byte 80h-FFh its character.
std::array<char32_t, 128> HighBytesOf(bool euro) {
  std::array<char32_t, 128> characters{};
  // The counter is an int because an eight-bit one could never pass FFh and end the loop.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    characters[byte - 0x80] = static_cast<char32_t>(byte);
  }
  if (euro) {
    // The array starts at byte 80h, so A4h is at index 24h.
    characters[0xA4 - 0x80] = U'\u20AC';
  }
  return characters;
}

// Typed bytes in the locale's set become code page 437; a character it lacks is no key but
// is counted, so that the user hears of it; sequences and ASCII are as in UTF-8.
TEST(KeyDecoder, SingleByteLocaleCharactersBecomeCodePage437) {
  // In the first row FCh becomes U+00FC, which is 81h in code page 437. It has no scan code, hence
  // 0x0081. A refused character must not disturb its neighbours: a and b around A4h still come.
  const struct {
    const char* name;
    bool euro;
    std::string bytes;
    Keys expected;
    size_t refused;
  } cases[] = {
      {"Gr\xFC\xDF"
       "e in Latin-1",
       false,
       "Gr\xFC\xDF"
       "e",
       {0x2247, 0x1372, 0x0081, 0x00E1, 0x1265},
       0},
      {"capitals", false, "\xC4\xD6\xDC", {0x008E, 0x0099, 0x009A}, 0},
      {"the currency sign code page 437 lacks",
       false,
       "a\xA4"
       "b",
       {0x1E61, 0x3062},
       1},
      {"the euro sign of ISO-8859-15", true, "\xA4", {}, 1},
      {"a C1 control is dropped quietly", false, "\x9B", {}, 0},
      {"an arrow key still", false, "\x1b[A", {0x4800}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    // The set has to be in place before the first Feed; without it the decoder reads high bytes as
    // UTF-8.
    decoder.TakeHighBytesAs(HighBytesOf(c.euro));
    Keys keys = decoder.Feed(c.bytes);
    Keys late = decoder.Silence();
    keys.insert(keys.end(), late.begin(), late.end());
    EXPECT_EQ(keys, c.expected);
    EXPECT_EQ(decoder.TakeRefused(), c.refused);
    // Taking the count also clears it, so no refused character is told twice.
    EXPECT_EQ(decoder.TakeRefused(), 0u);
  }
}

TEST(KeyDecoder, Utf8CharactersCodePage437LacksAreCounted) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.Feed("\xE2\x82\xAC\xC3\xBC"), Keys{0x0081});
  // The three bytes of the euro sign count as one character refused, not three.
  EXPECT_EQ(decoder.TakeRefused(), 1u);
}

}  // namespace
// Mouse reports in both forms become reports, never keys, whole or byte by byte; the keys
// around them stay as typed. Motion and unknown forms are dropped.
TEST(KeyDecoder, MouseReportsAreReportsNotKeys) {
  using M = MouseReport;
  // Positions are sent counting from 1 and reported from 0, column first: 5;4 becomes 4, 3. In the
  // SGR form M is a press and m a release, and the button number carries 4 for Shift, 32 for
  // motion and 64 for the wheel. The X10 form adds 32 to each value: space is button 0, % (37) is
  // column 5 and $ (36) is row 4. Its release, # (35), is 3 and names no button, yet Left is
  // expected after the left press.
  const struct {
    const char* Name;
    std::string Bytes;
    std::vector<MouseReport> Reports;
  } cases[] = {
      {"SGR click", "a\x1b[<0;5;4M\x1b[<0;5;4mb", {{M::Left, true, 4, 3}, {M::Left, false, 4, 3}}},
      {"SGR right, far", "a\x1b[<2;132;50Mb", {{M::Right, true, 131, 49}}},
      {"SGR wheel",
       "a\x1b[<64;1;1M\x1b[<65;80;25Mb",
       {{M::WheelUp, true, 0, 0}, {M::WheelDown, true, 79, 24}}},
      {"SGR with Shift held", "a\x1b[<4;2;3Mb", {{M::Left, true, 1, 2}}},
      {"SGR motion", "a\x1b[<32;2;3Mb", {}},
      {"X10 click and release",
       "a\x1b[M %$\x1b[M#%$b",
       {{M::Left, true, 4, 3}, {M::Left, false, 4, 3}}},
      {"SGR broken", "a\x1b[<0;5Mb", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (bool byteByByte : {false, true}) {
      KeyDecoder decoder;
      Keys keys;
      if (byteByByte) {
        for (char byte : c.Bytes) {
          Keys some = decoder.Feed(std::string(1, byte));
          keys.insert(keys.end(), some.begin(), some.end());
        }
      } else {
        keys = decoder.Feed(c.Bytes);
      }
      Keys rest = decoder.Silence();
      keys.insert(keys.end(), rest.begin(), rest.end());
      // The a and b typed around each report show that no byte of it leaks out as a key, even when
      // the report is dropped.
      EXPECT_EQ(keys, (Keys{0x1E61, 0x3062})) << byteByByte;
      EXPECT_EQ(decoder.TakeMouse(), c.Reports) << byteByByte;
      // Taking the reports empties the list, so each is handed over once.
      EXPECT_TRUE(decoder.TakeMouse().empty());
    }
  }
}

}  // namespace kandrel::platform::keymap
