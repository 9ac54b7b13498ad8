// The stack of boxes on the text screen: each box saves the cells it and its shadow cover
// and gives them back when it closes. Every write goes straight into video memory, placed
// relative to the box on top of the stack.
#pragma once

#include <cstdint>

#include "base/short_text.h"

namespace kandrel {

/// Character in the low byte, attribute in the high byte.
using CellWord = uint16_t;

/// B800h (colour) or B000h (monochrome); chosen once by SelectVideoSegment.
extern uint16_t VideoSegment;

struct TextWindow {
  TextWindow* Next = nullptr;
  uint8_t Left = 0;  // absolute screen column of the saved rectangle
  uint8_t Top = 0;
  uint8_t Width = 0;
  uint8_t Height = 0;
  CellWord* SavedCells = nullptr;  // Width x Height words, row by row; owned by the node
};

/// The whole screen, head of the stack; never allocated or freed.
extern TextWindow ScreenWindow;
/// Always the last node of the stack.
extern TextWindow* CurrentWindow;

enum : uint8_t { FrameSingle = 0, FrameDouble = 1, FrameBlank = 2 };
/// Per style: horizontal, top-left, top-right, bottom-left, bottom-right, vertical.
extern const unsigned char FrameStyles[3][6];
constexpr unsigned char ShadowChar = 0xB1;
constexpr uint8_t ShadowAttribute = 0x07;

void InitWindowStack();
void SelectVideoSegment();
/// Saves the rectangle (absolute coordinates, not clipped: addresses run on linearly).
void PushWindow(uint8_t left, uint8_t top, uint8_t width, uint8_t height);
/// Restores and frees the last box; nothing when no box is open.
void PopWindow();
/// Writes a text in one attribute relative to CurrentWindow, clipped to the 80 x 25 bounds.
void WriteAt(uint8_t column, uint8_t row, uint8_t attribute, ShortText<255> text);
void DrawFrame(uint8_t left, uint8_t top, uint8_t width, uint8_t height, uint8_t attribute,
               uint8_t style);
void DrawShadow(uint8_t left, uint8_t top, uint8_t width, uint8_t height);
/// A framed, shadowed box centred on the screen; it becomes CurrentWindow.
void OpenBox(uint8_t width, uint8_t height, uint8_t attribute, uint8_t style);

/// Closes every open box and gives the stack and VideoSegment their start values.
void ResetWindowStack();

}  // namespace kandrel
