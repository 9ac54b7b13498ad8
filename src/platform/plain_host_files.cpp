// The plain host files: each call is the host call it names, at once, on the caller's thread;
// open files keep their position and nothing else. The reference the fast host files are held
// to, and what runs where threads would only compete with the encoding.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/host_calls.h"
#include "platform/host_files.h"
#include "platform/host_path.h"
#include "platform/temporaries.h"

namespace kandrel::platform::host {
namespace {

using drives::HostSplit;
using drives::SplitHost;

// 0, or the errno of a call that failed.
/// A sync the file system does not offer (a FUSE or network folder may refuse one of a
/// folder) is no failure: what it keeps is all there is.
int UnlessNotOffered(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ? 0 : error;
}

// The host call is made as the argument, so errno is read straight after it, before another call
// can change it.
int ErrnoOf(int result) {
  return result == 0 ? 0 : errno;
}

// An Fd below 0 marks a free slot. The position is kept here because pread and pwrite do not move
// the host's own file offset.
struct PlainFile {
  int Fd = -1;
  int64_t Position = 0;
};

// A file number is an index into `files_`, a lock number an index into `locks_` plus one. Slots
// are used again, so a number kept after its close may name another file. Lock numbers are checked
// on use; file numbers are not, and must come from Open or Create and still be open.
class PlainHostFiles final : public HostFiles {
 public:
  ~PlainHostFiles() override {
    for (PlainFile& file : files_) {
      if (file.Fd >= 0) {
        close(file.Fd);
      }
    }
    for (int lock : locks_) {
      if (lock >= 0) {
        close(lock);
      }
    }
  }

  Opened Open(const std::string& path, Access access, Truncate truncate) override {
    int fd = OpenHostFile(path, access, truncate);
    return fd < 0 ? Opened{errno} : Opened{0, Take(fd)};
  }

  Opened Create(const std::string& folder, const std::string& name, const CreateHow& how) override {
    int fd = CreateHostFile(folder, name, how);
    if (fd < 0) {
      return {errno};
    }
    return {0, Take(fd)};
  }

  // May return fewer bytes than asked, and 0 at the end of the file; the position moves by what
  // was read. `error` is set only when the result is -1.
  ssize_t Read(FileNumber file, void* buffer, size_t count, int& error) override {
    PlainFile& open = files_[file];
    for (;;) {
      ssize_t got = pread(open.Fd, buffer, count, open.Position);
      if (got >= 0) {
        open.Position += got;
        return got;
      }
      if (errno != EINTR) {
        error = errno;
        return -1;
      }
    }
  }

  // Goes on after a short write: if 60 of 100 bytes are taken, the next call writes 40 at position
  // + 60. If that one fails, Taken is 60 beside the error and the position has moved by 60.
  Written Write(FileNumber file, const void* buffer, size_t count) override {
    PlainFile& open = files_[file];
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    Written written;
    while (written.Taken < count) {
      ssize_t put = pwrite(open.Fd, bytes + written.Taken, count - written.Taken,
                           open.Position + static_cast<int64_t>(written.Taken));
      if (put < 0 && errno == EINTR) {
        continue;
      }
      if (put <= 0) {
        // A write that takes nothing sets no errno and would repeat for ever, so it ends as a full
        // disk.
        written.Error = put < 0 ? errno : ENOSPC;
        break;
      }
      written.Taken += static_cast<size_t>(put);
    }
    open.Position += static_cast<int64_t>(written.Taken);
    return written;
  }

  int64_t Position(FileNumber file) override { return files_[file].Position; }
  // No host call is made, so a position the host refuses shows only at the next read or write.
  void Seek(FileNumber file, int64_t position) override { files_[file].Position = position; }

  int64_t Size(FileNumber file) override {
    struct stat info {};
    return fstat(files_[file].Fd, &info) == 0 ? info.st_size : -1;
  }

  int SetSize(FileNumber file, int64_t size) override {
    return ErrnoOf(ftruncate(files_[file].Fd, size));
  }

  Status StatusOf(FileNumber file) override { return StatusOfHostFile(files_[file].Fd); }

  int SyncFile(FileNumber file) override { return ErrnoOf(fdatasync(files_[file].Fd)); }

  int Close(FileNumber file) override {
    // Linux has let go of the descriptor even when close reports EINTR; a second close could hit a
    // file opened since. The slot is freed whatever the result.
    int error = close(files_[file].Fd) != 0 && errno != EINTR ? errno : 0;
    files_[file] = PlainFile{};
    return error;
  }

  // Write hands its bytes to the host before it returns, so nothing is held back here.
  void FlushAll() override {}

  Status StatusOfPath(const std::string& path, bool followLink) override {
    return StatusOfHostPath(path, followLink);
  }

  // Names are added to what the list already holds, in the order the host gives them. The type may
  // be DT_UNKNOWN where the file system does not tell it.
  int ListFolder(const std::string& folder, std::vector<ListedName>& names) override {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
      return errno;
    }
    while (dirent* entry = readdir(listing)) {
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back({std::string(name), entry->d_type});
      }
    }
    closedir(listing);
    return 0;
  }

  bool OnReadOnlyMount(const std::string& folder) override {
    struct statvfs info {};
    return statvfs(folder.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
  }

  int Rename(const std::string& from, const std::string& to, const RenameHow&) override {
    if (rename(from.c_str(), to.c_str()) != 0) {
      return errno;
    }
    // Only after the rename worked: on failure the file still has its old name and its note must
    // stay.
    ForgetTemporary(from);
    return 0;
  }

  int Link(const std::string& from, const std::string& to) override {
    return ErrnoOf(link(from.c_str(), to.c_str()));
  }

  int Remove(const std::string& path) override {
    if (unlink(path.c_str()) != 0) {
      return errno;
    }
    ForgetTemporary(path);
    return 0;
  }

  int MakeFolder(const std::string& path, bool temporary) override {
    HostSplit split = SplitHost(path);
    // Noted before it exists, as a temporary file is.
    if (temporary && !temporaries::NoteFolder(split.Folder, split.Name)) {
      return EACCES;
    }
    if (mkdir(path.c_str(), 0777) != 0) {
      // Saved first, because the calls inside Forget may change errno.
      int error = errno;
      if (temporary) {
        temporaries::Forget(split.Folder, split.Name);
      }
      return error;
    }
    return 0;
  }

  int RemoveFolder(const std::string& path) override {
    if (rmdir(path.c_str()) != 0) {
      return errno;
    }
    ForgetTemporary(path);
    return 0;
  }

  int LockFolder(const std::string& path, int& lock) override {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      return errno;
    }
    int locked = 0;
    do {
      // LOCK_NB makes a folder locked elsewhere fail at once instead of waiting. The lock belongs
      // to this one open handle, so locking the same folder twice in this process fails as well.
      locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      int error = errno;
      close(fd);
      return error;
    }
    size_t free = 0;
    while (free < locks_.size() && locks_[free] >= 0) {
      ++free;
    }
    if (free == locks_.size()) {
      locks_.push_back(-1);
    }
    locks_[free] = fd;
    // Slot 0 becomes lock 1, so 0 never names a lock.
    lock = static_cast<int>(free) + 1;
    return 0;
  }

  FolderSync SyncFolder(int lock) override {
    if (!IsLock(lock)) {
      return {EBADF, {}};
    }
    return {UnlessNotOffered(ErrnoOf(fsync(locks_[lock - 1]))), {}};
  }

  // The lock serves only as a handle: syncfs writes out the whole file system that holds the
  // folder.
  int SyncFileSystem(int lock) override {
    if (!IsLock(lock)) {
      return EBADF;
    }
    return UnlessNotOffered(ErrnoOf(syncfs(locks_[lock - 1])));
  }

  int KeepTemporaries(const std::string& folder) override {
    temporaries::KeepFilesIn(folder);
    return 0;
  }

  FolderSync UnlockFolder(int lock) override {
    if (!IsLock(lock)) {
      return {EBADF, {}};
    }
    close(locks_[lock - 1]);  // the lock goes with the last handle of the folder
    // Frees the slot for LockFolder; until it is used again, the old number gets EBADF.
    locks_[lock - 1] = -1;
    return {};
  }

  int64_t FreeSpace(const std::string& path) override {
    struct statvfs info {};
    if (statvfs(path.c_str(), &info) != 0) {
      return -1;
    }
    // Both factors are widened before they are multiplied: 2,000,000 blocks of 4,096 bytes are
    // 8,192,000,000, more than 32 bits hold.
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
  }

 private:
  // Takes the lowest free slot, so with slots 0 and 2 open the new file gets 1. Growing the vector
  // may move its elements, so a PlainFile reference must not be kept across this call.
  FileNumber Take(int fd) {
    size_t free = 0;
    while (free < files_.size() && files_[free].Fd >= 0) {
      ++free;
    }
    if (free == files_.size()) {
      files_.emplace_back();
    }
    files_[free] = PlainFile{fd, 0};
    return static_cast<FileNumber>(free);
  }

  bool IsLock(int lock) const {
    // The range tests come first, so the slot is read only when it exists.
    return lock > 0 && static_cast<size_t>(lock) <= locks_.size() && locks_[lock - 1] >= 0;
  }

  static void ForgetTemporary(const std::string& path) {
    HostSplit split = SplitHost(path);
    temporaries::Forget(split.Folder, split.Name);
  }

  std::vector<PlainFile> files_;
  std::vector<int> locks_;
};

}  // namespace

std::unique_ptr<HostFiles> MakePlainHostFiles() {
  return std::make_unique<PlainHostFiles>();
}

}  // namespace kandrel::platform::host
