#include "driver/error_box.h"

#include <algorithm>
#include <string_view>

#include "base/run_state.h"
#include "screen/cursor_keyboard.h"
#include "screen/dialog_colors.h"
#include "screen/window_stack.h"

namespace kandrel {
namespace {

constexpr std::string_view Heading = "Es trat ein Fehler auf:";

}  // namespace

void ShowErrorBox() {
  ShortText<80> message = RunStateMessage(RunState);
  // A message shorter than the heading would leave the heading sticking out of the frame.
  const int inner = std::max(static_cast<int>(message.Length), static_cast<int>(Heading.size()));
  OpenBox(static_cast<uint8_t>(inner + 4), 6, ColFrame, FrameSingle);
  WriteAt(2, 2, ColText, Heading);
  WriteAt(2, 3, ColText, message);
  WaitKey();
  PopWindow();
}

}  // namespace kandrel
