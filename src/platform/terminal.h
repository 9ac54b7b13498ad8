// The real display and keyboard: the machine's text page drawn on the controlling terminal
// through ncursesw (each cell's look from cell_output), terminal input turned into BIOS key
// words, and the terminal given back as it was found on every way out (normal end, fatal
// error, deadly signal, stop).
#pragma once

#include <memory>
#include <string>

#include "platform/cell_output.h"
#include "platform/draw_pacing.h"
#include "platform/pc.h"

namespace kandrel::platform::terminal {

/// Opens /dev/tty and takes it over; nullptr, and the reason in `problem`, when there is no
/// usable terminal.
std::unique_ptr<pc::Host> OpenTerminal(std::string& problem);
/// Draws the machine's screen one last time, gives the terminal back as it was found and
/// writes the console lines onto it. Does nothing when the terminal is not taken.
void CloseTerminal(const pc::Machine& machine);

}  // namespace kandrel::platform::terminal
