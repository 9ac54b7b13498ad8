// What a deadly signal does before the process ends, beside giving the terminal back: a unit
// that leaves something on the host that must not outlive a killed run (its temporary files)
// registers the undoing here at start, and the terminal's handler runs the actions without
// knowing any of them. A fixed table, so that the handler neither allocates nor locks.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>

namespace kandrel::platform::signal_actions {

using Action = void (*)();

constexpr size_t MostActions = 8;

/// Adds an action, to run after those registered before it (what is registered first at
/// start matters most, and a later action that faults cannot keep it from running); one
/// registered already is not added again. False for no action or a full table. On the main
/// thread, before the first signal that should run it.
bool RegisterSignalAction(Action action);

/// Async-signal-safe: runs each registered action at most once in the process, in the order
/// of registration. A deadly signal raised inside an action brings its handler back here,
/// which goes on with the actions after that one.
void RunSignalActions();

/// A thread that takes no signal the program handles or that ends it from outside, so that
/// the main thread's handlers restore the terminal and remove the temporary files; faults of
/// the thread's own (a crash) stay deliverable to it.
std::thread StartQuietThread(std::function<void()> work);

}  // namespace kandrel::platform::signal_actions
