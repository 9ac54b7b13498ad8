/*
 * Checks the hint row and the key help box by reading cells back from the emulated text screen at
 * segment 0xB800. The fixture paints a known pattern first, so that the closing test can tell
 * whether the box gave back what it covered. Keys come from a script, and running out of them
 * while the box still waits raises an exception.
 */
#include "screen/key_help.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "screen/dialog_colors.h"
#include "screen/window_stack.h"
#include "support/screen_reader.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;
using test_support::CellAt;

constexpr KeyHelp Keys[] = {
    {"Enter", "nimmt es", "Enter=OK"},
    {"Alt+Buchstabe", "geht woandershin", ""},
    {"F1", "diese Hilfe", "F1=Hilfe"},
};

std::string TextAt(int column, int row, int length) {
  std::string text;
  for (int k = 0; k < length; ++k) {
    text += static_cast<char>(CellAt(column + k, row) & 0xFF);
  }
  return text;
}

class KeyHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetMachine();
    ResetWindowStack();
    ColFrame = 0x70;
    ColText = 0x71;
    ColHotkey = 0x7E;
    // 80 is two more than a multiple of 26, so each row starts two letters on (row 1 with 'c'),
    // and a restore off by one row or column shows.
    for (int offset = 0; offset < 80 * 25; ++offset) {
      pc::Pc().WriteWord(0xB800, static_cast<uint16_t>(offset * 2),
                         static_cast<uint16_t>(0x0700 | ('a' + offset % 26)));
    }
  }
  void TearDown() override {
    ResetWindowStack();
    ResetDialogColors();
  }
  static bool ScreenShowsPattern() {
    for (int offset = 0; offset < 80 * 25; ++offset) {
      if (pc::Pc().ReadWord(0xB800, static_cast<uint16_t>(offset * 2)) !=
          (0x0700 | ('a' + offset % 26))) {
        return false;
      }
    }
    return true;
  }
};

TEST(KeyHints, TheHintRowTakesTheHintsInTableOrder) {
  EXPECT_EQ(KeyHintText(Keys).View(), "Enter=OK F1=Hilfe");
  EXPECT_EQ(KeyHintText({}).View(), "");
}

// Keys and texts stand in two columns; only Escape or F1 close the box, onto the screen and
// the cursor shape as they were.
TEST_F(KeyHelpTest, ListsEveryKeyAndOnlyEscapeOrF1CloseIt) {
  for (uint16_t closing : {uint16_t{KeyEscape}, uint16_t{KeyF1}}) {
    SCOPED_TRACE(closing);
    pc::SetCursorShape(0x0607);
    pc::ScriptKeys({KeyEnter, 0x1E61, KeyF2});
    // None of the three keys closes the box, so the script runs dry. The exception leaves the box
    // standing, and its cells can be read below.
    EXPECT_THROW(ShowKeyHelp("Tasten", Keys), pc::KeyScriptExhausted);
    // 13 + 2 + 16 = 31 inside, the box 35 wide and 8 high from column 23, row 8.
    EXPECT_EQ(CellAt(23, 8), 0x70DA);
    EXPECT_EQ(TextAt(25, 8, 8), " Tasten ");
    EXPECT_EQ(TextAt(25, 10, 23), "Enter          nimmt es");
    EXPECT_EQ(CellAt(25, 10) >> 8, 0x7E);
    // The second column starts at 25 + 13 + 2 = 40.
    EXPECT_EQ(CellAt(40, 10) >> 8, 0x71);
    EXPECT_EQ(TextAt(25, 11, 31), "Alt+Buchstabe  geht woandershin");
    EXPECT_EQ(TextAt(25, 14, 31), "Esc oder F1 schlie\xE1t die Hilfe.");
    EXPECT_EQ(pc::GetCursor(0).Shape, HiddenCursorShape);
    pc::ScriptKeys({closing});
    PopWindow();
    // The exception left the cursor hidden, so the shape is set again before the run that must
    // restore it.
    pc::SetCursorShape(0x0607);
    ShowKeyHelp("Tasten", Keys);
    EXPECT_TRUE(pc::Pc().Keys.empty());
    EXPECT_TRUE(ScreenShowsPattern());
    EXPECT_EQ(pc::GetCursor(0).Shape, 0x0607);
  }
}

}  // namespace
}  // namespace kandrel
