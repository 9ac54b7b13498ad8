/*
 * Calls the screen units in the order their shared state requires.
 */
#include "screen/screen_toolkit.h"

#include "screen/break_handlers.h"
#include "screen/cursor_keyboard.h"
#include "screen/exit_chain.h"
#include "screen/window_stack.h"

namespace kandrel {

void InitScreenToolkit() {
  InitWindowStack();
  // Comes before HideCursor, so that the exit action restores the visible shape.
  RememberCursorShape();
  HideCursor();
  AddExitAction(RestoreCursorAtExit);
}

void DetectVideoAndTrapBreak() {
  SelectVideoSegment();
  InstallBreakHandlers();
}

void ResetScreenToolkit() {
  // Drops the actions without running them.
  ResetExitChain();
  ResetCursor();
  ResetBreakHandlers();
  ResetWindowStack();
}

}  // namespace kandrel
