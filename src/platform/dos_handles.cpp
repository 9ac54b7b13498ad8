// The handle services: create, open, close, read, write, seek, and what the host says of an
// open file. A DOS handle stands for one open file of the host files.
#include <algorithm>
#include <array>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_shared.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/pc.h"

namespace kandrel::platform::dos {

namespace {

using drives::Resolved;

constexpr int MaxHandles = 20;
constexpr int FirstFileHandle = 5;  // 0-4 are the standard devices

struct OpenHandle {
  host::FileNumber File = -1;
  char Drive = 0;
  uint8_t Access = 0;  // 0 read, 1 write, 2 read and write
};

std::array<OpenHandle, MaxHandles> handles;

OpenHandle* HandleAt(uint16_t handle) {
  if (handle < FirstFileHandle || handle >= MaxHandles || handles[handle].File < 0) {
    return nullptr;
  }
  return &handles[handle];
}

int FreeHandle() {
  for (int handle = FirstFileHandle; handle < MaxHandles; ++handle) {
    if (handles[handle].File < 0) {
      return handle;
    }
  }
  return -1;
}

host::Access AccessOf(uint8_t access) {
  static constexpr host::Access kinds[] = {host::Access::Read, host::Access::Write,
                                           host::Access::ReadWrite};
  return kinds[access];
}

HandleReply TakeHandle(host::FileNumber file, char drive, uint8_t access) {
  int handle = FreeHandle();
  handles[handle] = OpenHandle{file, drive, access};
  return {0, static_cast<uint16_t>(handle)};
}

// The classic create (3Ch) and create-new (5Bh): the name as given, else its 8.3 cut as DOS
// makes it. An entry that stands there is opened and emptied, or with onlyNew refused.
HandleReply CreateByName(const char* path, uint16_t attributes, bool onlyNew) {
  ForgetCreated();
  pc::ServiceTick();
  if ((attributes & (AttrVolume | AttrDirectory)) != 0) {
    return {ErrAccessDenied};
  }
  Resolved resolved = ResolveForCreate(path);
  if (resolved.Error == ErrFileNotFound) {
    std::optional<std::string> shortName = CutToShortName(resolved.Name);
    if (!shortName) {
      return {ErrPathNotFound};
    }
    if (*shortName != resolved.Name) {
      resolved = ResolveForCreate(std::string(FolderPartOf(path)) + *shortName);
    }
    if (resolved.Error == ErrFileNotFound) {
      std::string alias;
      return CreateNew(resolved, *shortName, 2, attributes, onlyNew, alias);
    }
  }
  if (resolved.Error != 0) {
    return {resolved.Error};
  }
  return onlyNew ? HandleReply{ErrFileExists} : OpenExisting(resolved, 2, true);
}

IdentityReply IdentityOf(const host::Status& status) {
  return {0, status.Device, status.Inode, static_cast<int64_t>(status.ChangeTime.tv_sec),
          static_cast<int64_t>(status.ChangeTime.tv_nsec)};
}

}  // namespace

Resolved ResolveForCreate(std::string_view path) {
  drives::OneMoment moment;
  return drives::Resolve(path);
}

void ResetHandles() {
  for (OpenHandle& handle : handles) {
    if (handle.File >= 0) {
      host::Files().Close(handle.File);
    }
    handle = OpenHandle{};
  }
}

HandleReply OpenExisting(const Resolved& resolved, uint8_t access, bool truncate) {
  if (resolved.IsRoot || IsDirectoryEntry(*resolved.Found)) {
    return {ErrAccessDenied};
  }
  if ((access != 0 || truncate) &&
      ((resolved.Found->Attributes & AttrReadOnly) != 0 || IsWriteProtected(resolved.Drive))) {
    return {ErrAccessDenied};
  }
  if (FreeHandle() < 0) {
    return {ErrTooManyOpenFiles};
  }
  // A file listed as empty is only checked once it is open.
  bool listedEmpty = resolved.Found->Size == 0 && access != 0;
  host::Truncate truncation = !truncate     ? host::Truncate::No
                              : listedEmpty ? host::Truncate::EmptyIfNotEmpty
                                            : host::Truncate::Empty;
  host::Opened opened = host::Files().Open(resolved.HostPath, AccessOf(access), truncation);
  if (opened.Error != 0) {
    return {ErrorOfErrno(opened.Error)};
  }
  return TakeHandle(opened.File, resolved.Drive, access);
}

HandleReply CreateNew(const Resolved& resolved, std::string_view dosName, uint8_t access,
                      uint16_t attributes, bool onlyNew, std::string& alias) {
  if (IsWriteProtected(resolved.Drive)) {
    return {ErrAccessDenied};
  }
  if (FreeHandle() < 0) {
    return {ErrTooManyOpenFiles};
  }
  std::string hostName = cp437::ToUtf8(dosName);
  host::CreateHow how;
  how.Mode = AccessOf(access);
  how.ReadOnly = (attributes & AttrReadOnly) != 0;
  how.Temporary = (attributes & AttrTemporary) != 0;
  how.FolderKnown = resolved.FolderKnown;
  host::Opened created = host::Files().Create(resolved.HostFolder, hostName, how);
  if (created.Error != 0) {
    return {created.Error == EEXIST && onlyNew ? uint16_t{ErrFileExists}
                                               : ErrorOfErrno(created.Error)};
  }
  alias = drives::NoteCreated(resolved.HostFolder, hostName, true);
  return TakeHandle(created.File, resolved.Drive, access);
}

HandleReply CreateFile(const char* path, uint16_t attributes) {
  return CreateByName(path, attributes, false);
}

HandleReply CreateNewFile(const char* path, uint16_t attributes) {
  return CreateByName(path, attributes, true);
}

HandleReply OpenFile(const char* path, uint8_t access) {
  uint8_t mode = access & 0x07;
  if (mode > 2) {
    return {ErrInvalidAccess};
  }
  Resolved resolved = drives::Resolve(path);
  if (resolved.Error != 0) {
    return {resolved.Error};
  }
  return OpenExisting(resolved, mode, false);
}

Reply CloseHandle(uint16_t handle) {
  OpenHandle* open = HandleAt(handle);
  if (open == nullptr) {
    return {ErrInvalidHandle};
  }
  // The bytes still held reach the host now; a host write that failed since the last
  // write call is reported here, as DOS reports a failure of its write-behind.
  int error = host::Files().Close(open->File);
  *open = OpenHandle{};
  return {static_cast<uint16_t>(error == 0 ? 0 : ErrAccessDenied)};
}

CountReply ReadHandle(uint16_t handle, void* buffer, uint16_t count) {
  pc::ServiceTick();
  OpenHandle* open = HandleAt(handle);
  if (open == nullptr) {
    return {ErrInvalidHandle};
  }
  if (open->Access == 1) {
    return {ErrAccessDenied};
  }
  int error = 0;
  ssize_t got = host::Files().Read(open->File, buffer, count, error);
  if (got < 0) {
    return {ErrAccessDenied};
  }
  return {0, static_cast<uint16_t>(got)};
}

CountReply WriteHandle(uint16_t handle, const void* buffer, uint16_t count) {
  pc::ServiceTick();
  OpenHandle* open = HandleAt(handle);
  if (open == nullptr) {
    return {ErrInvalidHandle};
  }
  if (open->Access == 0) {
    return {ErrAccessDenied};
  }
  host::HostFiles& files = host::Files();
  drives::DriveProperties* drive = drives::FindDrive(open->Drive);
  bool limited = drive != nullptr && drive->FreeBytes >= 0;
  // The size matters only for a drive with a budget and for the write of nothing.
  int64_t position = files.Position(open->File);
  int64_t size = 0;
  if (limited || count == 0) {
    size = files.Size(open->File);
    if (size < 0) {
      return {ErrAccessDenied};
    }
  }
  auto growthTo = [&](int64_t end) { return std::max<int64_t>(0, end - size); };
  if (count == 0) {
    // As DOS does: a write of nothing sets the file's size to the current position.
    bool fits = !limited || growthTo(position) <= drive->FreeBytes;
    if (fits && files.SetSize(open->File, position) == 0 && limited) {
      drive->FreeBytes -= growthTo(position);
    }
    return {0, 0};
  }
  int64_t allowed = count;
  if (limited) {
    // The budget refuses at the call, as a full disk does.
    int64_t excess = std::max<int64_t>(0, growthTo(position + count) - drive->FreeBytes);
    allowed = std::max<int64_t>(0, count - excess);
  }
  host::Written written;
  if (allowed > 0) {
    written = files.Write(open->File, buffer, static_cast<size_t>(allowed));
  }
  if (written.Error != 0 && !IsDiskFull(written.Error) && written.Taken == 0) {
    return {ErrAccessDenied};
  }
  // A disk that is full, now or at an earlier write-behind: the count taken tells it.
  auto done = static_cast<int64_t>(written.Taken);
  if (limited) {
    drive->FreeBytes = std::max<int64_t>(0, drive->FreeBytes - growthTo(position + done));
  }
  return {0, static_cast<uint16_t>(done)};
}

SeekReply SeekHandle(uint16_t handle, uint8_t origin, int32_t offset) {
  OpenHandle* open = HandleAt(handle);
  if (open == nullptr) {
    return {ErrInvalidHandle};
  }
  int64_t base = 0;
  int64_t distance = offset;
  if (origin == 0) {
    distance = static_cast<uint32_t>(offset);  // CX:DX from the start is unsigned
  } else if (origin == 1) {
    base = host::Files().Position(open->File);
  } else if (origin == 2) {
    base = host::Files().Size(open->File);
    if (base < 0) {
      return {ErrAccessDenied};
    }
  } else {
    return {ErrInvalidFunction};
  }
  int64_t target = base + distance;
  if (target < 0) {
    return {ErrNegativeSeek};
  }
  host::Files().Seek(open->File, target);
  return {0, Capped32(static_cast<uint64_t>(target))};
}

FileTimeReply GetFileDateTime(uint16_t handle) {
  OpenHandle* open = HandleAt(handle);
  if (open == nullptr) {
    return {ErrInvalidHandle};
  }
  host::Status status = host::Files().StatusOf(open->File);
  return status.Error != 0 ? FileTimeReply{ErrAccessDenied} : PackedTime(status.WriteTime);
}

IdentityReply GetHandleIdentity(uint16_t handle) {
  OpenHandle* open = HandleAt(handle);
  if (open == nullptr) {
    return {ErrInvalidHandle};
  }
  host::Status status = host::Files().StatusOf(open->File);
  return status.Error != 0 ? IdentityReply{ErrAccessDenied} : IdentityOf(status);
}

IdentityReply GetPathIdentity(const char* path, bool followLink) {
  Resolved resolved = drives::Resolve(path, true);
  if (resolved.Error != 0) {
    return {resolved.Error};
  }
  host::Status status = host::Files().StatusOfPath(resolved.HostPath, followLink);
  return status.Error != 0 ? IdentityReply{ErrorOfErrno(status.Error)} : IdentityOf(status);
}

}  // namespace kandrel::platform::dos
