// The dialog colours every box draws with: nine text attributes, the host's own when its
// colour file gives them (config/host_colors fills them), else the built-in defaults.
#pragma once

#include <cstdint>

namespace kandrel {

extern uint8_t ColText;
extern uint8_t ColFrame;
extern uint8_t ColHotkey;
extern uint8_t ColInput;
extern uint8_t ColSlot4;
extern uint8_t ColSlot5;
extern uint8_t ColPopupBox;
extern uint8_t ColPopupBar;
extern uint8_t ColCheckbox;

inline constexpr int DialogColorCount = 9;

/// The nine colours in the colour file's order, ColText first and ColCheckbox last.
extern uint8_t* const DialogColors[DialogColorCount];

/// Puts the built-in defaults back.
void ResetDialogColors();

}  // namespace kandrel
