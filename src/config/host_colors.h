// The host's dialog colours from GORVEN.COL beside the program, and the switch that makes
// attribute bit 7 a bright background.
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

/// Switches blinking off, then takes all nine colours from the first "Dialog=" line, or none.
void ReadHostColors();

void ResetHostColors();

}  // namespace kandrel
