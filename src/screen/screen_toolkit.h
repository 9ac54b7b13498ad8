// Start-up and start values of the screen toolkit as a whole: window stack, cursor, break
// handlers and ExitChain, in the order the driver needs them.
#pragma once

namespace kandrel {

/// Window stack ready, the cursor's shape remembered and the cursor hidden for the run.
void InitScreenToolkit();
/// Chooses the video segment of the adapter in use and installs the break handlers.
void DetectVideoAndTrapBreak();

/// Start values of every screen unit: empty ExitChain, remembered shape and vectors cleared,
/// empty window stack.
void ResetScreenToolkit();

}  // namespace kandrel
