// The cursor (hidden for the run, its shape given back at the end) and the keyboard: the key
// reader of every modal loop and the key words the dialogs compare against.
#pragma once

#include <cstdint>

namespace kandrel {

struct KeyEvent {
  uint8_t Char = 0;       // character byte as the BIOS delivered it
  uint8_t UpperChar = 0;  // Char with a to z made A to Z
  uint16_t Key = 0;       // key word; E0h with a scan code has its low byte cleared
};

enum : uint16_t {
  KeyEscape = 0x011B,
  KeyBackspace = 0x0E08,
  KeyTab = 0x0F09,
  KeyShiftTab = 0x0F00,
  KeyEnter = 0x1C0D,
  KeyCtrlEnter = 0x1C0A,
  KeyConfirm = 0x1C0A,  // the word the send dialog stores to mark itself confirmed
  KeyF1 = 0x3B00,
  KeyF2 = 0x3C00,
  KeyF3 = 0x3D00,
  KeyHome = 0x4700,
  KeyUp = 0x4800,
  KeyPageUp = 0x4900,
  KeyLeft = 0x4B00,
  KeyRight = 0x4D00,
  KeyEnd = 0x4F00,
  KeyDown = 0x5000,
  KeyPageDown = 0x5100,
  KeyInsert = 0x5200,
  KeyDelete = 0x5300,
  KeyAltA = 0x1E00,
  KeyAltB = 0x3000,
  KeyAltE = 0x1200,
  KeyAltS = 0x1F00,
  KeyAltU = 0x1600,
};

/// Alt+A to Alt+Z in letter order; index k stands for drive letter 'A' + k.
extern const uint16_t AltLetterKeys[26];

/// Cursor shape of page 0 at start-up (start line high byte, end line low byte).
extern uint16_t SavedCursorShape;
constexpr uint16_t HiddenCursorShape = 0x2000;

/// Takes the cursor shape of page 0 into SavedCursorShape.
void RememberCursorShape();
void HideCursor();
void ShowCursor();
/// Moves the cursor of page 0; a position outside 80 x 25 leaves it where it is.
void PlaceCursor(uint8_t column, uint8_t row);
struct CursorPlace {
  uint8_t Column = 0;
  uint8_t Row = 0;
};
CursorPlace CursorPosition();
/// The exit action that gives the cursor its remembered shape back.
void RestoreCursorAtExit();
/// Waits (through the idle call) for one keystroke and consumes it.
KeyEvent WaitKey();

/// What the mouse did since it was last asked, in screen cells: a left click (a second one
/// on the same cell within half a second is a double click), or the wheel turned (Wheel
/// steps, negative: up). The keys stay the way to do everything; this only adds to them.
struct MouseAction {
  enum : uint8_t { None = 0, Click, DoubleClick, Turn };
  uint8_t Kind = None;
  uint8_t Column = 0;
  uint8_t Row = 0;
  int Wheel = 0;
};
MouseAction TakeMouseAction();

/// Start value: no shape remembered, no click to pair with.
void ResetCursor();

}  // namespace kandrel
