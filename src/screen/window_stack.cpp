/*
 * Keeps open boxes as a linked list that starts at ScreenWindow. PushWindow copies the covered
 * cells out of video memory and makes the new node current; the drawing functions then go through
 * WriteAt, which adds that node's origin. PopWindow writes the cells back and makes the node
 * before it current. Boxes therefore close in reverse order of opening, and CurrentWindow has to
 * stay the last node.
 */
#include "screen/window_stack.h"

#include "base/text_helpers.h"
#include "platform/pc.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;

using pc::ColourSegment;
using pc::MonochromePort;
using pc::MonochromeSegment;
using pc::RowBytes;
using pc::ScreenColumns;
using pc::ScreenRows;

/// Byte offset of a cell; the active page offset is read each time, as the address is formed.
uint16_t CellOffset(int column, int row) {
  // A cell takes two bytes, so column 3 lies 6 bytes into its row.
  return static_cast<uint16_t>(pc::ReadBiosWord(pc::BiosPageOffset) + row * RowBytes + column * 2);
}

TextWindow* LastNode() {
  TextWindow* node = &ScreenWindow;
  while (node->Next != nullptr) {
    node = node->Next;
  }
  return node;
}

}  // namespace

uint16_t VideoSegment = ColourSegment;
TextWindow ScreenWindow{nullptr, 0, 0, ScreenColumns, ScreenRows, nullptr};
TextWindow* CurrentWindow = &ScreenWindow;

const unsigned char FrameStyles[3][6] = {
    {0xC4, 0xDA, 0xBF, 0xC0, 0xD9, 0xB3},
    {0xCD, 0xC9, 0xBB, 0xC8, 0xBC, 0xBA},
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
};

// Clears the head's link without freeing nodes, so open boxes must be released first, as
// ResetWindowStack does.
void InitWindowStack() {
  ScreenWindow = TextWindow{nullptr, 0, 0, ScreenColumns, ScreenRows, nullptr};
  CurrentWindow = &ScreenWindow;
}

// Has to run before the first box opens: cells saved from one segment must go back to the same
// one.
void SelectVideoSegment() {
  VideoSegment =
      pc::ReadBiosWord(pc::BiosCrtPort) == MonochromePort ? MonochromeSegment : ColourSegment;
}

void PushWindow(uint8_t left, uint8_t top, uint8_t width, uint8_t height) {
  TextWindow* last = LastNode();
  TextWindow* node = new TextWindow{nullptr, left, top, width, height, nullptr};
  last->Next = node;
  CurrentWindow = node;
  node->SavedCells = new CellWord[static_cast<size_t>(width) * height];
  pc::Machine& machine = pc::Pc();
  CellWord* saved = node->SavedCells;
  // The saved words follow this row and column order, and PopWindow must walk them the same way.
  for (int row = top; row < top + height; ++row) {
    uint16_t offset = CellOffset(left, row);
    for (int column = 0; column < width; ++column) {
      *saved++ = machine.ReadWord(VideoSegment, static_cast<uint16_t>(offset + column * 2));
    }
  }
}

void PopWindow() {
  if (CurrentWindow == &ScreenWindow) {
    return;
  }
  TextWindow* last = LastNode();
  TextWindow* before = &ScreenWindow;
  // Nodes have no back link, so the one before the last is searched for from the head. The check
  // above ensures that it exists.
  while (before->Next != last) {
    before = before->Next;
  }
  CurrentWindow = before;
  pc::Machine& machine = pc::Pc();
  const CellWord* saved = last->SavedCells;
  for (int row = last->Top; row < last->Top + last->Height; ++row) {
    uint16_t offset = CellOffset(last->Left, row);
    for (int column = 0; column < last->Width; ++column) {
      machine.WriteWord(VideoSegment, static_cast<uint16_t>(offset + column * 2), *saved++);
    }
  }
  delete[] last->SavedCells;
  delete last;
  before->Next = nullptr;
}

// Clipping is against the screen size, not the box, so a long text can run over the box's frame.
// At column 75 a text of 10 characters is cut to 5.
void WriteAt(uint8_t column, uint8_t row, uint8_t attribute, ShortText<255> text) {
  if (text.Length > ScreenColumns) {
    text.Truncate(ScreenColumns);
  }
  if (column >= ScreenColumns || row >= ScreenRows) {
    return;
  }
  if (column + text.Length > ScreenColumns) {
    text.Truncate(ScreenColumns - column);
  }
  // The bounds above apply to the coordinates passed in; the origin is added afterwards.
  uint16_t offset = CellOffset(CurrentWindow->Left + column, CurrentWindow->Top + row);
  pc::Machine& machine = pc::Pc();
  for (int i = 0; i < text.Length; ++i) {
    // Attribute 70h with 'A' (41h) gives the word 7041h.
    machine.WriteWord(VideoSegment, static_cast<uint16_t>(offset + i * 2),
                      static_cast<CellWord>(attribute << 8 | text[i]));
  }
}

void DrawFrame(uint8_t left, uint8_t top, uint8_t width, uint8_t height, uint8_t attribute,
               uint8_t style) {
  // The style is used as an index unchecked and must be 0 to 2; width must be at least 1 for the
  // corner writes.
  const unsigned char* chars = FrameStyles[style];
  ShortText<255> line = RepeatChar(chars[0], width);
  line[0] = chars[1];
  line[width - 1] = chars[2];
  WriteAt(left, top, attribute, line);
  line[0] = chars[3];
  line[width - 1] = chars[4];
  WriteAt(left, static_cast<uint8_t>(top + height - 1), attribute, line);
  // The blanks between the side lines also clear the inside of the box.
  line = Blanks(width);
  line[0] = chars[5];
  line[width - 1] = chars[5];
  for (int row = top + 1; row <= top + height - 2; ++row) {
    WriteAt(left, static_cast<uint8_t>(row), attribute, line);
  }
}

// The shadow is shifted one row down and two columns right. For a 44 x 7 box at 0, 0 the side
// fills columns 44 and 45 in rows 1 to 6, and the bottom fills columns 2 to 45 in row 7.
void DrawShadow(uint8_t left, uint8_t top, uint8_t width, uint8_t height) {
  ShortText<255> side = RepeatChar(ShadowChar, 2);
  for (int row = top + 1; row <= top + height - 1; ++row) {
    WriteAt(static_cast<uint8_t>(left + width), static_cast<uint8_t>(row), ShadowAttribute, side);
  }
  WriteAt(static_cast<uint8_t>(left + 2), static_cast<uint8_t>(top + height), ShadowAttribute,
          RepeatChar(ShadowChar, width));
}

void OpenBox(uint8_t width, uint8_t height, uint8_t attribute, uint8_t style) {
  // A 44 x 7 box gets left 18 and top 9. Widths above 81 or heights above 25 would make these
  // negative and wrap in the cast.
  uint8_t left = static_cast<uint8_t>(40 - width / 2);
  uint8_t top = static_cast<uint8_t>(12 - height / 2);
  // Two more columns and one more row are saved for the shadow, and this must precede the drawing
  // so that the old cells are kept.
  PushWindow(left, top, static_cast<uint8_t>(width + 2), static_cast<uint8_t>(height + 1));
  DrawFrame(0, 0, width, height, attribute, style);
  DrawShadow(0, 0, width, height);
}

void ResetWindowStack() {
  // The boxes are dropped without writing their cells back: the machine may be new.
  TextWindow* node = ScreenWindow.Next;
  while (node != nullptr) {
    TextWindow* next = node->Next;
    delete[] node->SavedCells;
    delete node;
    node = next;
  }
  // Runs after the loop, because it clears the link through which the nodes are found.
  InitWindowStack();
  VideoSegment = ColourSegment;
}

}  // namespace kandrel
