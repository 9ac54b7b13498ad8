// The exclusive lock on a folder that one run holds while it writes there, so that two runs
// never fill one import folder at the same time. The host keeps it on the folder itself: no
// file appears in the folder for it.
#pragma once

#include <cstdint>

#include "base/short_text.h"

namespace kandrel {

struct FolderLock {
  uint16_t Number = 0;  // 0: not held
};

/// Takes the lock of a folder; LastIoResult 0 when it is held, 33 (lock violation) when
/// another run holds it, else the error of the folder.
void LockFolder(FolderLock& lock, ShortText<255> folder);
/// The folder's entries reach the disk once the renames done under the lock are in place:
/// LastIoResult 0, or the error of the first that failed (no later one there was done then).
void SyncFolder(const FolderLock& lock);
/// Every file written on the folder's file system so far reaches the disk, its data and its
/// name. Outcome in LastIoResult.
void SyncFileSystem(const FolderLock& lock);
/// The run's temporary files in the folder keep their names, and no signal removes them
/// from now on. LastIoResult: 0, or the error of a write to one of them that failed late.
void KeepTemporaryFiles(ShortText<255> folder);
/// Gives the lock back; nothing when it is not held.
void UnlockFolder(FolderLock& lock);

constexpr uint16_t IoLockViolation = 33;

}  // namespace kandrel
