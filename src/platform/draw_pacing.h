// When the terminal draws while the program works: at most every WorkDrawIntervalMs, so
// that the progress bar moves without drawing at every service call, and at once on the
// first look after keys were awaited or taken, so that a box opened in answer to a key shows
// even when its work ends within the interval. Pure: the caller reads the clock.
#pragma once

#include <cstdint>

namespace kandrel::platform::terminal {

/// Least time between two drawings while the program works instead of waiting for a key.
constexpr int WorkDrawIntervalMs = 40;

struct DrawPacing {
  int64_t LastWorkDrawMs = 0;
  bool KeysNoted = false;  // a wait for keys or a key taken since the last look
};

/// Notes that the program waited for keys or that keys reached the queue.
void NoteKeys(DrawPacing& pacing);
/// Whether a look at the keyboard at nowMs draws; when it does, the drawing is noted.
bool TakeWorkDraw(DrawPacing& pacing, int64_t nowMs);

}  // namespace kandrel::platform::terminal
