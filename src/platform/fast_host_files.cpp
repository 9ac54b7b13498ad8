// The fast host files: each open file has the buffer DOS kept for it, and a run's temporary
// files, where their folder is known exactly, are created, written and closed by writer
// threads and renamed by a thread of their own, so that the encoding runs while the host
// makes the files side by side; on a single CPU there are no threads, only the buffers.
// Before any call that could see what is still under way (a status, a listing, a removal, a
// rename, a create after a rename), that work is finished; a failure of it is reported
// where DOS reports a failure of its write-behind: at the file's next write or close, and for
// a rename at the folder's sync. The calls that hold nothing go to the plain host files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/buffered_file.h"
#include "platform/cpu_share.h"
#include "platform/dos.h"
#include "platform/flush_behind.h"
#include "platform/host_calls.h"
#include "platform/host_files.h"
#include "platform/host_path.h"
#include "platform/temporaries.h"
#include "platform/write_behind.h"

namespace kandrel::platform::host {
namespace {

using drives::HostSplit;
using drives::JoinHost;
using drives::SplitHost;

struct FastFile {
  BufferedFile File;
  // The host file's identity, asked only when another file is opened.
  bool Identified = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  // For the flush behind: the folder of a run's temporary file (empty for any other file),
  // and the bytes written to the file.
  std::string TemporaryFolder;
  int64_t Written = 0;
};

class FastHostFiles final : public HostFiles {
 public:
  explicit FastHostFiles(const Levers& levers) : levers_(levers), direct_(MakePlainHostFiles()) {
    write_behind::ResetWriteBehind();
    // Lanes as the CPUs this process may use pay for them; none on a single CPU. The lanes
    // take the bytes a buffer gathered, so without buffers there are none either.
    unsigned lanes = levers.LaneCount != 0
                         ? levers.LaneCount
                         : cpu_share::LanesFor(cpu_share::ProcessCpus(), dos::RunFolders);
    levers_.WriterLanes = levers.WriterLanes && levers.HandleBuffers && lanes > 0;
    if (levers_.WriterLanes) {
      write_behind::SetFileThreads(lanes);
    }
    flush_behind::SetFlushing(levers.FlushBehind && levers.Syncs);
  }

  ~FastHostFiles() override {
    for (std::unique_ptr<FastFile>& file : files_) {
      if (file && file->File.IsOpen()) {
        file->File.Close();
      }
    }
    write_behind::WaitIdle();
    flush_behind::Stop();
  }

  Opened Open(const std::string& path, Access access, Truncate truncate) override {
    Settle();
    int fd = OpenHostFile(path, access, truncate);
    if (fd < 0) {
      return {errno};
    }
    FileNumber number = Take();
    Attach(number, fd);
    ShareWithOthers(number);
    return {0, number};
  }

  Opened Create(const std::string& folder, const std::string& name, const CreateHow& how) override {
    // After the renames asked for before: one of them may still hold the name.
    write_behind::WaitRenamesIdle();
    if (how.Temporary && how.FolderKnown && levers_.WriterLanes) {
      return CreateBehind(folder, name, how);
    }
    int fd = CreateHostFile(folder, name, how);
    if (fd < 0) {
      return {errno};
    }
    // A name just created is no other file's.
    FileNumber number = Take();
    Attach(number, fd);
    NoteTemporary(number, folder, how);
    return {0, number};
  }

  ssize_t Read(FileNumber file, void* buffer, size_t count, int& error) override {
    ssize_t got = At(file).Read(buffer, count);
    if (got < 0) {
      error = errno;
    }
    return got;
  }

  Written Write(FileNumber file, const void* buffer, size_t count) override {
    FastFile& open = *files_[file];
    BufferedFile::WriteOutcome outcome = open.File.Write(buffer, count);
    open.Written += static_cast<int64_t>(outcome.Taken);
    return {outcome.Taken, outcome.Error};
  }

  int64_t Position(FileNumber file) override { return At(file).Position(); }
  void Seek(FileNumber file, int64_t position) override { At(file).Seek(position); }
  int64_t Size(FileNumber file) override { return At(file).Size(); }
  int SetSize(FileNumber file, int64_t size) override { return At(file).Truncate(size); }

  Status StatusOf(FileNumber file) override {
    BufferedFile& open = At(file);
    open.Flush();
    return StatusOfHostFile(open.Fd());
  }

  int SyncFile(FileNumber file) override {
    BufferedFile& open = At(file);
    if (int error = open.Flush(); error != 0) {
      return error;
    }
    return fdatasync(open.Fd()) == 0 ? 0 : errno;
  }

  int Close(FileNumber file) override {
    FastFile& open = *files_[file];
    int error = open.File.Close();
    if (!open.TemporaryFolder.empty() && error == 0) {
      flush_behind::Closed(open.TemporaryFolder, open.Written);
    }
    return error;
  }

  void FlushAll() override { Settle(); }

  Status StatusOfPath(const std::string& path, bool followLink) override {
    Settle();
    return direct_->StatusOfPath(path, followLink);
  }

  int ListFolder(const std::string& folder, std::vector<ListedName>& names) override {
    Settle();
    return direct_->ListFolder(folder, names);
  }

  bool OnReadOnlyMount(const std::string& folder) override {
    return direct_->OnReadOnlyMount(folder);
  }

  int Rename(const std::string& from, const std::string& to, const RenameHow& how) override {
    // Nothing moves while the writer threads still make the folder's files or have bytes of
    // them, nor after they failed on a file or a rename there: a series is placed whole or
    // not at all.
    write_behind::WaitFilesIdle();
    HostSplit source = SplitHost(from);
    if (write_behind::HasFailedFileIn(source.Folder) ||
        temporaries::IsUnmade(source.Folder, source.Name)) {
      return EACCES;
    }
    if (how.FolderKnown && levers_.WriterLanes && levers_.RenamesBehind &&
        temporaries::IsNoted(source.Folder, source.Name)) {
      write_behind::SubmitRename(
          {from, to, SplitHost(to).Folder, source.Folder, levers_.LinkAcross});
    } else {
      write_behind::WaitIdle();  // after the renames handed over before
      if (rename(from.c_str(), to.c_str()) != 0) {
        return errno;
      }
    }
    temporaries::Forget(source.Folder, source.Name);
    return 0;
  }

  int Link(const std::string& from, const std::string& to) override {
    Settle();
    return direct_->Link(from, to);
  }

  int Remove(const std::string& path) override {
    Settle();
    HostSplit split = SplitHost(path);
    // A temporary file whose create on a writer thread failed: nothing of the run stands
    // under its name, and whatever does is left alone.
    bool unmade = temporaries::IsUnmade(split.Folder, split.Name);
    int error = 0;
    if (unmade) {
      struct stat info {};
      error = lstat(path.c_str(), &info) != 0 ? ENOENT : EACCES;
    } else if (unlink(path.c_str()) != 0) {
      return errno;
    }
    temporaries::Forget(split.Folder, split.Name);
    write_behind::ForgetFailedFile(split.Folder, split.Name);
    return error;
  }

  int MakeFolder(const std::string& path, bool temporary) override {
    write_behind::WaitRenamesIdle();
    return direct_->MakeFolder(path, temporary);
  }

  int RemoveFolder(const std::string& path) override {
    Settle();
    return direct_->RemoveFolder(path);
  }

  int LockFolder(const std::string& path, int& lock) override {
    return direct_->LockFolder(path, lock);
  }

  FolderSync SyncFolder(int lock) override {
    write_behind::WaitIdle();
    FolderSync sync = levers_.Syncs ? direct_->SyncFolder(lock) : FolderSync{};
    if (sync.Error != EBADF) {
      int failed = write_behind::TakeRenameFailure(sync.Unsure);
      sync.Error = failed != 0 ? failed : sync.Error;
    }
    return sync;
  }

  int SyncFileSystem(int lock) override {
    Settle();
    return levers_.Syncs ? direct_->SyncFileSystem(lock) : 0;
  }

  int KeepTemporaries(const std::string& folder) override {
    Settle();
    if (int failed = write_behind::FailureOfFileIn(folder); failed != 0) {
      return failed;
    }
    return direct_->KeepTemporaries(folder);
  }

  FolderSync UnlockFolder(int lock) override {
    write_behind::WaitIdle();
    FolderSync unlocked = direct_->UnlockFolder(lock);
    if (unlocked.Error == 0) {
      // A rename failure that was not asked for ends with the lock.
      write_behind::TakeRenameFailure(unlocked.Unsure);
    }
    return unlocked;
  }

  int64_t FreeSpace(const std::string& path) override { return direct_->FreeSpace(path); }

 private:
  BufferedFile& At(FileNumber file) { return files_[file]->File; }

  // The lowest number of no open file, with its buffer kept from the file it had before:
  // a run opens thousands.
  FileNumber Take() {
    size_t free = 0;
    while (free < files_.size() && files_[free]->File.IsOpen()) {
      ++free;
    }
    if (free == files_.size()) {
      files_.push_back(std::make_unique<FastFile>());
    }
    files_[free]->Identified = false;
    files_[free]->TemporaryFolder.clear();
    files_[free]->Written = 0;
    return static_cast<FileNumber>(free);
  }

  void Attach(FileNumber number, int fd) {
    BufferedFile& file = At(number);
    file.Attach(fd);
    if (!levers_.HandleBuffers) {
      file.StopBuffering();
    }
  }

  // The create of a run's temporary file on a writer thread: the folder's lookup found the
  // name free, so the file is answered at once and the host file made behind it. A name
  // found taken after all (a link the folder does not list) fails the file's next write or
  // its close; the file that stands there is never the run's, nor removed as one.
  Opened CreateBehind(const std::string& folder, const std::string& name, const CreateHow& how) {
    std::string path = JoinHost(folder, name);
    write_behind::Create create{path, OpenFlags(how.Mode) | O_CREAT | O_EXCL | O_NOFOLLOW,
                                static_cast<mode_t>(how.ReadOnly ? 0444 : 0666)};
    if (!temporaries::NoteUnmade(folder, name, create.Ticket)) {
      return {EACCES};
    }
    FileNumber number = Take();
    At(number).CreateBehind(std::move(create), folder, name);
    NoteTemporary(number, folder, how);
    return {0, number};
  }

  void NoteTemporary(FileNumber number, const std::string& folder, const CreateHow& how) {
    if (how.Temporary) {
      files_[number]->TemporaryFolder = folder;
    }
  }

  bool Identify(FastFile& file) {
    if (!file.Identified) {
      struct stat info {};
      if (fstat(file.File.Fd(), &info) != 0) {
        return false;
      }
      file.Device = info.st_dev;
      file.Inode = info.st_ino;
      file.Identified = true;
    }
    return true;
  }

  // A file opened twice at once is read and written without buffers by both, so that each
  // sees the other's bytes at once.
  void ShareWithOthers(FileNumber number) {
    FastFile& opened = *files_[number];
    for (size_t other = 0; other < files_.size(); ++other) {
      FastFile& open = *files_[other];
      if (static_cast<FileNumber>(other) == number || !open.File.IsOpen()) {
        continue;
      }
      if (!Identify(opened)) {
        opened.File.StopBuffering();
        return;
      }
      if (Identify(open) && open.Device == opened.Device && open.Inode == opened.Inode) {
        open.File.StopBuffering();
        opened.File.StopBuffering();
      }
    }
  }

  // Every byte held reaches the host, and every job of the writer threads is done.
  void Settle() {
    for (std::unique_ptr<FastFile>& file : files_) {
      if (file->File.IsOpen()) {
        file->File.Flush();
      }
    }
    write_behind::WaitIdle();
  }

  Levers levers_;
  std::unique_ptr<HostFiles> direct_;
  std::vector<std::unique_ptr<FastFile>> files_;
};

}  // namespace

std::unique_ptr<HostFiles> MakeFastHostFiles(const Levers& levers) {
  return std::make_unique<FastHostFiles>(levers);
}

}  // namespace kandrel::platform::host
