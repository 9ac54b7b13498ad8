// The INT 21h services the program uses, over the drive table: the classic handle, attribute,
// search, time and IOCTL services and the long-name services. Each service is one function
// whose reply holds Error (0: carry clear; else the DOS error number) and the values the
// real service returns. Paths are zero-terminated code page 437 texts.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_codes.h"

namespace kandrel::platform::dos {

struct Reply {
  uint16_t Error = 0;
};
struct HandleReply {
  uint16_t Error = 0;
  uint16_t Handle = 0;
};
struct CountReply {
  uint16_t Error = 0;
  uint16_t Count = 0;
};
struct SeekReply {
  uint16_t Error = 0;
  uint32_t Position = 0;  // FFFFFFFFh for a position past 32 bits
};
struct AttributeReply {
  uint16_t Error = 0;
  uint16_t Attributes = 0;
};
struct DirectoryReply {
  uint16_t Error = 0;
  std::string Directory;  // no drive, no leading backslash; "" in the root
};
struct FileTimeReply {
  uint16_t Error = 0;
  uint16_t Time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  uint16_t Date = 0;  // (year - 1980) << 9 | month << 5 | day
};
struct TimeReply {
  uint8_t Hours = 0;
  uint8_t Minutes = 0;
  uint8_t Seconds = 0;
  uint8_t Hundredths = 0;
};
struct DateReply {
  uint16_t Year = 1980;
  uint8_t Month = 1;
  uint8_t Day = 1;
};
struct IoctlReply {
  uint16_t Error = 0;
  uint16_t Value = 0;  // 4408h: 0 removable, 1 fixed; 440Eh: drive number (1 = A) of the
                       // letter last used for a shared physical drive, 0 for only one letter
};
struct VolumeInfoReply {
  uint16_t Error = 0;
  uint16_t Flags = 0;          // BX; 4000h: the long-name services are supported
  uint16_t MaxNameLength = 0;  // CX
  uint16_t MaxPathLength = 0;  // DX
};
/// Who a file is on the host, and when it last changed (content or attributes).
struct IdentityReply {
  uint16_t Error = 0;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t ChangeSeconds = 0;
  int64_t ChangeNanoseconds = 0;
  bool operator==(const IdentityReply&) const = default;
};
struct LfnOpenReply {
  uint16_t Error = 0;
  uint16_t Handle = 0;
  uint16_t ActionTaken = 0;  // 1 opened, 2 created, 3 replaced
};

/// Closes every handle and search and forgets the transfer area: the state at program start.
void ResetDos();
uint8_t GetCurrentDrive();                                // 19h: 0 = A
DirectoryReply GetCurrentDirectory(uint8_t driveNumber);  // 47h: 0 = current, 1 = A
/// 0Dh: the bytes that the handles' buffers still hold go to the host.
void DiskReset();
HandleReply CreateFile(const char* path, uint16_t attributes);  // 3Ch; a new name is cut to 8.3
HandleReply OpenFile(const char* path, uint8_t access);         // 3Dh; access low bits 0/1/2
/// 5Bh: creates a file that does not exist yet, cut to 8.3 as 3Ch does; a name that stands
/// there in any form (a link too, which is never followed) gives ErrFileExists. CX may hold
/// AttrTemporary.
HandleReply CreateNewFile(const char* path, uint16_t attributes);
/// 56h: renames a file within its drive. An existing target is replaced in one step (a
/// link standing there is replaced, not followed), and the other entries the new name
/// reaches (its case variants, a name whose alias it is) are removed, so that exactly the
/// given name remains: an importer that looks for it finds that one file. A folder or a
/// read-only file among them refuses the rename (access denied) before anything changes.
/// Without long names the new name is cut to 8.3 as 3Ch cuts it.
Reply RenameFile(const char* from, const char* to);
Reply CloseHandle(uint16_t handle);                                    // 3Eh
CountReply ReadHandle(uint16_t handle, void* buffer, uint16_t count);  // 3Fh
/// 41h: removes one file (no wildcards); folders and read-only files are refused. A drive
/// with a budget gets the file's bytes back.
Reply DeleteFile(const char* path);
/// 3Ah: removes an empty folder; ErrAccessDenied while it holds anything.
Reply RemoveDirectory(const char* path);
/// 40h; a write the disk cannot take returns the count written, with Error 0. A write of
/// no bytes sets the file's size to the current position, as DOS does.
CountReply WriteHandle(uint16_t handle, const void* buffer, uint16_t count);
/// 42h: origin 0 start (the offset then counts unsigned, as CX:DX does), 1 here, 2 end; a
/// position before the start fails with ErrNegativeSeek instead of wrapping.
SeekReply SeekHandle(uint16_t handle, uint8_t origin, int32_t offset);
AttributeReply GetAttributes(const char* path);     // 4300h
FileTimeReply GetFileDateTime(uint16_t handle);     // 5700h
TimeReply GetTime();                                // 2Ch
DateReply GetDate();                                // 2Ah
IoctlReply IoctlIsRemovable(uint8_t driveNumber);   // 4408h: 0 = current
IoctlReply IoctlLogicalDrive(uint8_t driveNumber);  // 440Eh

/// 1Ah: the 43-byte record that find first and find next fill.
void SetTransferArea(uint8_t* area);
/// 4Eh: fills the transfer area: search state at 0-20, attribute at 21, time and date at 22,
/// size at 26, the zero-terminated 8.3 name at 30.
Reply FindFirst(const char* pattern, uint16_t attributes);
Reply FindNext();  // 4Fh

// Long-name services; on a drive without long names each fails with ErrNoLongNames.
/// 71A0h: fills the file system name ("VFAT") into a buffer of the given size.
VolumeInfoReply LfnVolumeInfo(const char* root, char* fileSystemName, uint16_t nameBufferSize);
/// 716Ch: BX access, CX attributes for a new file (AttrTemporary too), DX action (01h open,
/// 10h create, 02h empty).
LfnOpenReply LfnCreateOpen(const char* path, uint16_t access, uint16_t attributes, uint16_t action);
/// 7160h: CL 00h full path, 01h short form, 02h long form; CH 80h keeps substituted drives.
Reply LfnGetPathName(const char* path, uint16_t form, char* buffer, uint16_t bufferSize);
AttributeReply LfnGetAttributes(const char* path);      // 7143h, BL = 0
Reply LfnDeleteFile(const char* path);                  // 7141h, SI = 0: one file, as 41h
Reply LfnRenameFile(const char* from, const char* to);  // 7156h, as 56h, the new name kept long

/// The 318-byte long-name find data (Win32 layout).
constexpr int LongFindDataSize = 318;
/// This platform's own time format of the long-name searches, for folders far bigger than a
/// DOS disk holds: names, kind and hidden bit alone, the host not asked about each entry; the
/// times, the size and the read-only bit stay 0. A search for every name ("*", "*.*") then
/// also leaves out the short names that no one has asked for yet (numbered ones, given in
/// byte order of the names when first asked for).
constexpr uint16_t LongNamesOnly = 2;
struct LfnFindReply {
  uint16_t Error = 0;
  uint16_t Handle = 0;
};
/// 714Eh: CL attributes an entry may have, CH attributes it must have; SI 0: 64-bit times,
/// 1: DOS times, or LongNamesOnly. A pattern without wildcards finds its entries by name,
/// without a walk through the folder.
LfnFindReply LfnFindFirst(const char* pattern, uint8_t allowed, uint8_t required,
                          uint16_t timeFormat, uint8_t* findData);
Reply LfnFindNext(uint16_t handle, uint16_t timeFormat, uint8_t* findData);  // 714Fh
Reply LfnFindClose(uint16_t handle);                                         // 71A1h
Reply LfnMakeDirectory(const char* path);  // 7139h, the long name kept

// Host services beyond DOS.
/// The folders a program spreads its temporary files over, so that the host makes them side
/// by side (a folder takes one change at a time); the host files write at most this many
/// files at once.
constexpr uint16_t RunFolders = 4;

/// Takes the host's exclusive lock on a folder itself (no file is made in it), so that two
/// programs never write one folder at the same time; ErrLockViolation while another holds it.
/// The lock lasts until UnlockFolder or the end of the process.
HandleReply LockFolder(const char* path);
/// The folder's entries reach the disk, after every change asked for under the lock (a
/// rename may be done after the rename service answered). The DOS error of the first change
/// that failed since the last call (no later one in its folder was done then), else 0.
Reply SyncFolder(uint16_t lock);
/// Every file written on the locked folder's file system reaches the disk, data and names.
Reply SyncFileSystem(uint16_t lock);
Reply UnlockFolder(uint16_t lock);
/// The files made in the folder with AttrTemporary and not renamed or removed since stay
/// under their names: from then on no signal removes them. Once every byte written to them
/// reached the host; the DOS error of a write or close of one that failed after its service
/// answered (nothing is kept then), else 0.
Reply KeepTemporaryFiles(const char* folder);
/// 39h for the folder of a run's files: made with its 8.3 name, and removed, after the run's
/// temporary files in it, when a signal ends the program before RemoveDirectory removed it.
Reply MakeTemporaryFolder(const char* path);
/// Where a DOS path is on the host, for telling the user (UTF-8; a folder with its closing
/// "/"); "" when no drive holds it.
std::string HostPathOf(const char* path);
/// The identity of an open file.
IdentityReply GetHandleIdentity(uint16_t handle);
/// The identity of the entry a path names: with `followLink` false, of a link itself.
IdentityReply GetPathIdentity(const char* path, bool followLink);

}  // namespace kandrel::platform::dos
