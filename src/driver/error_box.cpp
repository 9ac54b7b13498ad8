/*
 * Draws a framed box four columns wider than the text for RunState, keeps it up until a key
 * arrives, then removes it.
 */
#include "driver/error_box.h"

#include "base/run_state.h"
#include "screen/cursor_keyboard.h"
#include "screen/dialog_colors.h"
#include "screen/window_stack.h"

namespace kandrel {

void ShowErrorBox() {
  ShortText<80> message = RunStateMessage(RunState);
  OpenBox(static_cast<uint8_t>(message.Length + 4), 6, ColFrame, FrameSingle);
  WriteAt(2, 2, ColText, "Es trat ein Fehler auf:");
  WriteAt(2, 3, ColText, message);
  WaitKey();
  PopWindow();
}

}  // namespace kandrel
