/*
 * Checks what ShortText does at its limits: input beyond the capacity is dropped without an error,
 * and deleting beyond the end is harmless.
 */
#include "base/short_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kandrel {
namespace {

TEST(ShortText, AssignKeepsTheFirstNBytes) {
  ShortText<5> text("abcdefgh");
  EXPECT_EQ(text.View(), "abcde");
  ShortText<3> shorter(text);
  EXPECT_EQ(shorter.View(), "abc");
  ShortText<255> full(std::string(300, 'x'));
  EXPECT_EQ(full.Size(), 255);
}

TEST(ShortText, AppendDropsTheExcess) {
  ShortText<6> text("abc");
  text.Append("defgh");
  EXPECT_EQ(text.View(), "abcdef");
  text.Append('z');
  EXPECT_EQ(text.View(), "abcdef");
  ShortText<255> joined = ShortText<10>("12") + ShortText<10>("34");
  EXPECT_EQ(joined.View(), "1234");
}

TEST(ShortText, DeleteAndTruncate) {
  ShortText<20> text("0123456789");
  // Offsets count from 0, so "2", "3" and "4" go.
  text.Delete(2, 3);
  EXPECT_EQ(text.View(), "0156789");
  // Only two characters follow offset 5; the larger count stops at the end.
  text.Delete(5, 100);
  EXPECT_EQ(text.View(), "01567");
  text.Delete(9, 1);  // past the end: nothing
  EXPECT_EQ(text.View(), "01567");
  text.Truncate(2);
  EXPECT_EQ(text.View(), "01");
}

TEST(ShortText, HoldsCodePage437BytesUnchanged) {
  ShortText<10> text("\x84\x94\x81");
  EXPECT_EQ(text[0], 0x84);
  EXPECT_EQ(text.Size(), 3);
  // Ten characters and the closing zero.
  char buffer[11];
  text.CopyZeroTerminated(buffer);
  EXPECT_EQ(std::string(buffer), "\x84\x94\x81");
}

}  // namespace
}  // namespace kandrel
