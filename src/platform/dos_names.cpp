// The services of names: attributes, removing files and folders, renaming, the folders of a
// run, and the lock of a folder.
#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_shared.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/host_path.h"
#include "platform/pc.h"

namespace kandrel::platform::dos {

namespace {

using drives::Entry;
using drives::JoinHost;
using drives::Resolved;

// A drive with a budget gets the bytes of the files removed back.
void GiveBackBytes(char letter, int64_t bytes) {
  drives::DriveProperties* drive = drives::FindDrive(letter);
  // A negative FreeBytes marks a drive without a budget and must stay untouched: adding 500 to -1
  // would turn it into a budget of 499.
  if (drive != nullptr && drive->FreeBytes >= 0) {
    drive->FreeBytes += bytes;
  }
}

Reply RemoveFile(std::string_view path) {
  // Runs ahead of every check, so even a refused removal drops the short path remembered from the
  // last long-name create.
  ForgetCreated();
  if (HasWildcards(path)) {
    return {ErrFileNotFound};
  }
  Resolved resolved = drives::Resolve(path);
  if (resolved.Error != 0) {
    return {resolved.Error};
  }
  // IsRoot has to be tested first: the root is answered without reading Found, which the next two
  // tests dereference.
  if (resolved.IsRoot || IsDirectoryEntry(*resolved.Found) ||
      (resolved.Found->Attributes & AttrReadOnly) != 0 || IsWriteProtected(resolved.Drive)) {
    return {ErrAccessDenied};
  }
  if (int error = host::Files().Remove(resolved.HostPath); error != 0) {
    // The cache may hold a name the host files never made: it learns what stands there.
    drives::NoteFolderChanged(resolved.HostFolder);
    return {ErrorOfErrno(error)};
  }
  // The cache and the budget change only once the host has removed the file; the size given back
  // is the one the lookup saw before the removal.
  drives::NoteRemoved(resolved.HostFolder, resolved.Found->HostName);
  GiveBackBytes(resolved.Drive, static_cast<int64_t>(resolved.Found->Size));
  return {0};
}

// Asked only of entries a rename would replace. The source is not put to this test, so a read-only
// file can itself be renamed.
bool Refuses(const Entry& entry) {
  return IsDirectoryEntry(entry) || (entry.Attributes & AttrReadOnly) != 0;
}

// The host reports EXDEV when two paths lie on different file systems, which can happen even
// though both DOS paths name the same drive letter.
uint16_t RenameError(int error) {
  return error == EXDEV ? uint16_t{ErrNotSameDevice} : ErrorOfErrno(error);
}

// The new name's form: cut to 8.3 by the classic service, kept long by the long-name one.
std::optional<std::string> NewNameOf(const std::string& name, bool longNames) {
  if (!longNames) {
    return CutToShortName(name);
  }
  return IsValidLongName(name) ? std::optional<std::string>(name) : std::nullopt;
}

// The entries a rename removes beside its new name: the others its name reaches.
int64_t RemoveReached(const std::vector<Entry>& reached, const Resolved& target,
                      const std::string& hostName, const std::string* sourceName) {
  int64_t freed = 0;
  for (const Entry& entry : reached) {
    // The renamed file itself may be among the reached entries. It lives on under its new name, so
    // it is neither removed nor counted as freed.
    if (sourceName != nullptr && entry.HostName == *sourceName) {
      continue;
    }
    // The entry that already bore the new host name was replaced by the rename itself, so its
    // bytes count without a Remove. With 100 bytes there and 40 in another reached entry the
    // result is 140, or 100 if removing the other fails.
    if (entry.HostName == hostName ||
        host::Files().Remove(JoinHost(target.HostFolder, entry.HostName)) == 0) {
      freed += static_cast<int64_t>(entry.Size);
    }
    if (entry.HostName != hostName) {
      drives::NoteRemoved(target.HostFolder, entry.HostName);
    }
  }
  return freed;
}

// Every refusal comes before the host's Rename, and the other reached entries are removed only
// after it succeeded, so a failed rename costs no file.
Reply RenameEntry(std::string_view from, std::string_view to, bool longNames) {
  ForgetCreated();
  pc::ServiceTick();
  if (HasWildcards(from) || HasWildcards(to)) {
    return {ErrFileNotFound};
  }
  // The lookups of one rename see the folders at one moment; the names and kinds are all
  // they need, and the entries the new name replaces are asked of the host on their own.
  drives::OneMoment moment;
  Resolved source = drives::Resolve(from, true);
  if (source.Error != 0) {
    return {source.Error};
  }
  if (source.IsRoot || IsDirectoryEntry(*source.Found)) {
    return {ErrAccessDenied};
  }
  Resolved target = drives::Resolve(to, true);
  // ErrFileNotFound is the ordinary case of a free new name; the drive, folder and name of that
  // lookup are still used below.
  if (target.Error != 0 && target.Error != ErrFileNotFound) {
    return {target.Error};
  }
  if (target.Drive != source.Drive) {
    return {ErrNotSameDevice};
  }
  // Both paths are on one drive by now, so asking about the source's drive covers the target too.
  if (target.IsRoot || IsWriteProtected(source.Drive)) {
    return {ErrAccessDenied};
  }
  std::optional<std::string> dosName = NewNameOf(target.Name, longNames);
  if (!dosName) {
    return {ErrPathNotFound};
  }
  const std::string& sourceName = source.Found->HostName;
  const bool sameFolder = source.HostFolder == target.HostFolder;
  // In another folder an entry with the source's host name is a different file, so the null
  // pointer lets it be replaced like the rest.
  const std::string* ownName = sameFolder ? &sourceName : nullptr;
  std::string hostName = cp437::ToUtf8(*dosName);
  // Nothing found by the name: no entry is reached by it in any case.
  std::vector<Entry> reached;
  if (target.Error == 0) {
    reached = drives::EntriesNamed(target.HostFolder, *dosName, longNames);
  }
  bool onlyTheName = true;
  for (const Entry& entry : reached) {
    // The source is exempt from Refuses, otherwise a read-only file could not take a new name that
    // also reaches its present entry.
    bool own = ownName != nullptr && entry.HostName == sourceName;
    if (!own && Refuses(entry)) {
      return {ErrAccessDenied};
    }
    // Stays true only while each reached entry is the source or has exactly the new host name; one
    // entry under another spelling makes it false for good.
    onlyTheName = onlyTheName && (own || entry.HostName == hostName);
  }
  host::RenameHow how;
  how.FolderKnown = source.FolderKnown && target.FolderKnown && onlyTheName;
  std::string targetPath = JoinHost(target.HostFolder, hostName);
  if (int error = host::Files().Rename(source.HostPath, targetPath, how); error != 0) {
    return {RenameError(error)};
  }
  int64_t freed = RemoveReached(reached, target, hostName, ownName);
  drives::NoteRenamed(source.HostFolder, sourceName, target.HostFolder, hostName);
  GiveBackBytes(target.Drive, freed);
  return {0};
}

// The folders whose changes did not all come about are read again at their next lookup.
uint16_t TakeSync(const host::FolderSync& sync) {
  // Done before the error is looked at, so the unsure folders are marked for rereading even when
  // the sync failed.
  for (const std::string& hostFolder : sync.Unsure) {
    drives::NoteFolderChanged(hostFolder);
  }
  if (sync.Error == EBADF) {
    return ErrInvalidHandle;
  }
  return sync.Error == 0 ? 0 : RenameError(sync.Error);
}

/// A folder named by a DOS path (the root too); Error is ErrPathNotFound for a file.
Resolved ResolveFolder(const char* path) {
  Resolved resolved = drives::Resolve(path);
  if (resolved.Error == 0 && !resolved.IsRoot && !IsDirectoryEntry(*resolved.Found)) {
    resolved.Error = ErrPathNotFound;
  }
  return resolved;
}

}  // namespace

AttributeReply GetAttributes(const char* path) {
  Resolved resolved = drives::Resolve(path);
  if (resolved.Error != 0) {
    return {resolved.Error};
  }
  if (resolved.IsRoot) {
    // The root is reported as a plain directory without consulting an entry.
    return {0, AttrDirectory};
  }
  return {0, resolved.Found->Attributes};
}

Reply DeleteFile(const char* path) {
  return RemoveFile(path);
}

Reply LfnDeleteFile(const char* path) {
  if (uint16_t error = LongNameDriveError(path)) {
    return {error};
  }
  return RemoveFile(path);
}

Reply RenameFile(const char* from, const char* to) {
  return RenameEntry(from, to, false);
}

Reply LfnRenameFile(const char* from, const char* to) {
  // Asking about the source's drive is enough, since RenameEntry refuses a target on another
  // drive.
  if (uint16_t error = LongNameDriveError(from)) {
    return {error};
  }
  return RenameEntry(from, to, true);
}

Reply RemoveDirectory(const char* path) {
  ForgetCreated();
  if (HasWildcards(path)) {
    return {ErrPathNotFound};
  }
  Resolved resolved = drives::Resolve(path);
  if (resolved.Error != 0) {
    // A missing folder counts as a missing path here, unlike in RemoveFile, which passes
    // ErrFileNotFound on.
    return {resolved.Error == ErrFileNotFound ? uint16_t{ErrPathNotFound} : resolved.Error};
  }
  if (!resolved.IsRoot && !IsDirectoryEntry(*resolved.Found)) {
    return {ErrPathNotFound};
  }
  if (resolved.IsRoot || IsWriteProtected(resolved.Drive)) {
    return {ErrAccessDenied};
  }
  if (int error = host::Files().RemoveFolder(resolved.HostPath); error != 0) {
    // Hosts may report a folder that still has entries as either ENOTEMPTY or EEXIST; both become
    // access denied.
    return {error == ENOTEMPTY || error == EEXIST ? uint16_t{ErrAccessDenied}
                                                  : ErrorOfErrno(error)};
  }
  drives::NoteRemoved(resolved.HostFolder, resolved.Found->HostName);
  return {0};
}

Reply MakeTemporaryFolder(const char* path) {
  ForgetCreated();
  if (HasWildcards(path)) {
    return {ErrPathNotFound};
  }
  Resolved resolved = drives::Resolve(path);
  if (resolved.Error == 0 || resolved.IsRoot) {
    return {ErrAccessDenied};  // DOS refuses a name that is taken so
  }
  // ErrFileNotFound is the one lookup error that lets the creation go on.
  if (resolved.Error != ErrFileNotFound) {
    return {resolved.Error};
  }
  std::optional<std::string> dosName = CutToShortName(resolved.Name);
  if (!dosName || IsWriteProtected(resolved.Drive)) {
    // A name that cannot be cut to 8.3 is reported as a bad path even on a write-protected drive.
    return {dosName ? uint16_t{ErrAccessDenied} : uint16_t{ErrPathNotFound}};
  }
  std::string hostName = cp437::ToUtf8(*dosName);
  if (int error = host::Files().MakeFolder(JoinHost(resolved.HostFolder, hostName), true);
      error != 0) {
    // EEXIST means the host holds the name although the lookup found nothing, so the answer
    // matches that for a name already taken.
    return {error == EEXIST ? uint16_t{ErrAccessDenied} : ErrorOfErrno(error)};
  }
  drives::NoteFolderMade(resolved.HostFolder, hostName);
  return {0};
}

Reply LfnMakeDirectory(const char* path) {
  // A drive refused here leaves the remembered short path alone, because ForgetCreated comes after
  // this check.
  if (uint16_t error = LongNameDriveError(path)) {
    return {error};
  }
  ForgetCreated();
  if (HasWildcards(path)) {
    return {ErrPathNotFound};
  }
  Resolved resolved = drives::Resolve(path);
  if (resolved.Error == 0 || resolved.IsRoot) {
    return {ErrAccessDenied};
  }
  if (resolved.Error != ErrFileNotFound) {
    return {resolved.Error};
  }
  if (!IsValidLongName(resolved.Name) || IsWriteProtected(resolved.Drive)) {
    return {IsValidLongName(resolved.Name) ? uint16_t{ErrAccessDenied} : uint16_t{ErrPathNotFound}};
  }
  // The name is kept at its full length, where MakeTemporaryFolder first cuts it to 8.3.
  std::string hostName = cp437::ToUtf8(resolved.Name);
  if (int error = host::Files().MakeFolder(JoinHost(resolved.HostFolder, hostName), false);
      error != 0) {
    return {error == EEXIST ? uint16_t{ErrAccessDenied} : ErrorOfErrno(error)};
  }
  drives::NoteFolderMade(resolved.HostFolder, hostName);
  return {0};
}

HandleReply LockFolder(const char* path) {
  Resolved resolved = ResolveFolder(path);
  if (resolved.Error != 0) {
    return {resolved.Error};
  }
  int lock = 0;
  if (int error = host::Files().LockFolder(resolved.HostPath, lock); error != 0) {
    // EWOULDBLOCK means the lock is held elsewhere; the call reports that instead of waiting.
    return {error == EWOULDBLOCK ? uint16_t{ErrLockViolation} : ErrorOfErrno(error)};
  }
  // This number is what SyncFolder, SyncFileSystem and UnlockFolder take to name the lock.
  return {0, static_cast<uint16_t>(lock)};
}

Reply SyncFolder(uint16_t lock) {
  return {TakeSync(host::Files().SyncFolder(lock))};
}

Reply SyncFileSystem(uint16_t lock) {
  // Yields a bare errno with no list of unsure folders, so TakeSync is not used and EBADF is
  // translated here.
  int error = host::Files().SyncFileSystem(lock);
  if (error == 0) {
    return {0};
  }
  return {error == EBADF ? uint16_t{ErrInvalidHandle} : ErrorOfErrno(error)};
}

Reply KeepTemporaryFiles(const char* folder) {
  Resolved resolved = ResolveFolder(folder);
  if (resolved.Error != 0) {
    return {resolved.Error};
  }
  int error = host::Files().KeepTemporaries(resolved.HostPath);
  return {error == 0 ? uint16_t{0} : ErrorOfErrno(error)};
}

Reply UnlockFolder(uint16_t lock) {
  // Unlocking reports a FolderSync as well, so it can fail like a sync and can mark folders for
  // rereading.
  return {TakeSync(host::Files().UnlockFolder(lock))};
}

}  // namespace kandrel::platform::dos
