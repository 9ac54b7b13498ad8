/*
 * Paces drawing through a flag that one granted draw uses up.
 */
#include "platform/draw_pacing.h"

namespace kandrel::platform::terminal {

void NoteKeys(DrawPacing& pacing) {
  pacing.KeysNoted = true;
}

bool TakeWorkDraw(DrawPacing& pacing, int64_t nowMs) {
  // After a draw at 1000, an unflagged look at 1039 is refused, 1040 draws.
  if (!pacing.KeysNoted && nowMs - pacing.LastWorkDrawMs < WorkDrawIntervalMs) {
    return false;
  }
  pacing.KeysNoted = false;
  pacing.LastWorkDrawMs = nowMs;
  return true;
}

}  // namespace kandrel::platform::terminal
