#include "screen/cursor_keyboard.h"

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "screen/exit_chain.h"
#include "screen/screen_toolkit.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;

class CursorKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetMachine();
    ResetScreenToolkit();
  }
  void TearDown() override { ResetScreenToolkit(); }
};

TEST_F(CursorKeyboardTest, WaitKeyFillsTheEventAndAppliesTheGreyKeyRule) {
  // The high byte of a word is the scan code, the low byte the character. With a nonzero scan code
  // the character E0 is cleared in Key, so 0x48E0 becomes 0x4800, while 0x00E0 stays as it is.
  const struct {
    uint16_t word;
    uint8_t character, upper;
    uint16_t key;
  } cases[] = {
      {0x48E0, 0xE0, 0xE0, 0x4800},  // grey Up
      {0x4800, 0x00, 0x00, 0x4800},  // keypad Up
      {0x00E0, 0xE0, 0xE0, 0x00E0},  // Alt and 2, 2, 4 on the keypad
      {0x1E61, 0x61, 0x41, 0x1E61},  // a
      {0x0084, 0x84, 0x84, 0x0084},  // ä
      {0x1C0D, 0x0D, 0x0D, 0x1C0D},  // Enter
      {0x1C0A, 0x0A, 0x0A, 0x1C0A},  // Ctrl+Enter
      {0x157A, 0x7A, 0x5A, 0x157A},  // z
      {0x1A7B, 0x7B, 0x7B, 0x1A7B},  // { is no letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    pc::ScriptKeys({c.word});
    KeyEvent event = WaitKey();
    EXPECT_EQ(event.Char, c.character);
    EXPECT_EQ(event.UpperChar, c.upper);
    EXPECT_EQ(event.Key, c.key);
    EXPECT_TRUE(pc::Pc().Keys.empty());
  }
}

TEST_F(CursorKeyboardTest, WaitKeyWithAnEmptyScriptFailsAtOnce) {
  EXPECT_THROW(WaitKey(), pc::KeyScriptExhausted);
}

TEST_F(CursorKeyboardTest, CursorIsHiddenForTheRunAndGetsItsShapeBackAtTheEnd) {
  // Set before InitScreenToolkit, because that call saves the shape and hides the cursor.
  pc::SetCursorShape(0x0B0C);
  InitScreenToolkit();
  EXPECT_EQ(SavedCursorShape, 0x0B0C);
  EXPECT_EQ(pc::GetCursor(0).Shape, HiddenCursorShape);
  ShowCursor();
  EXPECT_EQ(pc::GetCursor(0).Shape, 0x0B0C);
  // Hidden once more, so that the shape seen at the end can only come from the exit chain.
  HideCursor();
  RunExitChain();
  EXPECT_EQ(pc::GetCursor(0).Shape, 0x0B0C);
}

TEST_F(CursorKeyboardTest, PlaceCursorIgnoresPositionsOffTheScreen) {
  // A known place on the screen, so that a wrongly accepted position would show as a move.
  PlaceCursor(10, 5);
  const struct { uint8_t column, row; } outside[] = {{80, 0}, {0, 25}, {255, 255}};
  for (const auto& c : outside) {
    PlaceCursor(c.column, c.row);
    CursorPlace place = CursorPosition();
    EXPECT_EQ(place.Column, 10);
    EXPECT_EQ(place.Row, 5);
  }
  PlaceCursor(79, 24);
  EXPECT_EQ(CursorPosition().Column, 79);
  EXPECT_EQ(CursorPosition().Row, 24);
}

TEST(AltLetterKeys, AreTheScanCodesOfTheLetterKeys) {
  // Scan codes of the US layout rows: QWERTYUIOP, ASDFGHJKL, ZXCVBNM.
  const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const uint8_t firstScan[] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; rows[r][i] != 0; ++i) {
      int letter = rows[r][i] - 'A';
      // Scan codes rise by one along a row: W is second in the top row, so its key is 0x11 << 8 =
      // 0x1100.
      EXPECT_EQ(AltLetterKeys[letter], (firstScan[r] + i) << 8) << rows[r][i];
    }
  }
}

// The mouse as the driver counts it: presses with where the last was, the wheel's steps,
// both cleared when asked; two clicks on one cell within half a second are a double click,
// and the click after a double click starts afresh.
TEST_F(CursorKeyboardTest, MouseActionsComeFromTheDriversCounts) {
  auto at = [](uint8_t seconds, uint8_t hundredths) {
    pc::Pc().FixedTime = pc::TimeOfDay{9, 0, seconds, hundredths};
  };
  at(0, 0);
  EXPECT_EQ(TakeMouseAction().Kind, MouseAction::None);
  pc::NoteMouseButton(pc::Pc(), pc::MouseLeft, true, 5, 7);
  pc::NoteMouseButton(pc::Pc(), pc::MouseLeft, false, 5, 7);
  MouseAction first = TakeMouseAction();
  EXPECT_EQ(first.Kind, MouseAction::Click);
  EXPECT_EQ(first.Column, 5);
  EXPECT_EQ(first.Row, 7);
  EXPECT_EQ(TakeMouseAction().Kind, MouseAction::None) << "each press is taken once";
  at(0, 40);
  pc::NoteMouseButton(pc::Pc(), pc::MouseLeft, true, 5, 7);
  EXPECT_EQ(TakeMouseAction().Kind, MouseAction::DoubleClick);
  at(0, 60);
  pc::NoteMouseButton(pc::Pc(), pc::MouseLeft, true, 5, 7);
  EXPECT_EQ(TakeMouseAction().Kind, MouseAction::Click) << "a third click starts afresh";
  at(1, 20);
  pc::NoteMouseButton(pc::Pc(), pc::MouseLeft, true, 5, 7);
  EXPECT_EQ(TakeMouseAction().Kind, MouseAction::Click) << "too late for a double click";
  at(1, 30);
  pc::NoteMouseButton(pc::Pc(), pc::MouseLeft, true, 6, 7);
  EXPECT_EQ(TakeMouseAction().Kind, MouseAction::Click) << "another cell";
  // Two presses between two looks are a double click too.
  pc::NoteMouseButton(pc::Pc(), pc::MouseLeft, true, 9, 9);
  pc::NoteMouseButton(pc::Pc(), pc::MouseLeft, true, 9, 9);
  EXPECT_EQ(TakeMouseAction().Kind, MouseAction::DoubleClick);
  // The right button is no click; the wheel adds up its steps.
  pc::NoteMouseButton(pc::Pc(), pc::MouseRight, true, 1, 1);
  pc::NoteMouseWheel(pc::Pc(), 1, 3, 4);
  pc::NoteMouseWheel(pc::Pc(), 1, 3, 4);
  MouseAction turn = TakeMouseAction();
  EXPECT_EQ(turn.Kind, MouseAction::Turn);
  EXPECT_EQ(turn.Wheel, 2);
  EXPECT_EQ(turn.Row, 4);
  EXPECT_EQ(TakeMouseAction().Kind, MouseAction::None);
  EXPECT_EQ(pc::GetMouseStatus().Buttons, (1u << pc::MouseLeft) | (1u << pc::MouseRight))
      << "both held: no release was reported";
}

}  // namespace
}  // namespace kandrel
