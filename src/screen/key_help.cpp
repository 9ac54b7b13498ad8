#include "screen/key_help.h"

#include <algorithm>

#include "base/text_helpers.h"
#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "screen/dialog_colors.h"
#include "screen/window_stack.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;

constexpr std::string_view ClosingLine = "Esc oder F1 schlie\xE1t die Hilfe.";
// Fits an 80 x 24 terminal with its shadow: 12 - height / 2 + height stays below row 24.
constexpr int MostLines = 17;
constexpr int KeyGap = 2;
// Leaves room for the shadow beside it, which would otherwise run on into the next row.
constexpr int WidestBox = 76;

}  // namespace

ShortText<80> KeyHintText(std::span<const KeyHelp> keys) {
  ShortText<80> text;
  for (const KeyHelp& key : keys) {
    if (key.Hint.empty()) {
      continue;
    }
    if (!text.Empty()) {
      text += " ";
    }
    text += key.Hint;
  }
  return text;
}

void ShowKeyHelp(std::string_view title, std::span<const KeyHelp> keys) {
  const int lines = std::min(static_cast<int>(keys.size()), MostLines);
  size_t keyWidth = 0;
  size_t textWidth = ClosingLine.size();
  for (int k = 0; k < lines; ++k) {
    keyWidth = std::max(keyWidth, keys[k].Keys.size());
  }
  for (int k = 0; k < lines; ++k) {
    textWidth = std::max(textWidth, keyWidth + KeyGap + keys[k].Text.size());
  }
  textWidth = std::max(textWidth, title.size() + 2);
  const int width = std::min(static_cast<int>(textWidth) + 4, WidestBox);
  const int height = lines + 5;
  const pc::CursorInfo cursor = pc::GetCursor(0);
  HideCursor();
  OpenBox(static_cast<uint8_t>(width), static_cast<uint8_t>(height), ColFrame, FrameSingle);
  WriteAt(2, 0, ColFrame, ShortText<255>(" ") + title + " ");
  for (int k = 0; k < lines; ++k) {
    const auto row = static_cast<uint8_t>(2 + k);
    WriteAt(2, row, ColHotkey, keys[k].Keys);
    WriteAt(static_cast<uint8_t>(2 + keyWidth + KeyGap), row, ColText, keys[k].Text);
  }
  WriteAt(2, static_cast<uint8_t>(height - 2), ColText, ClosingLine);
  for (;;) {
    const uint16_t key = WaitKey().Key;
    if (key == KeyEscape || key == KeyF1) {
      break;
    }
  }
  PopWindow();
  pc::SetCursorShape(cursor.Shape);
}

}  // namespace kandrel
