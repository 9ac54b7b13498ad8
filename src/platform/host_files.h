// The host's files as the DOS services and the folder cache reach them: one interface, two
// implementations chosen once at start. The plain one calls the host directly, with no
// threads and no buffers; the fast one keeps buffers for open files and leaves the creates,
// writes, closes and renames of a run's temporary files to writer threads. Whatever the fast
// one has not done yet, it finishes before a call that could see it (a rename waits for the
// writes of its file, a listing for the creates in its folder), so that no caller can tell
// which one runs. Every result that can fail is 0 or an errno value.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace kandrel::platform::host {

/// An open file of the host files; -1 for none.
using FileNumber = int;

enum class Access : uint8_t { Read, Write, ReadWrite };

/// How an open treats what the file holds. `EmptyIfNotEmpty` empties it only where it is not
/// empty already: emptying an empty file is not free (the host then writes the file's new
/// data out at its close).
enum class Truncate : uint8_t { No, Empty, EmptyIfNotEmpty };

struct Opened {
  int Error = 0;
  FileNumber File = -1;
};

struct Written {
  size_t Taken = 0;  // bytes that stand in the file or are held for it
  int Error = 0;     // errno of this write or of an earlier held one that failed
};

/// What the host says of a file or folder.
struct Status {
  int Error = 0;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  uint32_t Mode = 0;  // type and permission bits as st_mode has them
  uint32_t Owner = 0;
  uint32_t Group = 0;
  uint64_t Size = 0;
  timespec WriteTime{};
  timespec AccessTime{};
  timespec ChangeTime{};
  timespec BirthTime{};  // the write time where the host keeps none
  bool IsFolder() const;
  bool IsRegularFile() const;
};

/// A name in a folder as the host lists it, with the kind the listing tells (a d_type;
/// DT_UNKNOWN where the host does not say).
struct ListedName {
  std::string Name;
  unsigned char Kind = 0;
};

/// How a create is done. It never goes through a link and never takes a name that stands.
struct CreateHow {
  Access Mode = Access::ReadWrite;
  bool ReadOnly = false;  // made without write permission
  /// A run's temporary file: removed when a signal ends the program, until it is renamed
  /// or removed.
  bool Temporary = false;
  /// The folder's content is known exactly and the name is not in it, so the create cannot
  /// meet a name that stands; the fast host files may then answer before the host made it.
  bool FolderKnown = false;
};

/// How a rename is done; it replaces what stands under the new name.
struct RenameHow {
  /// Both folders are known exactly and nothing stands under the new name but that name:
  /// the fast host files may do it behind, its failure reported at the folder's sync.
  bool FolderKnown = false;
};

struct FolderSync {
  int Error = 0;
  std::vector<std::string> Unsure;
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // ---- open files
  virtual Opened Open(const std::string& path, Access access, Truncate truncate) = 0;
  virtual Opened Create(const std::string& folder, const std::string& name,
                        const CreateHow& how) = 0;
  /// Up to `count` bytes from the file's position, fewer at its end; -1 with the errno in
  /// `error` when the host refused before any byte came.
  virtual ssize_t Read(FileNumber file, void* buffer, size_t count, int& error) = 0;
  virtual Written Write(FileNumber file, const void* buffer, size_t count) = 0;
  virtual int64_t Position(FileNumber file) = 0;
  virtual void Seek(FileNumber file, int64_t position) = 0;
  /// The size with the bytes not yet written; -1 when the host cannot tell it.
  virtual int64_t Size(FileNumber file) = 0;
  virtual int SetSize(FileNumber file, int64_t size) = 0;
  /// The file's status once the host has every byte written to it.
  virtual Status StatusOf(FileNumber file) = 0;
  /// The file's data reaches the disk.
  virtual int SyncFile(FileNumber file) = 0;
  /// The first failure since the open, held writes included.
  virtual int Close(FileNumber file) = 0;
  /// Every byte held for any open file reaches the host.
  virtual void FlushAll() = 0;

  // ---- names
  virtual Status StatusOfPath(const std::string& path, bool followLink) = 0;
  /// The names of a folder, without . and ..
  virtual int ListFolder(const std::string& folder, std::vector<ListedName>& names) = 0;
  /// Whether the folder lies on a file system mounted read-only.
  virtual bool OnReadOnlyMount(const std::string& folder) = 0;
  virtual int Rename(const std::string& from, const std::string& to, const RenameHow& how) = 0;
  /// A second name for a file; EEXIST where the new name stands.
  virtual int Link(const std::string& from, const std::string& to) = 0;
  /// Removes a file's name; a temporary file that was never made leaves ENOENT, or EACCES
  /// where a name not the program's stands.
  virtual int Remove(const std::string& path) = 0;
  virtual int MakeFolder(const std::string& path, bool temporary) = 0;
  virtual int RemoveFolder(const std::string& path) = 0;

  // ---- folders as a whole
  /// The host's exclusive lock on a folder itself; EWOULDBLOCK while another holds it.
  virtual int LockFolder(const std::string& path, int& lock) = 0;
  /// The folder's entries reach the disk, after every change asked for under the lock (a
  /// file system that offers no sync of a folder counts as synced).
  /// Error: the first of those that failed since the last sync; Unsure: the folders whose
  /// content is then not what the changes asked for said.
  virtual FolderSync SyncFolder(int lock) = 0;
  /// Every file written so far on the locked folder's file system, its data and its names,
  /// reaches the disk (one pass for the whole file system, far cheaper than a sync of each
  /// file). 0 also where the file system offers no sync: nothing more can be done there.
  virtual int SyncFileSystem(int lock) = 0;
  /// The run's temporary files made in the folder stay under their names: from now on no
  /// signal removes them. Once every byte written to them reached the host: 0, or the errno
  /// of a write or close of one of them that failed behind (then nothing is kept).
  virtual int KeepTemporaries(const std::string& folder) = 0;
  /// Ends the lock, after every change asked for under it.
  virtual FolderSync UnlockFolder(int lock) = 0;
  /// Bytes the folder's file system still takes; -1 when the host cannot tell.
  virtual int64_t FreeSpace(const std::string& path) = 0;
};

/// The speed levers of the fast host files, each of which can be turned off to measure it.
struct Levers {
  bool HandleBuffers = true;  // read ahead and gather writes
  bool WriterLanes = true;    // temporary files written and closed by writer threads
  unsigned LaneCount = 0;     // 0: as the CPUs the process may use pay for (none on one)
  bool RenamesBehind = true;  // renames of temporary files done by a thread of their own
  /// The syncs of the file system and of a locked folder reach the disk; off, they do nothing
  /// (nothing is durable then), so that what durability costs a run can be measured.
  bool Syncs = true;
  /// A rename behind from a run folder into another folder is a link and a removal of the old
  /// name on another thread, not one rename.
  bool LinkAcross = true;
  /// Every few MiB of temporary files closed, a thread of its own syncs their file system
  /// while the run goes on, so that the commit's sync waits less.
  bool FlushBehind = true;
};

enum class Kind { Plain, Fast };

/// The host files in use: the fast ones with every lever on at start.
HostFiles& Files();
/// Chooses the host files from now on; the files still open are closed first.
void UseHostFiles(Kind kind, const Levers& levers = {});
/// The same with host files made elsewhere (a test's twin in memory).
void UseHostFiles(std::unique_ptr<HostFiles> files);
/// The fast host files with every lever on, no file open and no temporary file noted: the
/// state at program start.
void ResetHostFiles();

/// Made by the units that implement them.
std::unique_ptr<HostFiles> MakePlainHostFiles();
std::unique_ptr<HostFiles> MakeFastHostFiles(const Levers& levers);

}  // namespace kandrel::platform::host
