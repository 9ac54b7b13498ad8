// The notice box: a centred box with a one-line text and a 40-cell bar that fills as the
// work proceeds. The caller closes it with PopWindow.
#pragma once

#include <cstdint>

#include "base/short_text.h"

namespace kandrel {

/// Opens the 44 x 7 box with the text (followed by "...") and the empty bar.
void ShowNotice(ShortText<80> text);
/// Draws the filled part of the bar for done of total into the notice box on top.
void ShowProgress(int32_t done, int32_t total);
/// Shows "Teil n von N" below the bar of the notice box on top.
void ShowPartProgress(uint32_t part, uint32_t total);
/// Takes the keys typed while the work runs: Escape asks in a box "Versand abbrechen? (J/N)"
/// and waits for J or N (Escape again is N); true when the user answers J. Other keys are
/// dropped. Looks only at the key queue, which the DOS services fill at the drawing pace.
bool StopAsked();

}  // namespace kandrel
