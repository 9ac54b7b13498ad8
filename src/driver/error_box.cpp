#include "driver/error_box.h"

#include <algorithm>
#include <string_view>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "screen/cursor_keyboard.h"
#include "screen/dialog_colors.h"
#include "screen/window_stack.h"

namespace kandrel {
namespace {

constexpr std::string_view Heading = "Es trat ein Fehler auf:";
// A commit that stopped half way has taken the old series away: the box says so.
constexpr std::string_view Unplaced = "Im Ordner ist keine Serie importierbar.";

}  // namespace

void ShowErrorBox() {
  ShortText<80> message = RunStateMessage(RunState);
  const bool unplaced = RunFailure.Code == RunState && RunFailure.Cause == CauseSeriesUnplaced;
  // A message shorter than the heading would leave the heading sticking out of the frame.
  int inner = std::max(static_cast<int>(message.Length), static_cast<int>(Heading.size()));
  if (unplaced) {
    inner = std::max(inner, static_cast<int>(Unplaced.size()));
  }
  OpenBox(static_cast<uint8_t>(inner + 4), unplaced ? 7 : 6, ColFrame, FrameSingle);
  WriteAt(2, 2, ColText, Heading);
  WriteAt(2, 3, ColText, message);
  if (unplaced) {
    WriteAt(2, 4, ColText, Unplaced);
  }
  WaitKey();
  PopWindow();
}

}  // namespace kandrel
