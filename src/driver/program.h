// One run of the program: console preparation, banner, usage, the stage sequence and the
// end of the run. Runs on whatever machine the platform has been given.
#pragma once

namespace kandrel {

/// Runs the program on the current machine with its arguments; returns the exit code.
int RunProgram();

/// Puts every program-wide value of every unit back to its start value.
void ResetProgramState();

}  // namespace kandrel
