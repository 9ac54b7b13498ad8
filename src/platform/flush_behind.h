// The data of a run's temporary files started on its way to the disk while the run goes on:
// once enough bytes were closed since the last start, a thread of its own syncs their file
// system and sleeps again, so that the commit's sync finds little left to wait for. The
// thread mostly waits for the disk, so it pays even on a single CPU.
#pragma once

#include <cstdint>
#include <string>

namespace kandrel::platform::flush_behind {

/// Whether the closes noted start syncs (off at start).
void SetFlushing(bool flushing);
/// A temporary file of `bytes` bytes in the host folder was closed.
void Closed(const std::string& hostFolder, int64_t bytes);
/// Waits for a sync under way and ends the thread: the state at start.
void Stop();

}  // namespace kandrel::platform::flush_behind
