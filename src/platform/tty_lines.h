// The plain-line console: the machine's console lines written to the controlling terminal
// (/dev/tty, never standard output) as UTF-8, for runs that draw no full screen.
#pragma once

#include <memory>

#include "platform/pc.h"

namespace kandrel::platform::tty_lines {

/// Opens /dev/tty; nullptr when the process has no terminal.
std::unique_ptr<pc::Host> OpenTtyLines();

/// Writes the console lines the machine holds to the terminal.
void ShowConsoleLines(pc::Host& host, const pc::Machine& machine);

}  // namespace kandrel::platform::tty_lines
