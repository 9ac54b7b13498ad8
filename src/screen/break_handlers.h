// Ctrl-Break and Ctrl-C made harmless for the run: the program's own handler on vectors 1Bh
// and 23h, the original ones put back through the ExitChain.
#pragma once

namespace kandrel {

/// Remembers vectors 1Bh and 23h, points both at BreakHandler and registers their removal.
void InstallBreakHandlers();
/// Returns at once, so the interrupted service carries on and the run goes on.
void BreakHandler();
/// Puts the remembered vectors back.
void RemoveBreakHandlers();

/// Start value: no vectors remembered.
void ResetBreakHandlers();

}  // namespace kandrel
