/*
 * Passes the lock, sync and temporary-file requests on to the DOS services and leaves their
 * outcome in LastIoResult; both sync calls work through the number that LockFolder stored.
 */
#include "files/folder_lock.h"

#include "files/data_file.h"
#include "platform/dos.h"

namespace kandrel {

namespace dos = platform::dos;

void LockFolder(FolderLock& lock, ShortText<255> folder) {
  // Cleared before anything can fail, so a refused path or lock leaves the value that UnlockFolder
  // takes as not held.
  lock.Number = 0;
  char path[256];
  if (!ServicePath(folder, path)) {
    LastIoResult = IoPathNotFound;
    return;
  }
  dos::HandleReply reply = dos::LockFolder(path);
  SetPendingIoError(reply.Error);
  StoreIoResult();
  if (reply.Error == 0) {
    lock.Number = reply.Handle;
  }
}

void SyncFolder(const FolderLock& lock) {
  SetPendingIoError(dos::SyncFolder(lock.Number).Error);
  StoreIoResult();
}

void SyncFileSystem(const FolderLock& lock) {
  SetPendingIoError(dos::SyncFileSystem(lock.Number).Error);
  StoreIoResult();
}

void KeepTemporaryFiles(ShortText<255> folder) {
  char path[256];
  if (!ServicePath(folder, path)) {
    LastIoResult = IoPathNotFound;
    return;
  }
  SetPendingIoError(dos::KeepTemporaryFiles(path).Error);
  StoreIoResult();
}

void UnlockFolder(FolderLock& lock) {
  if (lock.Number != 0) {
    dos::UnlockFolder(lock.Number);
    // Back to 0, so a second call does nothing.
    lock.Number = 0;
  }
}

}  // namespace kandrel
