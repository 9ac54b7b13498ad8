// The ExitChain: actions run newest first when the program ends, normally or by a fatal
// run-time error, so that whatever a unit changed at start-up (cursor, break vectors) is
// given back in the reverse order.
#pragma once

namespace kandrel {

using ExitAction = void (*)();

void AddExitAction(ExitAction action);
/// Runs and removes every registered action, newest first; a second call does nothing.
void RunExitChain();

/// Start value: an empty chain.
void ResetExitChain();

}  // namespace kandrel
