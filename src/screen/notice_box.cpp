#include "screen/notice_box.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/text_helpers.h"
#include "platform/pc.h"
#include "screen/dialog_colors.h"
#include "screen/window_stack.h"

namespace kandrel {
namespace {

constexpr uint8_t BarCells = 40;
constexpr unsigned char EmptyBarChar = 0xB0;
constexpr unsigned char FilledBarChar = 0xB2;
constexpr uint16_t EscapeKey = 0x011B;
constexpr std::string_view StopQuestion = "Versand abbrechen? (J/N)";

/// J or N from the box; Escape counts as N.
bool AnswerIsYes() {
  for (;;) {
    uint16_t key = platform::pc::ReadKey();
    unsigned char letter = UpperCaseChar(static_cast<unsigned char>(key & 0xFF));
    if (letter == 'J') {
      return true;
    }
    if (letter == 'N' || key == EscapeKey) {
      return false;
    }
  }
}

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

void ShowPartProgress(uint32_t part, uint32_t total) {
  std::string text = "Teil " + std::to_string(part) + " von " + std::to_string(total);
  // Blanks around it clear a longer text of before.
  std::string shown = " " + text + " ";
  WriteAt(static_cast<uint8_t>(22 - shown.size() / 2), 5, ColText, ShortText<255>(shown));
}

bool StopAsked() {
  bool escape = false;
  while (std::optional<uint16_t> key = platform::pc::KeyWaiting()) {
    platform::pc::Pc().Keys.pop_front();
    escape = escape || *key == EscapeKey;
  }
  if (!escape) {
    return false;
  }
  OpenBox(static_cast<uint8_t>(StopQuestion.size() + 6), 5, ColFrame, FrameSingle);
  WriteAt(3, 2, ColText, StopQuestion);
  bool yes = AnswerIsYes();
  PopWindow();
  return yes;
}

}  // namespace kandrel
