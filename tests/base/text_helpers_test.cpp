#include "base/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kandrel {
namespace {

struct ParseCase {
  const char* Text;
  int32_t Expected;
};

// A minus counts only ahead of the digits, so "x-3" is -3 but "1-2" is 12. After "$" the digits
// are hexadecimal and fill 32 bits, which makes "$FFFFFFFF" -1.
TEST(TextHelpers, ParseNumberDeletesWhatIsInTheWay) {
  const ParseCase cases[] = {
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"  ", 0},
      {"$", 0},
      {"+", 0},
      {"  ab", 0},
      {"5", 5},
      {"12a3", 123},
      {"12.5", 125},
      {"1,5", 15},
      {"1.000.000", 1000000},
      {" 42", 42},
      {"42 ", 42},
      {"   7", 7},
      {"4 2", 42},
      {"-17", -17},
      {"+17", 17},
      {"+ 5", 5},
      {"--5", -5},
      {"1-2", 12},
      {"x-3", -3},
      {"16000", 16000},
      {"16000KB", 16000},
      {"$1F", 31},
      {"$1f", 31},
      {"-$1F", -31},
      {"$1G", 1},
      {"$G1", 1},
      {"$FFFFFFFF", -1},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", INT32_MIN},
      {"999999999", 999999999},
      {"000", 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseNumber(c.Text), c.Expected);
  }
}

// The cut comes before the cleaning, so a tenth character from the end is lost even if it is a
// sign: "-123456789" becomes positive.
TEST(TextHelpers, ParseNumberKeepsOnlyTheLastNineCharactersBeforeCleaning) {
  const ParseCase cases[] = {
      {"1234567890", 234567890},
      {"-123456789", 123456789},
      {"32000 bytes", 0},  // '000 bytes' remains
      {"MAXSIZE is 16000", 16000},
      {"-$FFFFFFFF", -1},  // '$FFFFFFFF' remains
      {"99999999999999", 999999999},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(ParseNumber(c.Text), c.Expected);
  }
}

TEST(TextHelpers, ParseNumberLeavesTheCallersTextAlone) {
  ShortText<255> text("12a3");
  EXPECT_EQ(ParseNumber(text), 123);
  EXPECT_EQ(text.View(), "12a3");
}

// The width is a minimum: 42 in width 5 gets three blanks, 123456 in width 3 stays whole.
TEST(TextHelpers, NumberToTextPadsInFrontAndNeverCuts) {
  struct Case {
    int32_t Value;
    uint8_t Width;
    const char* Expected;
  };
  const Case cases[] = {
      {0, 1, "0"},
      {-5, 1, "-5"},
      {42, 5, "   42"},
      {123456, 3, "123456"},
      {7, 0, "7"},
      {-42, 4, " -42"},
      {INT32_MIN, 1, "-2147483648"},
      {INT32_MAX, 1, "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(NumberToText(c.Value, c.Width).View(), c.Expected);
  }
  // 255 is both the largest width a uint8_t can hold and the capacity of the result.
  ShortText<255> widest = NumberToText(1, 255);
  EXPECT_EQ(widest.Size(), 255);
  EXPECT_EQ(widest[254], '1');
  EXPECT_EQ(widest[0], ' ');
}

TEST(TextHelpers, UpperCaseTextRaisesOnlyAsciiLetters) {
  struct Case {
    const char* Text;
    const char* Expected;
  };
  // The characters `, {, @ and [ are the direct neighbours of the letter ranges and catch a bound
  // that is off by one. The "Stra" literals are split because the "e" would otherwise be read as
  // another hex digit.
  const Case cases[] = {
      {"abc.txt", "ABC.TXT"},
      {"\x84\x94\x81", "\x84\x94\x81"},  // umlauts stay
      {"", ""},
      {"aZ09`{@[z", "AZ09`{@[Z"},
      {"Stra\xE1"
       "e",
       "STRA\xE1"
       "E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(UpperCaseText(c.Text).View(), c.Expected);
  }
}

TEST(TextHelpers, CutKeepingExtensionCutsBeforeTheExtension) {
  const std::string pdf = std::string(96, 'b') + ".pdf";
  const struct {
    std::string Name;
    int Limit;
    std::string Cut;
  } cases[] = {
      {"kurz.txt", 80, "kurz.txt"},
      {std::string(80, 'a'), 80, std::string(80, 'a')},
      {pdf, 80, std::string(76, 'b') + ".pdf"},
      {pdf, 100, pdf},
      {"a.b." + std::string(90, 'c') + ".tar.gz", 20, "a.b.ccccccccccccc.gz"},
      // No extension to keep: a leading dot, no dot, a tail too long to be one.
      {"." + std::string(99, 'h'), 10, "." + std::string(9, 'h')},
      {std::string(90, 'n'), 10, std::string(10, 'n')},
      {"x." + std::string(40, 'e'), 10, "x." + std::string(8, 'e')},
      {"abcdef.pdf", 4, "abcd"},
      {std::string(300, 'w') + ".zip", 255, std::string(251, 'w') + ".zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name + " at " + std::to_string(c.Limit));
    EXPECT_EQ(CutKeepingExtension(c.Name, c.Limit).View(), c.Cut);
  }
}

TEST(TextHelpers, BlanksAndRepeatCharMakeRunsOfOneByte) {
  EXPECT_TRUE(Blanks(0).Empty());
  EXPECT_TRUE(RepeatChar('-', 0).Empty());
  EXPECT_EQ(Blanks(3).View(), "   ");
  EXPECT_EQ(RepeatChar('-', 5).View(), "-----");
  EXPECT_EQ(Blanks(255).View(), std::string(255, ' '));
  EXPECT_EQ(RepeatChar(0xB2, 255).View(), std::string(255, '\xB2'));
  // A zero byte counts as a character and does not end the text.
  EXPECT_EQ(RepeatChar(0, 2).View(), std::string(2, '\0'));
}

}  // namespace
}  // namespace kandrel
