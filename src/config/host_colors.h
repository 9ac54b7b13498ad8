// Reads the host's dialog colours from GORVEN.COL beside the program into the colours
// screen/dialog_colors owns, and switches attribute bit 7 to a bright background.
#pragma once

namespace kandrel {

/// Switches blinking off, then takes all nine colours from the first "Dialog=" line, or none.
void ReadHostColors();

}  // namespace kandrel
