// The error box: the one place where a failed run tells the user what went wrong.
#pragma once

namespace kandrel {

/// Shows the message for RunState under "Es trat ein Fehler auf:" and waits for one key.
void ShowErrorBox();

}  // namespace kandrel
