#include "screen/cursor_keyboard.h"

#include "base/text_helpers.h"
#include "platform/pc.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;

constexpr uint8_t GreyKeyChar = 0xE0;
constexpr int32_t DoubleClickHundredths = 50;
constexpr int32_t HundredthsPerDay = 24 * 60 * 60 * 100;

// The last click, to pair a second one on its cell with it.
struct LastClick {
  bool Valid = false;
  int32_t At = 0;
  uint8_t Column = 0;
  uint8_t Row = 0;
};
LastClick lastClick;

int32_t NowHundredths() {
  pc::TimeOfDay now = pc::GetTimeOfDay();
  return ((now.Hours * 60 + now.Minutes) * 60 + now.Seconds) * 100 + now.Hundredths;
}

}  // namespace

// The scan code is in the high byte and the low byte is zero. The order is by letter, not by scan
// code: index 1 is 3000h for B.
const uint16_t AltLetterKeys[26] = {
    0x1E00, 0x3000, 0x2E00, 0x2000, 0x1200, 0x2100, 0x2200, 0x2300, 0x1700,
    0x2400, 0x2500, 0x2600, 0x3200, 0x3100, 0x1800, 0x1900, 0x1000, 0x1300,
    0x1F00, 0x1400, 0x1600, 0x2F00, 0x1100, 0x2D00, 0x1500, 0x2C00,
};

uint16_t SavedCursorShape = 0;

// Must run before HideCursor, or the hidden shape is what gets remembered.
void RememberCursorShape() {
  SavedCursorShape = pc::GetCursor(0).Shape;
}

void HideCursor() {
  pc::SetCursorShape(HiddenCursorShape);
}

void ShowCursor() {
  pc::SetCursorShape(SavedCursorShape);
}

void PlaceCursor(uint8_t column, uint8_t row) {
  if (column >= pc::ScreenColumns || row >= pc::ScreenRows) {
    return;
  }
  pc::SetCursorPosition(0, column, row);
}

CursorPlace CursorPosition() {
  pc::CursorInfo cursor = pc::GetCursor(0);
  return CursorPlace{cursor.Column, cursor.Row};
}

void RestoreCursorAtExit() {
  ShowCursor();
}

KeyEvent WaitKey() {
  while (!pc::KeyWaiting()) {
    pc::IdleCall();
  }
  uint16_t word = pc::ReadKey();
  KeyEvent event;
  event.Char = static_cast<uint8_t>(word & 0xFF);
  event.UpperChar = UpperCaseChar(event.Char);
  event.Key = word;
  // Grey cursor keys compare equal to their keypad twins; E0h typed as a character stays.
  if (event.Char == GreyKeyChar && (word >> 8) != 0) {
    // 48E0h becomes 4800h, which is KeyUp; Char keeps E0h.
    event.Key = static_cast<uint16_t>(word & 0xFF00);
  }
  return event;
}

MouseAction TakeMouseAction() {
  MouseAction action;
  pc::MousePresses presses = pc::GetMousePresses(pc::MouseLeft);
  if (presses.Count > 0) {
    action.Column = static_cast<uint8_t>(presses.X / pc::MouseCellPixels);
    action.Row = static_cast<uint8_t>(presses.Y / pc::MouseCellPixels);
    int32_t now = NowHundredths();
    int32_t since = (now - lastClick.At + HundredthsPerDay) % HundredthsPerDay;
    bool paired = lastClick.Valid && lastClick.Column == action.Column &&
                  lastClick.Row == action.Row && since <= DoubleClickHundredths;
    action.Kind = presses.Count > 1 || paired ? MouseAction::DoubleClick : MouseAction::Click;
    // A double click is not the first click of the next one.
    lastClick = {action.Kind == MouseAction::Click, now, action.Column, action.Row};
    return action;
  }
  pc::MouseStatus status = pc::GetMouseStatus();
  if (status.Wheel != 0) {
    action.Kind = MouseAction::Turn;
    action.Wheel = status.Wheel;
    action.Column = static_cast<uint8_t>(status.X / pc::MouseCellPixels);
    action.Row = static_cast<uint8_t>(status.Y / pc::MouseCellPixels);
  }
  return action;
}

void ResetCursor() {
  SavedCursorShape = 0;
  lastClick = {};
}

}  // namespace kandrel
