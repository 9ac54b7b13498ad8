#include "screen/notice_box.h"

#include "base/text_helpers.h"
#include "screen/dialog_colors.h"
#include "screen/window_stack.h"

namespace kandrel {
namespace {

constexpr uint8_t BarCells = 40;
constexpr unsigned char EmptyBarChar = 0xB0;
constexpr unsigned char FilledBarChar = 0xB2;

}  // namespace

void ShowNotice(ShortText<80> text) {
  if (text.Empty()) {
    text = "one moment please";
  }
  text.Append("...");
  OpenBox(44, 7, ColFrame, FrameSingle);
  // A text of 42 characters or more would start on the frame; it starts inside it instead
  // and is cut before the right frame line.
  int column = 21 - text.Length / 2;
  if (column < 1) {
    column = 1;
    text.Truncate(42);
  }
  WriteAt(static_cast<uint8_t>(column), 2, ColText, text);
  WriteAt(2, 4, ColText, RepeatChar(EmptyBarChar, BarCells));
}

void ShowProgress(int32_t done, int32_t total) {
  if (total == 0) {
    return;
  }
  if (done > total) {
    done = total;
  }
  double share = static_cast<double>(done) / static_cast<double>(total);
  int cells = static_cast<int>(share * BarCells);
  if (cells < 0) {
    cells = 0;
  }
  WriteAt(2, 4, ColHotkey, RepeatChar(FilledBarChar, static_cast<uint8_t>(cells)));
}

}  // namespace kandrel
